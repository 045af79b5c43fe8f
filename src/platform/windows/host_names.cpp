/*
 * Turns a UTF-8 host name into its ASCII form through the system's IdnToAscii, found at run time
 * in kernel32. The host goes to UTF-16 and has its ASCII capitals lowered. The system function is
 * then called twice, first for the length it needs and then for the text. The result counts only
 * if every unit is ASCII, and any failure gives no value.
 */
#include "platform/host_names.h"

#include <windows.h>

#include <climits>
#include <string>

namespace varnelo::platform {

namespace {

using IdnToAsciiFunction = int(WINAPI*)(DWORD, LPCWSTR, int, LPWSTR, int);

// IdnToAscii as kernel32 exports it (Windows 7 and later), looked up once:
// linking it would import Normaliz.dll, which the portable zip avoids.
IdnToAsciiFunction idnToAscii() {
  // A function-local static, so the lookup runs once and is thread-safe; it is null when kernel32
  // has no such export, and domainToAscii then gives no value.
  static const IdnToAsciiFunction function = [] {
    HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    FARPROC address = kernel ? ::GetProcAddress(kernel, "IdnToAscii") : nullptr;
    return reinterpret_cast<IdnToAsciiFunction>(reinterpret_cast<void*>(address));
  }();
  return function;
}

}  // namespace

std::optional<std::string> domainToAscii(std::string_view host) {
  const IdnToAsciiFunction toAscii = idnToAscii();
  if (!toAscii) return std::nullopt;
  // Keeps the byte count an int with room to spare for the conversion calls.
  if (host.empty() || host.size() > INT_MAX / 2) return std::nullopt;
  const int length = static_cast<int>(host.size());
  const int units = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, host.data(), length, nullptr, 0);
  if (units <= 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(units), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, host.data(), length, wide.data(), units);
  // ASCII letters lower-cased first, as UTS 46 maps them.
  for (wchar_t& unit : wide) {
    if (unit >= L'A' && unit <= L'Z') unit = static_cast<wchar_t>(unit + 32);
  }
  // With no buffer, the call returns the number of units the result needs.
  const int needed = toAscii(IDN_ALLOW_UNASSIGNED, wide.c_str(), units, nullptr, 0);
  if (needed <= 0) return std::nullopt;
  std::wstring ascii(static_cast<std::size_t>(needed), L'\0');
  const int written = toAscii(IDN_ALLOW_UNASSIGNED, wide.c_str(), units, ascii.data(), needed);
  if (written <= 0) return std::nullopt;
  std::string out;
  out.reserve(static_cast<std::size_t>(written));
  for (int i = 0; i < written; ++i) {
    const wchar_t unit = ascii[static_cast<std::size_t>(i)];
    // Stops at a terminating NUL if the count includes one.
    if (unit == L'\0') break;
    // A single non-ASCII unit makes the whole result unusable.
    if (unit >= 0x80) return std::nullopt;
    out += static_cast<char>(unit);
  }
  return out;
}

}  // namespace varnelo::platform
