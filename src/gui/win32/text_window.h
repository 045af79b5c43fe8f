// A window that shows a long pre-laid-out text (the --help text) as it is:
// a read-only edit control sized to the text's widest line and its lines,
// scrolling where the screen is smaller, so that no line is wrapped a
// second time as a message box would wrap it.
#pragma once

#include <windows.h>

#include <string>

namespace varnelo::gui::win32 {

// The window class of the text window.
inline constexpr const wchar_t* kTextWindowClassName = L"VarneloTextWindow";

// Shows `text` (UTF-8, lines ending in LF) in a text window titled
// `title` with an OK button, in a fixed-pitch font, and returns once the
// user closes it (OK, Enter, Esc or the close box).
void showTextWindow(const std::wstring& title, const std::string& text);

}  // namespace varnelo::gui::win32
