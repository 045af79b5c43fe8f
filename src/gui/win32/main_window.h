// The one window of the program on Windows, made of the native controls:
// an EDIT box, a BUTTON group box framing twenty msctls_progress32 bars, a
// STATIC status line, a BUTTON check box, a BUTTON push button, and a timer.
#pragma once

#include <windows.h>

#include <array>

#include "gui/window_handlers.h"
#include "gui/window_layout.h"

namespace varnelo::gui::win32 {

class WindowControls;

// Registers the window class once per process; false when that failed.
bool registerWindowClass(HINSTANCE instance);

// The window class name, so that tests and scripts can find the window.
inline constexpr const wchar_t* kWindowClassName = L"VarneloMainWindow";

class MainWindow final {
 public:
  // Creates the window and its controls (hidden), laid out for the DPI of
  // the monitor it opens on and centred on the primary screen, attaches
  // `controls` to it, starts the timer and runs `handlers.created`.
  // valid() tells whether that worked.
  MainWindow(WindowHandlers handlers, WindowControls& controls);
  // Destroys the window if it still exists.
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  bool valid() const { return window_ != nullptr; }
  HWND handle() const { return window_; }
  // The control with the given place's ID; null when there is none.
  HWND control(ControlRole role, int slot = 0) const;
  // The DPI the layout is scaled for (96: exactly the described layout).
  UINT dpi() const { return dpi_; }

  // Shows the window with the caret in the address box.
  void show(int showCommand = SW_SHOW);

 private:
  friend bool registerWindowClass(HINSTANCE instance);
  static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  bool createControls();
  // Places every control and sets the font for `dpi`.
  void layOut(UINT dpi);
  void centreOnPrimaryScreen();
  int scaled(int pixels) const;

  WindowHandlers handlers_;
  WindowControls& controls_;
  HWND window_ = nullptr;
  UINT dpi_ = USER_DEFAULT_SCREEN_DPI;
  HFONT font_ = nullptr;
  HICON bigIcon_ = nullptr;
  HICON smallIcon_ = nullptr;
};

// Runs the message loop of the calling thread until WM_QUIT, with dialog
// keyboard handling (Tab between the controls) for `window`.
int runMessageLoop(HWND window);

}  // namespace varnelo::gui::win32
