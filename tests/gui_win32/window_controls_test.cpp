// The control operations the engine uses on the Win32 window: what they
// show and give back, and that worker threads reach the controls through
// the window's thread without hanging.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "gui/win32/main_window.h"
#include "gui/win32/window_controls.h"
#include "win32_gui_support.h"

namespace varnelo::gui::win32 {
namespace {

using testing::pumpUntil;
using testing::windowText;

// "你好" and "世界" in code page 936.
const Text kHello = "\xC4\xE3\xBA\xC3";
const Text kWorld = "\xCA\xC0\xBD\xE7";
// "当前：" in code page 936.
const Text kCurrent = "\xB5\xB1\xC7\xB0\xA3\xBA";

class Win32ControlsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(window.valid()); }
  HWND box() const { return window.control(ControlRole::AddressBox); }
  int barPosition(int slot) const {
    return static_cast<int>(
        SendMessageW(window.control(ControlRole::ProgressBar, slot), PBM_GETPOS, 0, 0));
  }

  WindowControls controls;
  MainWindow window{WindowHandlers{}, controls};
};

TEST_F(Win32ControlsTest, BarShowsTheValueKeptWithinZeroToHundred) {
  const std::pair<int, int> cases[] = {{0, 0},     {1, 1},  {57, 57},       {100, 100},
                                       {101, 100}, {-1, 0}, {INT_MAX, 100}, {INT_MIN, 0}};
  for (int slot : {1, 13, 20}) {
    for (auto [value, shown] : cases) {
      controls.setBarPosition(slot, value);
      EXPECT_EQ(barPosition(slot), shown) << "slot " << slot << " value " << value;
    }
  }
  controls.setBarPosition(5, 42);
  for (int slot : {0, -1, 21, 32}) controls.setBarPosition(slot, 9);
  for (int k = 1; k <= kBarCount; ++k) EXPECT_EQ(barPosition(k), k == 5 ? 42 : 0) << k;
}

// What the job intake replaces the box with reads back byte for byte, bare
// CR and LF included; the edit control shows every kind of break as CR LF.
TEST_F(Win32ControlsTest, ReplacedTextReadsBackExactly) {
  struct Case {
    Text text;
    std::wstring shown;
  };
  const Case cases[] = {
      {"", L""},
      {"a\r\nb", L"a\r\nb"},
      {"\na\r\nb", L"\r\na\r\nb"},
      {"a\r\nb\r", L"a\r\nb\r\n"},
      {"a\r\r\nb\n\n", L"a\r\n\r\nb\r\n\r\n"},
      {"  a \t\r\nb", L"  a \t\r\nb"},
      {kHello + "\r\n" + kWorld, L"你好\r\n世界"},
  };
  for (const Case& c : cases) {
    controls.replaceAddressBox(c.text);
    EXPECT_EQ(windowText(box()), c.shown) << ::testing::PrintToString(c.text);
    EXPECT_EQ(controls.readAddressBox(), c.text);
    EXPECT_EQ(controls.readAddressBox(), c.text) << "a second read gives the same";
  }
}

// Typing (Enter included) and pasting go into the box, and the box is then
// read as shown, with CR LF breaks in code page 936.
TEST_F(Win32ControlsTest, TypedAndPastedTextReadsWithCrLfBreaksInCodePage936) {
  window.show();
  controls.replaceAddressBox("\na\r\nb\r");
  const int end = GetWindowTextLengthW(box());
  SendMessageW(box(), EM_SETSEL, static_cast<WPARAM>(end), end);
  for (wchar_t c : std::wstring(L"c\rd")) SendMessageW(box(), WM_CHAR, c, 0);
  EXPECT_EQ(controls.readAddressBox(), "\r\na\r\nb\r\nc\r\nd");

  SetWindowTextW(box(), L"");
  // The clipboard is the desktop's: another test's program may hold it open
  // for a moment.
  ASSERT_TRUE(pumpUntil([&] { return OpenClipboard(window.handle()) != 0; }));
  EmptyClipboard();
  const std::wstring pasted = L"http://a/1\r\nhttp://a/你好\r\n\r\n世界";
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (pasted.size() + 1) * sizeof(wchar_t));
  ASSERT_NE(memory, nullptr);
  std::memcpy(GlobalLock(memory), pasted.c_str(), (pasted.size() + 1) * sizeof(wchar_t));
  GlobalUnlock(memory);
  ASSERT_NE(SetClipboardData(CF_UNICODETEXT, memory), nullptr);
  CloseClipboard();
  SendMessageW(box(), WM_PASTE, 0, 0);
  EXPECT_EQ(controls.readAddressBox(), "http://a/1\r\nhttp://a/" + kHello + "\r\n\r\n" + kWorld);
}

TEST_F(Win32ControlsTest, StatusCaptionAndCheckBox) {
  controls.setStatusCaption(kCurrent + "http://127.0.0.1/x&y");
  EXPECT_EQ(windowText(window.control(ControlRole::StatusLabel)), L"当前：http://127.0.0.1/x&y");

  HWND check = window.control(ControlRole::OverwriteCheckBox);
  EXPECT_EQ(controls.readOverwriteCheckBox(), 1);
  SendMessageW(check, BM_SETCHECK, BST_UNCHECKED, 0);
  EXPECT_EQ(controls.readOverwriteCheckBox(), 0);
  window.show();
  SendMessageW(check, BM_CLICK, 0, 0);
  EXPECT_EQ(controls.readOverwriteCheckBox(), 1) << "a click checks it again";
}

// Twenty worker threads call every operation while the window's thread
// handles messages: nothing hangs and every read sees a consistent value.
TEST_F(Win32ControlsTest, OperationsFromTwentyThreadsAtOnce) {
  constexpr int kThreads = 20;
  constexpr int kRounds = 50;
  std::atomic<int> finished{0};
  std::atomic<int> badReads{0};
  std::vector<std::thread> threads;
  for (int t = 1; t <= kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 1; round <= kRounds; ++round) {
        controls.setBarPosition(t, round * 3);
        controls.setStatusCaption(kCurrent + "t" + std::to_string(t));
        if (controls.readOverwriteCheckBox() != 1) ++badReads;
        const Text text = controls.readAddressBox();
        if (!text.empty() && text.rfind("\nline ", 0) != 0) ++badReads;
        controls.replaceAddressBox("\nline " + std::to_string(t) + "\r");
      }
      ++finished;
    });
  }
  const bool allDone = pumpUntil([&] { return finished.load() == kThreads; });
  EXPECT_TRUE(allDone) << "worker threads hung in a control operation";
  if (!allDone) pumpUntil([&] { return finished.load() == kThreads; }, std::chrono::hours(1));
  for (std::thread& thread : threads) thread.join();

  EXPECT_EQ(badReads.load(), 0);
  for (int k = 1; k <= kBarCount; ++k) EXPECT_EQ(barPosition(k), 100) << k;  // 150 kept at 100
  EXPECT_EQ(windowText(window.control(ControlRole::StatusLabel)).rfind(L"当前：t", 0), 0u);
  const Text last = controls.readAddressBox();
  EXPECT_EQ(last.rfind("\nline ", 0), 0u);
  EXPECT_EQ(last.back(), '\r');
}

// Operations that reach no window do nothing and give empty text and 0,
// from the window's thread and from any other.
TEST(DetachedWin32ControlsTest, GiveNothingAndChangeNothing) {
  WindowControls controls;
  {
    MainWindow window(WindowHandlers{}, controls);
    ASSERT_TRUE(window.valid());
    controls.replaceAddressBox("a");
  }
  Text read = "unset";
  int checked = -1;
  std::thread worker([&] {
    controls.setStatusCaption("x");
    controls.setBarPosition(1, 50);
    controls.replaceAddressBox("b");
    read = controls.readAddressBox();
    checked = controls.readOverwriteCheckBox();
  });
  worker.join();
  EXPECT_EQ(read, "");
  EXPECT_EQ(checked, 0);
  EXPECT_EQ(controls.readAddressBox(), "");
}

}  // namespace
}  // namespace varnelo::gui::win32
