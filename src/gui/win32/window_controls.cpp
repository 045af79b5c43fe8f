#include "gui/win32/window_controls.h"

#include <commctrl.h>

#include <string>

#include "gui/win32/main_window.h"
#include "gui/window_layout.h"

namespace varnelo::gui::win32 {

namespace {

std::wstring wideOf(const std::u16string& units) { return {units.begin(), units.end()}; }

// The whole text of `control` as UTF-16.
std::u16string textOfControl(HWND control) {
  const int length = GetWindowTextLengthW(control);
  if (length <= 0) return {};
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const int copied = GetWindowTextW(control, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(copied > 0 ? copied : 0));
  return {text.begin(), text.end()};
}

}  // namespace

void WindowControls::attach(MainWindow* window) {
  owner_ = window;
  lastReplacedText_.forget();
  windowThread_ = window ? GetCurrentThreadId() : 0;
  window_ = window ? window->handle() : nullptr;
}

// The thread hop. On the window's thread the operation runs at once. From
// any other thread it is sent to the window, whose procedure runs it on the
// window's thread while SendMessageW keeps the caller waiting; this cannot
// deadlock because the window's thread never waits for a worker. When the
// window is gone, SendMessageW fails at once and the operation does not run,
// so the caller keeps its defaults (empty text, 0) and never hangs.
void WindowControls::runOnWindowThread(const std::function<void()>& operation) {
  HWND window = window_.load();
  if (!window) return;
  if (GetCurrentThreadId() == windowThread_.load()) {
    operation();
    return;
  }
  SendMessageW(window, kRunOperationMessage, 0,
               reinterpret_cast<LPARAM>(const_cast<std::function<void()>*>(&operation)));
}

void WindowControls::runHandedOver(LPARAM operation) {
  const auto* function = reinterpret_cast<const std::function<void()>*>(operation);
  if (function && *function) (*function)();
}

Text WindowControls::readAddressBox() {
  Text result;
  runOnWindowThread([this, &result] {
    if (!owner_) return;
    HWND box = owner_->control(ControlRole::AddressBox);
    const bool edited = SendMessageW(box, EM_GETMODIFY, 0, 0) != 0;
    if (auto replaced = lastReplacedText_.readBack(edited)) {
      result = *replaced;
      return;
    }
    result = textFromBoxUnits(textOfControl(box));
  });
  return result;
}

void WindowControls::replaceAddressBox(const Text& text) {
  runOnWindowThread([this, &text] {
    if (!owner_) return;
    HWND box = owner_->control(ControlRole::AddressBox);
    SetWindowTextW(box, wideOf(boxUnitsFromText(text, u"\r\n")).c_str());
    // Typing or pasting from here on sets the modify flag and so ends the
    // time in which reading gives back `text` byte for byte.
    SendMessageW(box, EM_SETMODIFY, FALSE, 0);
    lastReplacedText_.replaced(text);
  });
}

void WindowControls::setStatusCaption(const Text& caption) {
  runOnWindowThread([this, &caption] {
    if (!owner_) return;
    SetWindowTextW(owner_->control(ControlRole::StatusLabel),
                   wideOf(boxUnitsFromText(caption, u"\r\n")).c_str());
  });
}

int WindowControls::readOverwriteCheckBox() {
  int checked = 0;
  runOnWindowThread([this, &checked] {
    if (!owner_) return;
    checked = SendMessageW(owner_->control(ControlRole::OverwriteCheckBox), BM_GETCHECK, 0, 0) ==
                      BST_CHECKED
                  ? 1
                  : 0;
  });
  return checked;
}

void WindowControls::setBarPosition(int slot, int value) {
  runOnWindowThread([this, slot, value] {
    if (!owner_ || slot < 1 || slot > kBarCount) return;
    SendMessageW(owner_->control(ControlRole::ProgressBar, slot), PBM_SETPOS,
                 static_cast<WPARAM>(clampToBarRange(value)), 0);
  });
}

void WindowControls::setBarState(int slot, BarState state) {
  runOnWindowThread([this, slot, state] {
    if (!owner_ || slot < 1 || slot > kBarCount) return;
    const WPARAM native = state == BarState::error    ? PBST_ERROR
                          : state == BarState::paused ? PBST_PAUSED
                                                      : PBST_NORMAL;
    SendMessageW(owner_->control(ControlRole::ProgressBar, slot), PBM_SETSTATE, native, 0);
  });
}

}  // namespace varnelo::gui::win32
