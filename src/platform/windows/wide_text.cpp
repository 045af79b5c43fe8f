/*
 * Converts between UTF-8 and UTF-16 in two Win32 calls each: the first, given no buffer, measures
 * the output, and the second fills a string of that size.
 */
#include "platform/windows/wide_text.h"

#include <windows.h>

#include <climits>

namespace varnelo::platform::windows {

std::wstring wideFromUtf8(std::string_view utf8) {
  std::wstring wide;
  // Empty input and input longer than the API's int length give an empty string.
  if (utf8.empty() || utf8.size() > INT_MAX) return wide;
  const int length = static_cast<int>(utf8.size());
  const int needed = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
  if (needed <= 0) return wide;
  wide.resize(static_cast<std::size_t>(needed));
  const int written = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, wide.data(), needed);
  // A failed second call leaves an empty string, not one of NULs.
  wide.resize(written > 0 ? static_cast<std::size_t>(written) : 0);
  return wide;
}

std::string utf8FromWide(std::wstring_view wide) {
  std::string utf8;
  // Each UTF-16 unit yields at most three UTF-8 bytes, so this bound keeps the measured output
  // within int.
  if (wide.empty() || wide.size() > INT_MAX / 4) return utf8;
  const int length = static_cast<int>(wide.size());
  const int needed = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return utf8;
  utf8.resize(static_cast<std::size_t>(needed));
  const int written =
      ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, utf8.data(), needed, nullptr, nullptr);
  utf8.resize(written > 0 ? static_cast<std::size_t>(written) : 0);
  return utf8;
}

}  // namespace varnelo::platform::windows
