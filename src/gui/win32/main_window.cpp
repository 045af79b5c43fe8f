#include "gui/win32/main_window.h"

#include <commctrl.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gui/job_outcome.h"
#include "gui/win32/resource.h"
#include "gui/win32/window_controls.h"

namespace varnelo::gui::win32 {

namespace {

// The fixed frame: title bar, system menu and minimise button; no sizing
// border and no maximise button.
// WS_CLIPCHILDREN stays off: the group box paints only its frame and
// caption, and the window's own background shows through it.
constexpr DWORD kWindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
constexpr DWORD kWindowExStyle = 0;

// UTF-8 `text` as UTF-16.
std::wstring wideFromUtf8(const char* text) {
  const int length = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  if (length <= 1) return {};
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text, -1, wide.data(), length);
  wide.resize(static_cast<std::size_t>(length - 1));
  return wide;
}

// `wide` as UTF-8.
std::string utf8FromWide(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                         nullptr, 0, nullptr, nullptr);
  if (length <= 0) return {};
  std::string text(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), length,
                      nullptr, nullptr);
  return text;
}

// The rows the status line `label` shows its caption in (see statusRows),
// measured in its font: one row for a caption that fits.
std::vector<std::wstring> statusRowsOf(HWND label) {
  const int length = GetWindowTextLengthW(label);
  std::wstring caption(static_cast<std::size_t>(length) + 1, L'\0');
  caption.resize(static_cast<std::size_t>(GetWindowTextW(label, caption.data(), length + 1)));
  // Without a place to break (every address) there is nothing to measure.
  if (caption.find(L'；') == std::wstring::npos) return {caption};
  RECT area{};
  GetClientRect(label, &area);
  HDC measuring = GetDC(label);
  auto* font = reinterpret_cast<HFONT>(SendMessageW(label, WM_GETFONT, 0, 0));
  HGDIOBJ previous = font ? SelectObject(measuring, font) : nullptr;
  const std::vector<std::string> rows =
      statusRows(utf8FromWide(caption), [&](const std::string& row) {
        const std::wstring wideRow = wideFromUtf8(row.c_str());
        SIZE size{};
        GetTextExtentPoint32W(measuring, wideRow.c_str(), static_cast<int>(wideRow.size()), &size);
        return size.cx <= area.right - area.left;
      });
  if (previous) SelectObject(measuring, previous);
  ReleaseDC(label, measuring);
  std::vector<std::wstring> wideRows;
  for (const std::string& row : rows) wideRows.push_back(wideFromUtf8(row.c_str()));
  return wideRows;
}

// Paints the status line `label` on the rows of its caption, the block of
// rows centred in the label's height as the single row is; false (nothing
// painted) for a caption of one row, which the control paints itself.
bool paintStatusRows(HWND label) {
  const std::vector<std::wstring> rows = statusRowsOf(label);
  if (rows.size() < 2) return false;
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(label, &paint);
  RECT area{};
  GetClientRect(label, &area);
  // The background and text colour the window gives its static controls.
  auto* brush = reinterpret_cast<HBRUSH>(SendMessageW(
      GetParent(label), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(label)));
  FillRect(dc, &area, brush ? brush : GetSysColorBrush(COLOR_BTNFACE));
  auto* font = reinterpret_cast<HFONT>(SendMessageW(label, WM_GETFONT, 0, 0));
  HGDIOBJ previous = font ? SelectObject(dc, font) : nullptr;
  SetBkMode(dc, TRANSPARENT);
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  // Three rows (a long end line with its hints) share the label's height.
  const int rowHeight = std::min(static_cast<int>(metrics.tmHeight + metrics.tmExternalLeading),
                                 static_cast<int>((area.bottom - area.top) / static_cast<LONG>(rows.size())));
  const int top = (area.bottom - area.top - rowHeight * static_cast<int>(rows.size())) / 2;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    RECT row{area.left, area.top + top + rowHeight * static_cast<int>(i), area.right,
             area.top + top + rowHeight * static_cast<int>(i + 1)};
    DrawTextW(dc, rows[i].c_str(), static_cast<int>(rows[i].size()), &row,
              DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
  }
  if (previous) SelectObject(dc, previous);
  EndPaint(label, &paint);
  return true;
}

constexpr UINT_PTR kStatusRowsSubclassId = 1;

// The status line's own handling: a caption wider than the label, such as
// the end line of a job with large figures, is drawn on two rows instead of
// being cut short with an ellipsis. The control paints a new caption at once
// when it is set (Wine does so outside WM_PAINT), so a caption of two rows is
// painted again over it.
LRESULT CALLBACK statusLabelProcedure(HWND label, UINT message, WPARAM wParam, LPARAM lParam,
                                      UINT_PTR /*id*/, DWORD_PTR /*data*/) {
  switch (message) {
    case WM_PAINT:
      if (paintStatusRows(label)) return 0;
      break;
    case WM_SETTEXT: {
      const LRESULT result = DefSubclassProc(label, message, wParam, lParam);
      if (statusRowsOf(label).size() > 1) InvalidateRect(label, nullptr, TRUE);
      return result;
    }
    case WM_NCDESTROY:
      RemoveWindowSubclass(label, &statusLabelProcedure, kStatusRowsSubclassId);
      break;
    default:
      break;
  }
  return DefSubclassProc(label, message, wParam, lParam);
}

struct NativeControl {
  const wchar_t* className;
  DWORD style;
  DWORD exStyle;
};

// The native control that plays each role.
NativeControl nativeControlFor(ControlRole role) {
  constexpr DWORD child = WS_CHILD | WS_VISIBLE;
  switch (role) {
    case ControlRole::AddressBox:
      // Enter starts a new line; long lines wrap (no horizontal scrolling).
      return {WC_EDITW,
              child | WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN |
                  ES_LEFT,
              WS_EX_CLIENTEDGE};
    case ControlRole::PoolGroup:
      // Never paints over the bars it frames.
      return {WC_BUTTONW, child | BS_GROUPBOX | WS_CLIPSIBLINGS, 0};
    case ControlRole::ProgressBar:
      // Segmented: PBS_SMOOTH off.
      return {PROGRESS_CLASSW, child | PBS_VERTICAL, 0};
    case ControlRole::StatusLabel:
      return {WC_STATICW, child | SS_LEFT | SS_NOPREFIX | SS_CENTERIMAGE | SS_ENDELLIPSIS, 0};
    case ControlRole::OverwriteCheckBox:
      return {WC_BUTTONW, child | WS_TABSTOP | BS_AUTOCHECKBOX, 0};
    case ControlRole::StartButton:
      return {WC_BUTTONW, child | WS_TABSTOP | BS_PUSHBUTTON, 0};
  }
  return {WC_STATICW, child, 0};
}

// The system's message font at `dpi`; null when the system gives none.
HFONT createMessageFont(UINT dpi) {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof(metrics);
  if (!SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0, dpi)) {
    if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0)) {
      return nullptr;
    }
    metrics.lfMessageFont.lfHeight =
        MulDiv(metrics.lfMessageFont.lfHeight, static_cast<int>(dpi), static_cast<int>(GetDpiForSystem()));
  }
  return CreateFontIndirectW(&metrics.lfMessageFont);
}

HICON loadWindowIcon(HINSTANCE instance, int size) {
  return static_cast<HICON>(
      LoadImageW(instance, MAKEINTRESOURCEW(kWindowIconId), IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
}

}  // namespace

bool registerWindowClass(HINSTANCE instance) {
  WNDCLASSEXW existing{};
  existing.cbSize = sizeof(existing);
  if (GetClassInfoExW(instance, kWindowClassName, &existing)) return true;

  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.lpfnWndProc = &MainWindow::windowProcedure;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = kWindowClassName;
  windowClass.hIcon = loadWindowIcon(instance, GetSystemMetrics(SM_CXICON));
  windowClass.hIconSm = loadWindowIcon(instance, 16);
  return RegisterClassExW(&windowClass) != 0;
}

MainWindow::MainWindow(WindowHandlers handlers, WindowControls& controls)
    : handlers_(std::move(handlers)), controls_(controls) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  const INITCOMMONCONTROLSEX commonControls{sizeof(INITCOMMONCONTROLSEX),
                                            ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&commonControls);
  if (!registerWindowClass(instance)) return;

  const std::wstring title = wideFromUtf8(kWindowTitle);
  // Created hidden at a provisional size; layOut sizes it for its DPI.
  HWND window = CreateWindowExW(kWindowExStyle, kWindowClassName, title.c_str(), kWindowStyle,
                                CW_USEDEFAULT, CW_USEDEFAULT, kOuterWidth, kOuterHeight, nullptr,
                                nullptr, instance, this);
  if (!window) {
    window_ = nullptr;  // set by WM_NCCREATE before the creation failed
    return;
  }
  if (!createControls()) {
    DestroyWindow(window);
    window_ = nullptr;
    return;
  }
  smallIcon_ = loadWindowIcon(instance, 16);
  bigIcon_ = loadWindowIcon(instance, GetSystemMetricsForDpi(SM_CXICON, GetDpiForWindow(window)));
  if (smallIcon_) SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon_));
  if (bigIcon_) SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(bigIcon_));

  layOut(GetDpiForWindow(window));
  centreOnPrimaryScreen();
  controls_.attach(this);
  SetTimer(window, kTimerId, kTimerIntervalMs, nullptr);
  if (handlers_.created) handlers_.created();
}

MainWindow::~MainWindow() {
  if (window_) DestroyWindow(window_);
  controls_.attach(nullptr);
  if (font_) DeleteObject(font_);
  if (smallIcon_) DestroyIcon(smallIcon_);
  if (bigIcon_) DestroyIcon(bigIcon_);
}

HWND MainWindow::control(ControlRole role, int slot) const {
  const ControlPlace* place = findControl(role, slot);
  if (!window_ || !place) return nullptr;
  return GetDlgItem(window_, place->id);
}

void MainWindow::show(int showCommand) {
  if (!window_) return;
  ShowWindow(window_, showCommand);
  UpdateWindow(window_);
  // The caret starts in the address box, ready for a paste.
  SetFocus(control(ControlRole::AddressBox));
}

int MainWindow::scaled(int pixels) const {
  return MulDiv(pixels, static_cast<int>(dpi_), USER_DEFAULT_SCREEN_DPI);
}

bool MainWindow::createControls() {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  for (const ControlPlace& place : windowControls()) {
    const NativeControl native = nativeControlFor(place.role);
    const std::wstring caption = wideFromUtf8(place.caption);
    HWND control = CreateWindowExW(native.exStyle, native.className, caption.c_str(), native.style,
                                   place.rect.left, place.rect.top, place.rect.width,
                                   place.rect.height, window_,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(place.id)),
                                   instance, nullptr);
    if (!control) return false;
    switch (place.role) {
      case ControlRole::AddressBox:
        SendMessageW(control, EM_SETLIMITTEXT, 0, 0);  // no limit beyond the system's own
        break;
      case ControlRole::ProgressBar:
        SendMessageW(control, PBM_SETRANGE32, kBarMinimum, kBarMaximum);
        SendMessageW(control, PBM_SETPOS, 0, 0);
        break;
      case ControlRole::OverwriteCheckBox:
        SendMessageW(control, BM_SETCHECK, BST_CHECKED, 0);
        break;
      case ControlRole::StatusLabel:
        SetWindowSubclass(control, &statusLabelProcedure, kStatusRowsSubclassId, 0);
        break;
      default:
        break;
    }
  }
  return true;
}

void MainWindow::layOut(UINT dpi) {
  dpi_ = dpi == 0 ? USER_DEFAULT_SCREEN_DPI : dpi;
  HFONT font = createMessageFont(dpi_);
  for (const ControlPlace& place : windowControls()) {
    HWND control = GetDlgItem(window_, place.id);
    if (!control) continue;
    SetWindowPos(control, nullptr, scaled(place.rect.left), scaled(place.rect.top),
                 scaled(place.rect.width), scaled(place.rect.height),
                 SWP_NOZORDER | SWP_NOACTIVATE);
    if (font) SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  }
  if (font) {
    if (font_) DeleteObject(font_);
    font_ = font;
  }
  // The client area is exactly the described one, scaled; the frame around
  // it is whatever the system draws.
  const int clientWidth = scaled(kClientWidth);
  const int clientHeight = scaled(kClientHeight);
  RECT outer{0, 0, clientWidth, clientHeight};
  AdjustWindowRectExForDpi(&outer, kWindowStyle, FALSE, kWindowExStyle, dpi_);
  int outerWidth = outer.right - outer.left;
  int outerHeight = outer.bottom - outer.top;
  SetWindowPos(window_, nullptr, 0, 0, outerWidth, outerHeight,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  // The frame the system actually drew can differ from the computed one (a
  // caption that wraps its menu, a frame not yet at the new DPI): correct by
  // what the client area came out as.
  RECT client{};
  GetClientRect(window_, &client);
  if (client.right != clientWidth || client.bottom != clientHeight) {
    outerWidth += clientWidth - client.right;
    outerHeight += clientHeight - client.bottom;
    SetWindowPos(window_, nullptr, 0, 0, outerWidth, outerHeight,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  InvalidateRect(window_, nullptr, TRUE);
}

// Centred by the described outer size, scaled, as the description centres
// it: left = (screen width - 684) / 2, top = (screen height - 482) / 2.
void MainWindow::centreOnPrimaryScreen() {
  const int left = (GetSystemMetrics(SM_CXSCREEN) - scaled(kOuterWidth)) / 2;
  const int top = (GetSystemMetrics(SM_CYSCREEN) - scaled(kOuterHeight)) / 2;
  SetWindowPos(window_, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT CALLBACK MainWindow::windowProcedure(HWND window, UINT message, WPARAM wParam,
                                             LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
    auto* self = static_cast<MainWindow*>(create->lpCreateParams);
    self->window_ = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!self) return DefWindowProcW(window, message, wParam, lParam);
  return self->handleMessage(message, wParam, lParam);
}

LRESULT MainWindow::handleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case kRunOperationMessage:
      WindowControls::runHandedOver(lParam);
      return 0;
    case WM_TIMER:
      if (wParam == kTimerId && handlers_.timerTick) handlers_.timerTick();
      return 0;
    case WM_COMMAND: {
      const ControlPlace* start = findControl(ControlRole::StartButton);
      if (LOWORD(wParam) == start->id && HIWORD(wParam) == BN_CLICKED && handlers_.startPressed) {
        handlers_.startPressed();
      }
      return 0;
    }
    case WM_DPICHANGED: {
      // Moved to a monitor of another DPI: the same layout at the new scale,
      // in the place the system suggests.
      layOut(HIWORD(wParam));
      const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
      SetWindowPos(window_, nullptr, suggested->left, suggested->top, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_DESTROY: {
      KillTimer(window_, kTimerId);
      controls_.attach(nullptr);
      HWND window = window_;
      window_ = nullptr;
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      PostQuitMessage(0);
      return 0;
    }
    default:
      break;
  }
  return DefWindowProcW(window_, message, wParam, lParam);
}

int runMessageLoop(HWND window) {
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (window && IsWindow(window) && IsDialogMessageW(window, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return static_cast<int>(message.wParam);
}

}  // namespace varnelo::gui::win32
