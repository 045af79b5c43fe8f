// Helpers for the Win32 window tests: waiting for a condition while the
// calling thread keeps handling window messages, and UTF-8 to UTF-16.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <string>

namespace varnelo::testing {

// Handles window messages until `done` gives true (then true) or `limit` has
// passed (then false). The limit is a watchdog against hangs, not a measure.
inline bool pumpUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) continue;  // a destroyed test window's
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
  }
  return true;
}

inline std::wstring wide(const char* utf8) {
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
  if (length <= 1) return {};
  std::wstring text(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8, -1, text.data(), length);
  text.resize(static_cast<std::size_t>(length - 1));
  return text;
}

// `text` as UTF-8, for messages of failed tests.
inline std::string utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), length, nullptr,
                      nullptr);
  return bytes;
}

inline std::wstring windowText(HWND window) {
  const int length = GetWindowTextLengthW(window);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), length + 1)));
  return text;
}

inline std::wstring className(HWND window) {
  wchar_t name[256] = {};
  GetClassNameW(window, name, 256);
  return name;
}

// The Windows name of the Linux path `path`, which Wine shows on drive Z:.
inline std::wstring windowsPathOf(const std::string& path) {
  std::wstring name = wide(path.c_str());
  if (!name.empty() && name[0] == L'/') name = L"Z:" + name;
  for (wchar_t& c : name) {
    if (c == L'/') c = L'\\';
  }
  return name;
}

// `window`'s rectangle in the client area of its top-level window.
inline RECT rectInTopLevel(HWND window) {
  RECT rect{};
  GetWindowRect(window, &rect);
  MapWindowPoints(nullptr, GetAncestor(window, GA_ROOT), reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

}  // namespace varnelo::testing
