/*
 * Lists where a settings file may be: first beside the program's .exe, then under the APPDATA
 * folder's Varnelo directory. A place whose directory or variable cannot be had is left out, so
 * the list may be empty.
 */
#include "platform/settings_places.h"

#include <windows.h>

#include <string>

#include "platform/windows/wide_text.h"

namespace varnelo::platform {

namespace {

// The directory of the running program's .exe, with its trailing separator;
// empty when it cannot be known.
std::wstring programDirectory() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return std::wstring();
    // A truncated name comes back as the full buffer size, so only a shorter length proves the
    // path fit; 260 in 260 slots doubles the buffer to 520.
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    if (path.size() >= 32768) return std::wstring();
    path.resize(path.size() * 2);
  }
  const std::size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

std::wstring environmentValue(const wchar_t* name) {
  // This size counts the terminating null; the second call's length does not, so a length at or
  // past it means the value changed between calls.
  const DWORD size = ::GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) return std::wstring();
  std::wstring value(size, L'\0');
  const DWORD length = ::GetEnvironmentVariableW(name, value.data(), size);
  if (length == 0 || length >= size) return std::wstring();
  value.resize(length);
  return value;
}

}  // namespace

std::vector<std::string> settingsFilePlaces() {
  std::vector<std::string> places;
  const std::wstring program = programDirectory();
  if (!program.empty()) places.push_back(windows::utf8FromWide(program + L"varnelo.ini"));
  const std::wstring appData = environmentValue(L"APPDATA");
  if (!appData.empty()) places.push_back(windows::utf8FromWide(appData + L"\\Varnelo\\varnelo.ini"));
  return places;
}

}  // namespace varnelo::platform
