/*
 * Holds the one compile-time table of the window's controls and looks controls up in it. makeTable
 * fills it in creation order: address box, group box, the kBarCount bars, label, check box and
 * button, which is why its size is kBarCount + 5. Lookups scan those entries linearly and return
 * pointers into the static table, valid for the program's whole run.
 */
#include "gui/window_layout.h"

#include <algorithm>
#include <array>

namespace varnelo::gui {

namespace {

constexpr int kAddressBoxId = 1001;
constexpr int kPoolGroupId = 1002;
constexpr int kStatusLabelId = 1003;
constexpr int kOverwriteCheckBoxId = 1004;
constexpr int kStartButtonId = 1005;
// Bar IDs run from 1101 for slot 1 to 1120 for slot 20.
constexpr int kFirstBarId = 1101;

// Indexed by slot - 1 in barPlace; its size ties the count of names to kBarCount.
constexpr const char* kBarNames[kBarCount] = {
    "进度条1",  "进度条2",  "进度条3",  "进度条4",  "进度条5",  "进度条6",  "进度条7",
    "进度条8",  "进度条9",  "进度条10", "进度条11", "进度条12", "进度条13", "进度条14",
    "进度条15", "进度条16", "进度条17", "进度条18", "进度条19", "进度条20"};

// The bars sit side by side, 32 pixels apart, 16 pixels in from the group
// box's corner.
constexpr ControlPlace barPlace(int slot) {
  // Slot 20 lands at 24 + 32 * 19 = 632 and ends at 656, inside the group box's right edge at 8 +
  // 664 = 672.
  return {kBarNames[slot - 1], kFirstBarId + slot - 1, ControlRole::ProgressBar, "",
          {24 + 32 * (slot - 1), 296, 24, 104}, slot};
}

constexpr std::array<ControlPlace, kBarCount + 5> makeTable() {
  std::array<ControlPlace, kBarCount + 5> table{};
  // i ends at 25, the array's size.
  std::size_t i = 0;
  table[i++] = {"编辑框1", kAddressBoxId, ControlRole::AddressBox, "", {8, 8, 664, 264}, 0};
  table[i++] = {"分组框1", kPoolGroupId, ControlRole::PoolGroup, "线程池", {8, 280, 664, 128}, 0};
  for (int slot = 1; slot <= kBarCount; ++slot) table[i++] = barPlace(slot);
  table[i++] = {"标签1", kStatusLabelId, ControlRole::StatusLabel, "就绪", {8, 408, 400, 40}, 0};
  table[i++] = {"选择框1", kOverwriteCheckBoxId, ControlRole::OverwriteCheckBox, "覆盖目录",
                {416, 424, 80, 24}, 0};
  table[i++] = {"按钮1", kStartButtonId, ControlRole::StartButton, "开始下载", {512, 416, 160, 32}, 0};
  return table;
}

// As a constant expression, a write past the array's end in makeTable would fail to compile.
constexpr std::array<ControlPlace, kBarCount + 5> kTable = makeTable();

}  // namespace

std::span<const ControlPlace> windowControls() { return kTable; }

// Non-bar controls have slot 0, which is the default; a ProgressBar with slot 0 or above kBarCount
// finds nothing.
const ControlPlace* findControl(ControlRole role, int slot) {
  for (const ControlPlace& place : kTable) {
    if (place.role == role && place.slot == slot) return &place;
  }
  return nullptr;
}

const ControlPlace* findControlById(int id) {
  for (const ControlPlace& place : kTable) {
    if (place.id == id) return &place;
  }
  return nullptr;
}

// On a 1920 by 1080 screen: (1920 - 684) / 2 = 618 and (1080 - 482) / 2 = 299; a screen smaller
// than the window gives negative values.
ControlRect centredOuterRect(int screenWidth, int screenHeight) {
  return {(screenWidth - kOuterWidth) / 2, (screenHeight - kOuterHeight) / 2, kOuterWidth,
          kOuterHeight};
}

// 150 becomes 100 and -5 becomes 0.
int clampToBarRange(int value) { return std::clamp(value, kBarMinimum, kBarMaximum); }

}  // namespace varnelo::gui
