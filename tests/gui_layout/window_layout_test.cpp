// The layout table and address-box rules that every window is built from.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "gui/box_text.h"
#include "gui/window_layout.h"

namespace varnelo::gui {
namespace {

// True when inner lies wholly within outer, with shared edges counted as inside. For example, bar
// 1 {24,296,24,104} fits the pool group {8,280,664,128}, because 24+24=48 ≤ 672 and 296+104=400 ≤
// 408.
bool inside(const ControlRect& inner, const ControlRect& outer) {
  return inner.left >= outer.left && inner.top >= outer.top &&
         inner.left + inner.width <= outer.left + outer.width &&
         inner.top + inner.height <= outer.top + outer.height;
}

// Edges are treated as half-open, so rectangles that only touch do not overlap, while any shared
// area, however small, does.
bool overlap(const ControlRect& a, const ControlRect& b) {
  return a.left < b.left + b.width && b.left < a.left + a.width && a.top < b.top + b.height &&
         b.top < a.top + a.height;
}

TEST(WindowLayoutTest, TheDescribedControlsAtTheirPlaces) {
  struct Expected {
    ControlRole role;
    int slot;
    std::string name;
    std::string caption;
    ControlRect rect;
  };
  std::vector<Expected> expected = {
      {ControlRole::AddressBox, 0, "编辑框1", "", {8, 8, 664, 264}},
      {ControlRole::PoolGroup, 0, "分组框1", "线程池", {8, 280, 664, 128}},
      {ControlRole::StatusLabel, 0, "标签1", "就绪", {8, 408, 400, 40}},
      {ControlRole::OverwriteCheckBox, 0, "选择框1", "覆盖目录", {416, 424, 80, 24}},
      {ControlRole::StartButton, 0, "按钮1", "开始下载", {512, 416, 160, 32}},
  };
  // Bars are 24 wide and start 32 apart from x=24, leaving an 8-pixel gap between them; bar 3, for
  // example, has its left edge at 24+64=88.
  for (int k = 1; k <= kBarCount; ++k) {
    expected.push_back({ControlRole::ProgressBar, k, "进度条" + std::to_string(k), "",
                        {24 + 32 * (k - 1), 296, 24, 104}});
  }
  EXPECT_EQ(windowControls().size(), expected.size());
  for (const Expected& e : expected) {
    const ControlPlace* place = findControl(e.role, e.slot);
    ASSERT_NE(place, nullptr) << e.name;
    EXPECT_EQ(place->name, e.name);
    EXPECT_EQ(place->caption, e.caption) << e.name;
    EXPECT_EQ(place->rect, e.rect) << e.name;
    EXPECT_EQ(findControlById(place->id), place) << e.name;
  }
  // Slot 0, slot kBarCount+1 and id 0 each name no control.
  EXPECT_EQ(findControl(ControlRole::ProgressBar, 0), nullptr);
  EXPECT_EQ(findControl(ControlRole::ProgressBar, kBarCount + 1), nullptr);
  EXPECT_EQ(findControlById(0), nullptr);
  EXPECT_EQ(std::string(kWindowTitle),
            "Varnelo 多线程专版-专注性能情况下使用（各个网页内使用单线程）");
}

// IDs and names tell the controls apart; everything lies in the client area,
// the bars inside the group box, and nothing else overlaps.
TEST(WindowLayoutTest, ControlsAreDistinctAndFitTheClientArea) {
  const ControlRect client{0, 0, kClientWidth, kClientHeight};
  const ControlRect pool = findControl(ControlRole::PoolGroup)->rect;
  std::set<int> ids;
  std::set<std::string> names;
  for (const ControlPlace& place : windowControls()) {
    EXPECT_TRUE(ids.insert(place.id).second) << place.name;
    EXPECT_TRUE(names.insert(place.name).second) << place.name;
    EXPECT_NE(place.id, 0) << place.name;
    EXPECT_TRUE(inside(place.rect, client)) << place.name;
    if (place.role == ControlRole::ProgressBar) {
      EXPECT_TRUE(inside(place.rect, pool)) << place.name;
    }
    for (const ControlPlace& other : windowControls()) {
      // The group box is left out of the overlap check, since the bars are meant to lie inside it.
      if (&other == &place || place.role == ControlRole::PoolGroup ||
          other.role == ControlRole::PoolGroup) {
        continue;
      }
      EXPECT_FALSE(overlap(place.rect, other.rect)) << place.name << " / " << other.name;
    }
  }
}

TEST(WindowLayoutTest, CentringAndBarRange) {
  // The 684×482 outer rectangle is centred with halves rounded toward zero. For 1024×768, left is
  // (1024-684)/2=170 and top is (768-482)/2=143. For 1365×767, the halves of 681 and 285 give 340
  // and 142. A 640×480 screen gives -22 and -1, since a negative place is kept as it is.
  EXPECT_EQ(centredOuterRect(1024, 768), (ControlRect{170, 143, 684, 482}));
  EXPECT_EQ(centredOuterRect(1365, 767), (ControlRect{340, 142, 684, 482}));
  EXPECT_EQ(centredOuterRect(640, 480), (ControlRect{-22, -1, 684, 482}));
  for (auto [value, kept] : {std::pair{-5, 0}, {0, 0}, {55, 55}, {100, 100}, {101, 100}}) {
    EXPECT_EQ(clampToBarRange(value), kept) << value;
  }
}

// "你好" in code page 936.
const Text kHello = "\xC4\xE3\xBA\xC3";

TEST(BoxTextRulesTest, EveryBreakBecomesTheBoxsBreakAndReadsAsCrLf) {
  struct Case {
    Text text;
    std::u16string win32;  // a Win32 edit control's breaks
    std::u16string qt;     // a Qt box's breaks
  };
  // A lone CR, a lone LF and a CR LF each become one break of the box. For example, "a\r\r\nb\n\n"
  // holds a CR, a CR LF and two LFs, so it gives four breaks.
  const Case cases[] = {
      {"", u"", u""},
      {"a", u"a", u"a"},
      {"a\r\nb", u"a\r\nb", u"a\nb"},
      {"\na\r\nb\r", u"\r\na\r\nb\r\n", u"\na\nb\n"},
      {"a\r\r\nb\n\n", u"a\r\n\r\nb\r\n\r\n", u"a\n\nb\n\n"},
      {kHello + "\r\n", u"你好\r\n", u"你好\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    EXPECT_EQ(boxUnitsFromText(c.text, u"\r\n"), c.win32);
    EXPECT_EQ(boxUnitsFromText(c.text, u"\n"), c.qt);
    // Both kinds of box read back as the same text, so what is read does not depend on the box's
    // kind of break.
    EXPECT_EQ(textFromBoxUnits(c.qt), textFromBoxUnits(c.win32));
  }
  EXPECT_EQ(textFromBoxUnits(u"a\rb\nc\r\nd"), "a\r\nb\r\nc\r\nd");
  // Reading stops at the first NUL unit, so "ab\0cd" reads as "ab".
  EXPECT_EQ(textFromBoxUnits(std::u16string(u"ab\0cd", 5)), "ab");
  // What 936 cannot hold is read as a browser sends it in an address.
  EXPECT_EQ(textFromBoxUnits(u"http://h/\uD55C\uAD6D?n=0\r\n\u4F60\u597D"),
            "http://h/%ED%95%9C%EA%B5%AD?n=0\r\n" + kHello);
}

TEST(BoxTextRulesTest, ReplacedTextReadsBackUntilTheBoxIsEdited) {
  ReplacedBoxText replaced;
  // Before any replace there is nothing to read back. After a replace, the replaced text reads
  // back only while readBack is passed false; true gives nothing, and forget clears it.
  EXPECT_FALSE(replaced.readBack(false).has_value());
  replaced.replaced("\na\r\nb\r");
  EXPECT_EQ(replaced.readBack(false).value_or("none"), "\na\r\nb\r");
  EXPECT_FALSE(replaced.readBack(true).has_value());
  replaced.forget();
  EXPECT_FALSE(replaced.readBack(false).has_value());
}

}  // namespace
}  // namespace varnelo::gui
