#include "platform/user_language.h"

#include <windows.h>

#include "platform/windows/wide_text.h"

namespace varnelo::platform {

std::string userLanguageName() {
  wchar_t chosen[64] = {};
  const DWORD length = GetEnvironmentVariableW(L"VARNELO_LANGUAGE", chosen, 64);
  if (length > 0 && length < 64) return windows::utf8FromWide(chosen);
  // The language of the user's menus and dialogs, which a Chinese Windows
  // has even where the user's formats are set otherwise.
  wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
  const LCID language = MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT);
  if (LCIDToLocaleName(language, name, LOCALE_NAME_MAX_LENGTH, 0) <= 0) return std::string();
  return windows::utf8FromWide(name);
}

}  // namespace varnelo::platform
