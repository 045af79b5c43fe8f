// What every toolkit's window has in common: the title, the client area, and
// for each control its name, numeric ID, role, caption, place and size. The
// Qt window and the Win32 window are both built from this one table.
#pragma once

#include <span>

namespace varnelo::gui {

inline constexpr int kBarCount = 20;
inline constexpr int kClientWidth = 680;
inline constexpr int kClientHeight = 456;
// The outer size the window is centred by, frame included.
inline constexpr int kOuterWidth = 684;
inline constexpr int kOuterHeight = 482;
inline constexpr int kTimerIntervalMs = 100;
inline constexpr int kBarMinimum = 0;
inline constexpr int kBarMaximum = 100;

// UTF-8.
inline constexpr const char* kWindowTitle =
    "Varnelo 多线程专版-专注性能情况下使用（各个网页内使用单线程）";
inline constexpr const char* kTimerName = "时钟1";
inline constexpr int kTimerId = 1;

enum class ControlRole {
  AddressBox,         // multi-line text box
  PoolGroup,          // group box framing the bars
  ProgressBar,        // vertical progress bar, one per slot
  StatusLabel,        // text label
  OverwriteCheckBox,  // check box, checked at start
  StartButton,        // push button
};

struct ControlRect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const ControlRect&, const ControlRect&) = default;
};

struct ControlPlace {
  const char* name;     // the control's own name, UTF-8
  int id;               // numeric control ID (Win32 dialog-item ID)
  ControlRole role;
  const char* caption;  // initial caption, UTF-8; empty when it has none
  ControlRect rect;     // in the window's client area, at 96 DPI
  int slot;             // 1 to kBarCount for a bar, else 0
};

// Every control of the window, in creation order (which is also the order
// of the keyboard focus): box, group box, bars 1 to 20, label, check box,
// button.
std::span<const ControlPlace> windowControls();

// The control of `role` (for a bar: the bar of `slot`, 1 to kBarCount);
// null when there is none.
const ControlPlace* findControl(ControlRole role, int slot = 0);

// The control with ID `id`; null when there is none.
const ControlPlace* findControlById(int id);

// The top-left corner of the window's outer frame that centres it on a
// screen of the given size (integer division, as described for the window).
ControlRect centredOuterRect(int screenWidth, int screenHeight);

// `value` kept within the bars' range.
int clampToBarRange(int value);

}  // namespace varnelo::gui
