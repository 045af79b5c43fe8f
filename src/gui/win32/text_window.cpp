/*
 * Shows a UTF-8 text in a top-level window with its own message loop and returns only when that
 * window is gone. The text is converted to UTF-16 with CR LF breaks and measured in a fixed-pitch
 * font at the system DPI. That extent sizes a read-only edit control and the window around it,
 * capped to the work area and centred in it. The window class is registered on first use only. The
 * procedure only destroys the window and posts WM_QUIT, which ends the loop here, after which the
 * font is deleted.
 */
#include "gui/win32/text_window.h"

#include <algorithm>

#include "app/messages.h"
#include "gui/win32/resource.h"

namespace varnelo::gui::win32 {

namespace {

// Child ID of the edit control; the procedure reacts only to IDOK and IDCANCEL, so this ID only
// labels the control.
constexpr int kEditId = 100;

std::wstring wideOf(const std::string& utf8) {
  // A first call with no output buffer returns the UTF-16 length needed; it is 0 for empty input
  // or on failure, and then the result stays empty.
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(std::max(length, 0)), L'\0');
  if (length > 0) {
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
  }
  return wide;
}

// `text` with each LF written as CR LF, as an edit control breaks lines.
std::wstring withCrLf(const std::wstring& text) {
  std::wstring out;
  // Reserves room for one CR per 16 characters; more lines than that only make the string grow.
  out.reserve(text.size() + text.size() / 16);
  for (wchar_t c : text) {
    if (c == L'\n') out += L'\r';
    out += c;
  }
  // No empty last line below the text.
  while (out.ends_with(L"\r\n")) out.resize(out.size() - 2);
  return out;
}

// A fixed-pitch font at `dpi` in which the text's columns line up: one
// whose Chinese characters take two columns for Chinese messages.
HFONT createFixedFont(UINT dpi) {
  LOGFONTW font{};
  // A negative height asks for the character height: 10 points at 96 DPI is MulDiv(10, 96, 72) =
  // 13 pixels, at 144 DPI it is 20.
  font.lfHeight = -MulDiv(10, static_cast<int>(dpi), 72);
  font.lfWeight = FW_NORMAL;
  font.lfCharSet = DEFAULT_CHARSET;
  font.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
  const wchar_t* face = messageLanguage() == MessageLanguage::chineseSimplified ? L"NSimSun" : L"Consolas";
  // Copies at most LF_FACESIZE - 1 characters and always terminates the face name.
  lstrcpynW(font.lfFaceName, face, LF_FACESIZE);
  return CreateFontIndirectW(&font);
}

// Handles made by showTextWindow; only the font is freed there, because child windows are
// destroyed with their parent.
struct TextWindow {
  HFONT font = nullptr;
  HWND edit = nullptr;
  HWND ok = nullptr;
};

LRESULT CALLBACK textWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      // The OK button sends IDOK, and IsDialogMessageW turns Enter into the default button's IDOK
      // and Esc into IDCANCEL, so every way of closing ends in DestroyWindow.
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
        DestroyWindow(window);
        return 0;
      }
      break;
    case WM_CLOSE:
      DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      // The WM_QUIT this posts makes GetMessageW return 0, which ends the loop in showTextWindow.
      PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

void showTextWindow(const std::wstring& title, const std::string& text) {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof(windowClass);
  // GetClassInfoExW succeeds once the class exists, so only the first call registers it; on
  // failure the struct is reset so that only the fields set below are registered.
  if (!GetClassInfoExW(instance, kTextWindowClassName, &windowClass)) {
    windowClass = {};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = &textWindowProcedure;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // System-colour brushes are given as the colour index plus 1.
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = kTextWindowClassName;
    // The icon ID is the one the resource script uses.
    windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(kWindowIconId));
    RegisterClassExW(&windowClass);
  }

  // One DPI for the font, the metrics and the window; at 144 DPI, scaled(12) gives 18 and
  // scaled(88) gives 132.
  const UINT dpi = GetDpiForSystem();
  const auto scaled = [dpi](int pixels) { return MulDiv(pixels, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI); };
  TextWindow parts;
  parts.font = createFixedFont(dpi);
  const std::wstring shown = withCrLf(wideOf(text));

  // The text's own extent in the font: its widest line and all its lines.
  RECT extent{0, 0, 0, 0};
  // The window does not exist yet, so the text is measured on a screen DC.
  HDC dc = GetDC(nullptr);
  // Selecting the font makes the measure match the edit control; if creation failed, the DC's own
  // font is used.
  HGDIOBJ previous = parts.font ? SelectObject(dc, parts.font) : nullptr;
  // DT_CALCRECT only grows extent.right and extent.bottom without drawing; DT_NOPREFIX keeps '&'
  // as a character.
  DrawTextW(dc, shown.c_str(), static_cast<int>(shown.size()), &extent,
            DT_CALCRECT | DT_NOPREFIX | DT_EXPANDTABS | DT_LEFT | DT_TOP);
  // The DC's previous font is put back before the DC is released.
  if (previous) SelectObject(dc, previous);
  ReleaseDC(nullptr, dc);

  // The edit control gets the text's extent plus its margins and both
  // scroll bars' room, so that what fits the screen shows without
  // scrolling; the window shrinks to the work area where that is smaller.
  const int margin = scaled(12);
  const int buttonWidth = scaled(88), buttonHeight = scaled(26);
  const int scrollBar = GetSystemMetricsForDpi(SM_CXVSCROLL, dpi);
  // At 96 DPI, a 600-pixel widest line with a 17-pixel scroll bar and 2-pixel edges gives 600 + 16
  // + 17 + 4 = 637.
  int editWidth = extent.right + scaled(16) + scrollBar + 2 * GetSystemMetricsForDpi(SM_CXEDGE, dpi);
  int editHeight = extent.bottom + scaled(8) + GetSystemMetricsForDpi(SM_CYHSCROLL, dpi) +
                   2 * GetSystemMetricsForDpi(SM_CYEDGE, dpi);
  // If SystemParametersInfoW fails, the work area stays 1024 by 768.
  RECT work{0, 0, 1024, 768};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME;
  // Client size: a margin on each side of the edit control, and margins above it, between it and
  // the button, and below the button.
  RECT frame{0, 0, editWidth + 2 * margin, editHeight + 3 * margin + buttonHeight};
  // Turns the client size into the outer size, caption and thick frame included.
  AdjustWindowRectExForDpi(&frame, style, FALSE, 0, dpi);
  const int workWidth = work.right - work.left, workHeight = work.bottom - work.top;
  const int windowWidth = std::min<int>(frame.right - frame.left, workWidth);
  const int windowHeight = std::min<int>(frame.bottom - frame.top, workHeight);
  // The edit control absorbs whatever the window lost, so margins and button keep their size: a
  // 1200-pixel frame on a 1000-pixel work area makes it 200 narrower.
  editWidth -= (frame.right - frame.left) - windowWidth;
  editHeight -= (frame.bottom - frame.top) - windowHeight;

  HWND window = CreateWindowExW(0, kTextWindowClassName, title.c_str(), style,
                                work.left + (workWidth - windowWidth) / 2, work.top + (workHeight - windowHeight) / 2,
                                windowWidth, windowHeight, nullptr, nullptr, instance, nullptr);
  // Returns without showing anything if the window cannot be created.
  if (window == nullptr) return;
  // ES_AUTOHSCROLL without word wrap: each line of the text is one line of
  // the control, however narrow the window.
  parts.edit = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"",
                               WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | WS_HSCROLL | ES_MULTILINE |
                                   ES_READONLY | ES_AUTOHSCROLL | ES_AUTOVSCROLL,
                               margin, margin, editWidth, editHeight, window,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(kEditId)), instance, nullptr);
  // The button sits right-aligned under the edit control; BS_DEFPUSHBUTTON lets Enter press it
  // through IsDialogMessageW.
  parts.ok = CreateWindowExW(0, L"BUTTON", L"OK", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON,
                             margin + editWidth - buttonWidth, 2 * margin + editHeight, buttonWidth, buttonHeight,
                             window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDOK)), instance, nullptr);
  // FALSE skips a redraw, since nothing is shown yet.
  if (parts.font) SendMessageW(parts.edit, WM_SETFONT, reinterpret_cast<WPARAM>(parts.font), FALSE);
  // A limit of 0 raises the edit control's text limit to its maximum, so a long text is not cut.
  SendMessageW(parts.edit, EM_SETLIMITTEXT, 0, 0);
  SetWindowTextW(parts.edit, shown.c_str());
  ShowWindow(window, SW_SHOWNORMAL);
  // Focus on the button rather than the text, so Enter closes the window at once.
  SetFocus(parts.ok);

  MSG msg;
  // GetMessageW returns -1 on error and 0 on WM_QUIT; both end the loop.
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    // After DestroyWindow, messages can still arrive for a handle that is gone, hence the IsWindow
    // check before the dialog keys are handled.
    if (IsWindow(window) && IsDialogMessageW(window, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  // The edit control using the font is gone by now, so deleting it cannot affect drawing.
  if (parts.font) DeleteObject(parts.font);
}

}  // namespace varnelo::gui::win32
