// UTF-8 to UTF-16 and back at the edge of the Win32 wide-character calls.
#pragma once

#include <string>
#include <string_view>

namespace varnelo::platform::windows {

// `utf8` as UTF-16; every byte that does not decode becomes U+FFFD.
std::wstring wideFromUtf8(std::string_view utf8);

// `wide` as UTF-8; a lone surrogate becomes U+FFFD.
std::string utf8FromWide(std::wstring_view wide);

}  // namespace varnelo::platform::windows
