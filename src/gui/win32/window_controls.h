// The control operations the engine asks of the Win32 window, callable from
// any thread: each one runs on the window's thread while the calling thread
// waits.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>

#include "app/control_ops.h"
#include "gui/box_text.h"

namespace varnelo::gui::win32 {

class MainWindow;

// The private message by which another thread hands an operation to the
// window's thread: WPARAM 0, LPARAM a std::function<void()>*.
inline constexpr UINT kRunOperationMessage = WM_APP + 1;

class WindowControls final : public ControlOps {
 public:
  // Until a window attaches, reads give empty text and 0 and writes do
  // nothing.
  WindowControls() = default;
  ~WindowControls() override = default;
  WindowControls(const WindowControls&) = delete;
  WindowControls& operator=(const WindowControls&) = delete;

  // Connects the operations to `window` (null detaches). Window thread only.
  void attach(MainWindow* window);

  Text readAddressBox() override;
  void replaceAddressBox(const Text& text) override;
  void setStatusCaption(const Text& caption) override;
  int readOverwriteCheckBox() override;
  void setBarPosition(int slot, int value) override;
  // PBM_SETSTATE: PBST_NORMAL, PBST_PAUSED (yellow) or PBST_ERROR (red).
  void setBarState(int slot, BarState state) override;

  // Runs `*operation`; the window procedure calls this for
  // kRunOperationMessage.
  static void runHandedOver(LPARAM operation);

 private:
  void runOnWindowThread(const std::function<void()>& operation);

  // Read by every thread; written on the window's thread only.
  std::atomic<HWND> window_{nullptr};
  std::atomic<DWORD> windowThread_{0};
  // Touched on the window's thread only.
  MainWindow* owner_ = nullptr;
  ReplacedBoxText lastReplacedText_;
};

}  // namespace varnelo::gui::win32
