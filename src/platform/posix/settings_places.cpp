/*
 * Gives the settings file path: under XDG_CONFIG_HOME when that is absolute, else under HOME's
 * .config, else no path at all.
 */
#include "platform/settings_places.h"

#include <cstdlib>

namespace varnelo::platform {

std::vector<std::string> settingsFilePlaces() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config != nullptr && config[0] == '/') return {std::string(config) + "/varnelo/varnelo.ini"};
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return {std::string(home) + "/.config/varnelo/varnelo.ini"};
  return {};
}

}  // namespace varnelo::platform
