// ASCII letter case for protocol texts (host names, schemes, header and
// cookie attribute names), shared by the platform layer's pieces.
#pragma once

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

namespace varnelo::platform {

inline std::string lowerAscii(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// True when `text` is `lowerName` (given in lower case) in any letter case.
inline bool equalsNoCase(std::string_view text, std::string_view lowerName) {
  return text.size() == lowerName.size() &&
         std::equal(text.begin(), text.end(), lowerName.begin(),
                    [](unsigned char a, char b) { return std::tolower(a) == b; });
}

}  // namespace varnelo::platform
