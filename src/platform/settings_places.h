// Where the settings file varnelo.ini is looked for.
#pragma once

#include <string>
#include <vector>

namespace varnelo::platform {

// The paths (UTF-8) where the settings file may stand, in the order they are
// tried: on Windows beside the program's .exe, then
// %APPDATA%\Varnelo\varnelo.ini; on Linux $XDG_CONFIG_HOME/varnelo/varnelo.ini,
// or ~/.config/varnelo/varnelo.ini when that variable is unset or relative.
// A place whose base cannot be known is left out.
std::vector<std::string> settingsFilePlaces();

}  // namespace varnelo::platform
