// Paths as the wide file calls take them at any length.
#pragma once

#include <string>
#include <string_view>

namespace varnelo::platform::windows {

// `path` (UTF-8, "/" or "\" between parts) as an absolute path with the
// "\\?\" prefix, which lifts the 260-character limit of the old path rules:
// a relative path is taken from `currentDirectory` (empty: the process's
// current directory), "." and ".." parts are resolved, "/" becomes "\", a
// network path becomes "\\?\UNC\server\share\...". A path that already
// has the prefix is taken as it stands; the empty path stays empty.
std::wstring longPathOf(std::string_view path, std::wstring_view currentDirectory = {});

}  // namespace varnelo::platform::windows
