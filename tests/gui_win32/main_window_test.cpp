// The Win32 window as the user first sees it: title, frame, where every
// native control sits, its class, style bits, caption and initial state,
// and what the window's events run. Runs under Wine with an X display.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>
#include <shlwapi.h>

#include <climits>
#include <cwctype>
#include <string>

#include "app/engine.h"
#include "gui/job_outcome.h"
#include "gui/win32/main_window.h"
#include "gui/win32/window_controls.h"
#include "text/code_page.h"
#include "win32_gui_support.h"

namespace varnelo::gui::win32 {
namespace {

using testing::className;
using testing::pumpUntil;
using testing::rectInTopLevel;
using testing::wide;
using testing::windowText;

struct Counts {
  int created = 0;
  int startPressed = 0;
  int ticks = 0;
};

WindowHandlers countingHandlers(Counts& counts) {
  return {
      .created = [&counts] { ++counts.created; },
      .startPressed = [&counts] { ++counts.startPressed; },
      .timerTick = [&counts] { ++counts.ticks; },
  };
}

bool sameClass(const std::wstring& a, const std::wstring& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](wchar_t x, wchar_t y) { return std::towlower(x) == std::towlower(y); });
}

class Win32WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(window.valid());
    // The described layout holds exactly at 96 DPI; at another DPI it is
    // scaled, which the DPI test covers.
    ASSERT_EQ(window.dpi(), 96u) << "the test display is expected at 96 DPI";
  }

  Counts counts;
  WindowControls controls;
  MainWindow window{countingHandlers(counts), controls};
};

TEST_F(Win32WindowTest, TitleFixedFrameClientAreaCentredWithIcon) {
  HWND top = window.handle();
  EXPECT_EQ(windowText(top), wide(kWindowTitle));
  EXPECT_TRUE(sameClass(className(top), kWindowClassName));

  RECT client{};
  GetClientRect(top, &client);
  EXPECT_EQ(client.right - client.left, 680);
  EXPECT_EQ(client.bottom - client.top, 456);

  const auto style = static_cast<DWORD>(GetWindowLongPtrW(top, GWL_STYLE));
  EXPECT_EQ(style & WS_CAPTION, static_cast<DWORD>(WS_CAPTION));
  EXPECT_TRUE(style & WS_SYSMENU);
  EXPECT_TRUE(style & WS_MINIMIZEBOX);
  EXPECT_FALSE(style & WS_MAXIMIZEBOX);
  EXPECT_FALSE(style & WS_THICKFRAME) << "the window cannot be resized";
  EXPECT_FALSE(GetWindowLongPtrW(top, GWL_EXSTYLE) & WS_EX_TOPMOST);

  // Centred by the described outer size of 684 x 482 (integer division).
  RECT outer{};
  GetWindowRect(top, &outer);
  EXPECT_EQ(outer.left, (GetSystemMetrics(SM_CXSCREEN) - 684) / 2);
  EXPECT_EQ(outer.top, (GetSystemMetrics(SM_CYSCREEN) - 482) / 2);

  EXPECT_NE(SendMessageW(top, WM_GETICON, ICON_SMALL, 0), 0);
  EXPECT_NE(SendMessageW(top, WM_GETICON, ICON_BIG, 0), 0);
}

// The embedded manifest selects Common Controls version 6: the comctl32.dll
// in use is the one of that side-by-side assembly.
TEST_F(Win32WindowTest, CommonControlsVersion6) {
  HMODULE commonControls = GetModuleHandleW(L"comctl32.dll");
  ASSERT_NE(commonControls, nullptr);
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(commonControls, path, MAX_PATH);
  std::wstring lowered(path);
  for (wchar_t& c : lowered) c = static_cast<wchar_t>(std::towlower(c));
  EXPECT_NE(lowered.find(L"microsoft.windows.common-controls_6595b64144ccf1df_6.0."),
            std::wstring::npos)
      << lowered.size();
  auto getVersion = reinterpret_cast<DLLGETVERSIONPROC>(
      reinterpret_cast<void*>(GetProcAddress(commonControls, "DllGetVersion")));
  ASSERT_NE(getVersion, nullptr);
  DLLVERSIONINFO version{};
  version.cbSize = sizeof(version);
  ASSERT_EQ(getVersion(&version), S_OK);
  // Wine 8's build of the version 6 assembly reports 5 here; Windows says 6.
  EXPECT_GE(version.dwMajorVersion, 5u);
}

// Every control found by its ID, with the native class, style bits, caption,
// place and state it must have.
TEST_F(Win32WindowTest, EveryControlByItsIdWithClassStyleCaptionAndPlace) {
  struct Expected {
    const wchar_t* className;
    DWORD styleSet;
    DWORD styleClear;
    DWORD buttonType;  // BS_TYPEMASK part for buttons, else ~0u
  };
  auto expectedFor = [](ControlRole role) -> Expected {
    switch (role) {
      case ControlRole::AddressBox:
        return {L"Edit",
                WS_VSCROLL | WS_TABSTOP | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN,
                WS_HSCROLL | ES_AUTOHSCROLL | ES_READONLY | WS_DISABLED, ~0u};
      case ControlRole::PoolGroup:
        return {L"Button", 0, WS_DISABLED, BS_GROUPBOX};
      case ControlRole::ProgressBar:
        return {L"msctls_progress32", PBS_VERTICAL, PBS_SMOOTH | WS_DISABLED, ~0u};
      case ControlRole::StatusLabel:
        return {L"Static", SS_NOPREFIX, WS_BORDER | WS_DISABLED, ~0u};
      case ControlRole::OverwriteCheckBox:
        return {L"Button", WS_TABSTOP, WS_DISABLED, BS_AUTOCHECKBOX};
      case ControlRole::StartButton:
        return {L"Button", WS_TABSTOP, WS_DISABLED, BS_PUSHBUTTON};
    }
    return {};
  };

  for (const ControlPlace& place : windowControls()) {
    SCOPED_TRACE(place.name);
    HWND control = GetDlgItem(window.handle(), place.id);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control, window.control(place.role, place.slot));
    EXPECT_EQ(GetParent(control), window.handle());
    const Expected expected = expectedFor(place.role);
    EXPECT_TRUE(sameClass(className(control), expected.className)) << className(control).size();
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(control, GWL_STYLE));
    EXPECT_EQ(style & expected.styleSet, expected.styleSet);
    EXPECT_EQ(style & expected.styleClear, 0u);
    EXPECT_TRUE(style & WS_VISIBLE);
    if (expected.buttonType != ~0u) {
      EXPECT_EQ(style & BS_TYPEMASK, expected.buttonType);
    }
    EXPECT_EQ(windowText(control), wide(place.caption));

    const RECT rect = rectInTopLevel(control);
    EXPECT_EQ(rect.left, place.rect.left);
    EXPECT_EQ(rect.top, place.rect.top);
    EXPECT_EQ(rect.right - rect.left, place.rect.width);
    EXPECT_EQ(rect.bottom - rect.top, place.rect.height);
  }

  HWND box = window.control(ControlRole::AddressBox);
  EXPECT_TRUE(GetWindowLongPtrW(box, GWL_EXSTYLE) & WS_EX_CLIENTEDGE) << "sunken edge";
  EXPECT_GE(static_cast<unsigned long>(SendMessageW(box, EM_GETLIMITTEXT, 0, 0)), 0x7FFFFFFEul)
      << "no length limit beyond the system's own";
}

TEST_F(Win32WindowTest, CheckBoxCheckedAndBarsVerticalFromZeroToHundred) {
  EXPECT_EQ(SendMessageW(window.control(ControlRole::OverwriteCheckBox), BM_GETCHECK, 0, 0),
            BST_CHECKED);
  EXPECT_EQ(controls.readOverwriteCheckBox(), 1);
  for (int k = 1; k <= kBarCount; ++k) {
    SCOPED_TRACE(k);
    HWND bar = window.control(ControlRole::ProgressBar, k);
    EXPECT_EQ(SendMessageW(bar, PBM_GETRANGE, TRUE, 0), 0);
    EXPECT_EQ(SendMessageW(bar, PBM_GETRANGE, FALSE, 0), 100);
    EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 0);
  }
  EXPECT_EQ(windowText(window.control(ControlRole::StatusLabel)), L"就绪");
}

// The controls carry the system's message font, so Chinese captions show
// in whatever face the system uses for dialogs.
TEST_F(Win32WindowTest, ControlsUseTheSystemMessageFont) {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof(metrics);
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0));
  for (const ControlPlace& place : windowControls()) {
    SCOPED_TRACE(place.name);
    auto font = reinterpret_cast<HFONT>(SendMessageW(GetDlgItem(window.handle(), place.id),
                                                     WM_GETFONT, 0, 0));
    ASSERT_NE(font, nullptr);
    LOGFONTW used{};
    ASSERT_NE(GetObjectW(font, sizeof(used), &used), 0);
    EXPECT_EQ(std::wstring(used.lfFaceName), std::wstring(metrics.lfMessageFont.lfFaceName));
    EXPECT_EQ(used.lfHeight, metrics.lfMessageFont.lfHeight);
  }
}

// On a monitor of another DPI the same layout is scaled: at 144 DPI every
// place and size is one and a half times the described one.
TEST_F(Win32WindowTest, LayoutScalesWithTheMonitorsDpi) {
  RECT suggested{100, 100, 100 + 1040, 100 + 720};
  SendMessageW(window.handle(), WM_DPICHANGED, MAKEWPARAM(144, 144),
               reinterpret_cast<LPARAM>(&suggested));
  EXPECT_EQ(window.dpi(), 144u);
  RECT client{};
  GetClientRect(window.handle(), &client);
  EXPECT_EQ(client.right, 1020);
  EXPECT_EQ(client.bottom, 684);
  for (const ControlPlace& place : windowControls()) {
    SCOPED_TRACE(place.name);
    const RECT rect = rectInTopLevel(GetDlgItem(window.handle(), place.id));
    EXPECT_EQ(rect.left, place.rect.left * 3 / 2);
    EXPECT_EQ(rect.top, place.rect.top * 3 / 2);
    EXPECT_EQ(rect.right - rect.left, place.rect.width * 3 / 2);
    EXPECT_EQ(rect.bottom - rect.top, place.rect.height * 3 / 2);
  }
}

TEST_F(Win32WindowTest, CreatedRunsOnceAndEveryClickStartsADownload) {
  EXPECT_EQ(counts.created, 1);
  window.show();
  EXPECT_EQ(GetFocus(), window.control(ControlRole::AddressBox)) << "the caret starts in the box";
  HWND start = window.control(ControlRole::StartButton);
  SendMessageW(start, BM_CLICK, 0, 0);
  SendMessageW(start, BM_CLICK, 0, 0);
  EXPECT_EQ(counts.startPressed, 2);
  EXPECT_EQ(counts.created, 1);
}

// True when a pixel row of `control`'s client area from `top` to before
// `bottom` holds a dark pixel (text), as drawn on the screen.
bool darkBetween(HWND control, int top, int bottom) {
  RECT area{};
  GetClientRect(control, &area);
  HDC dc = GetDC(control);
  bool dark = false;
  for (int y = top; y < bottom && y < area.bottom && !dark; ++y) {
    for (int x = 0; x < area.right && !dark; ++x) {
      const COLORREF pixel = GetPixel(dc, x, y);
      dark = (GetRValue(pixel) * 30 + GetGValue(pixel) * 59 + GetBValue(pixel) * 11) / 100 < 128;
    }
  }
  ReleaseDC(control, dc);
  return dark;
}

// An end line too wide for the 400-pixel status line is drawn on two rows,
// broken after its "；", rather than cut short with an ellipsis; the label's
// text stays the caption as given, and a short caption is one row again.
TEST_F(Win32WindowTest, AnEndLineTooWideForOneRowIsDrawnOnTwo) {
  window.show();
  HWND label = window.control(ControlRole::StatusLabel);
  const char* end =
      "完成：10000 页已保存，1000 页跳过，3000 页失败；图片 1151000 张已保存，2000 张为空，243000 张失败";
  controls.setStatusCaption(encodeFromUtf16(decodeToUtf16(end, kCodePageUtf8), kCodePageGbk));
  pumpUntil([] { return false; }, std::chrono::milliseconds(300));  // let it paint
  EXPECT_EQ(windowText(label), wide(end));
  RECT area{};
  GetClientRect(label, &area);
  const int quarter = area.bottom / 4;
  // Two rows fill the label's height; one row sits in its middle half.
  EXPECT_TRUE(darkBetween(label, 0, quarter));
  EXPECT_TRUE(darkBetween(label, 3 * quarter, area.bottom));
  controls.setStatusCaption("\xBE\xCD\xD0\xF7");  // "就绪"
  pumpUntil([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_TRUE(darkBetween(label, quarter, 3 * quarter));
  EXPECT_FALSE(darkBetween(label, 0, quarter));
  EXPECT_FALSE(darkBetween(label, 3 * quarter, area.bottom));
}

TEST_F(Win32WindowTest, TimerTicksUntilTheWindowIsDestroyed) {
  EXPECT_TRUE(pumpUntil([&] { return counts.ticks >= 3; })) << "before the window shows";
  DestroyWindow(window.handle());
  EXPECT_FALSE(window.valid());
  const int ticks = counts.ticks;
  pumpUntil([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_EQ(counts.ticks, ticks);
}

// The timer's work with the program's own wiring: every tick copies every
// slot's progress into its bar, so a bar moved by anything else falls back
// to its slot's value (0 for a slot that never had a worker).
TEST(Win32WindowEngineTest, EveryTickRewritesAllTwentyBarsFromTheSlots) {
  WindowControls controls;
  JobOutcome outcome;
  Engine engine(controls, &outcome);
  MainWindow window(engineHandlers(engine, outcome, controls), controls);
  ASSERT_TRUE(window.valid());
  auto position = [&](int k) {
    return SendMessageW(window.control(ControlRole::ProgressBar, k), PBM_GETPOS, 0, 0);
  };
  for (int k = 1; k <= kBarCount; ++k) controls.setBarPosition(k, 40 + k);
  EXPECT_EQ(position(20), 60);
  EXPECT_TRUE(pumpUntil([&] {
    for (int k = 1; k <= kBarCount; ++k) {
      if (position(k) != 0) return false;
    }
    return true;
  }));
}

// What a tick hands to the bars is kept within 0 to 100.
TEST(Win32WindowTimerTest, TickValuesAreClampedIntoTheBars) {
  const int values[] = {INT_MIN, -1, 0, 1, 57, 99, 100, 101, 250, INT_MAX};
  constexpr int kValues = static_cast<int>(sizeof(values) / sizeof(values[0]));
  WindowControls controls;
  int ticks = 0;
  WindowHandlers handlers;
  handlers.timerTick = [&] {
    ++ticks;
    for (int k = 1; k <= kBarCount; ++k) controls.setBarPosition(k, values[(k - 1) % kValues]);
  };
  MainWindow window(std::move(handlers), controls);
  ASSERT_TRUE(window.valid());
  window.show();
  ASSERT_TRUE(pumpUntil([&] { return ticks >= 2; }));
  for (int k = 1; k <= kBarCount; ++k) {
    const int value = values[(k - 1) % kValues];
    const int kept = value < 0 ? 0 : value > 100 ? 100 : value;
    EXPECT_EQ(SendMessageW(window.control(ControlRole::ProgressBar, k), PBM_GETPOS, 0, 0), kept)
        << "bar " << k << " value " << value;
  }
}

}  // namespace
}  // namespace varnelo::gui::win32
