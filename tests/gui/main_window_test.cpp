// The window as the user first sees it: where every control sits, what it
// says, how it is set up, and what its events run.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QImage>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <atomic>
#include <thread>

#include "app/engine.h"
#include "gui/job_outcome.h"
#include "gui/qt/main_window.h"
#include "gui/qt/window_controls.h"
#include "gui/qt/window_icon.h"
#include "gui_support.h"
#include "text/code_page.h"

namespace varnelo::gui {
namespace {

using testing::guiApplication;
using testing::pumpUntil;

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

class MainWindowTest : public ::testing::Test {
 protected:
  template <typename Widget>
  Widget* control(const char* name) {
    auto* found = window.findChild<Widget*>(QString::fromUtf8(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
  }

  testing::ApplicationReady ready;
  Counts counts;
  WindowControls controls;
  MainWindow window{countingHandlers(counts), controls};
};

TEST_F(MainWindowTest, EveryControlSitsAtItsPlaceInTheClientArea) {
  struct Place {
    QString name;
    QRect rect;
  };
  std::vector<Place> places = {
      {"编辑框1", {8, 8, 664, 264}},   {"分组框1", {8, 280, 664, 128}},
      {"标签1", {8, 408, 400, 40}},    {"选择框1", {416, 424, 80, 24}},
      {"按钮1", {512, 416, 160, 32}},
  };
  for (int k = 1; k <= 20; ++k) {
    places.push_back({QStringLiteral("进度条%1").arg(k), {24 + 32 * (k - 1), 296, 24, 104}});
  }
  for (const Place& place : places) {
    auto* widget = window.findChild<QWidget*>(place.name);
    ASSERT_NE(widget, nullptr) << place.name.toStdString();
    const QRect inWindow(widget->mapTo(&window, QPoint(0, 0)), widget->size());
    EXPECT_EQ(inWindow, place.rect) << place.name.toStdString();
    EXPECT_TRUE(window.rect().contains(inWindow)) << place.name.toStdString();
  }
  // The bars are framed by the group box, 16 pixels in from its corner.
  auto* firstBar = control<QProgressBar>("进度条1");
  EXPECT_EQ(firstBar->parentWidget(), control<QGroupBox>("分组框1"));
  EXPECT_EQ(firstBar->pos(), QPoint(16, 16));
}

TEST_F(MainWindowTest, CaptionsAndInitialStates) {
  EXPECT_EQ(window.windowTitle(),
            QStringLiteral("Varnelo 多线程专版-专注性能情况下使用（各个网页内使用单线程）"));
  EXPECT_EQ(control<QGroupBox>("分组框1")->title(), QStringLiteral("线程池"));
  EXPECT_EQ(control<QLabel>("标签1")->text(), QStringLiteral("就绪"));
  EXPECT_EQ(control<QLabel>("标签1")->frameShape(), QFrame::NoFrame);
  EXPECT_EQ(control<QCheckBox>("选择框1")->text(), QStringLiteral("覆盖目录"));
  EXPECT_TRUE(control<QCheckBox>("选择框1")->isChecked());
  EXPECT_EQ(control<QPushButton>("按钮1")->text(), QStringLiteral("开始下载"));

  auto* box = control<QPlainTextEdit>("编辑框1");
  EXPECT_TRUE(box->toPlainText().isEmpty());
  EXPECT_FALSE(box->isReadOnly());
  EXPECT_EQ(box->lineWrapMode(), QPlainTextEdit::WidgetWidth);
  EXPECT_EQ(box->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_NE(box->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(box->frameShadow(), QFrame::Sunken);
  EXPECT_EQ(box->palette().color(QPalette::Base), QColor(Qt::white));
  EXPECT_EQ(box->maximumBlockCount(), 0);  // no length limit

  for (int k = 1; k <= 20; ++k) {
    SCOPED_TRACE(k);
    QProgressBar* bar = window.bar(k);
    ASSERT_EQ(bar, window.findChild<QProgressBar*>(QStringLiteral("进度条%1").arg(k)));
    EXPECT_EQ(bar->orientation(), Qt::Vertical);
    EXPECT_FALSE(bar->invertedAppearance());  // fills from the bottom up
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 100);
    EXPECT_EQ(bar->value(), 0);
  }
  EXPECT_EQ(window.bar(0), nullptr);
  EXPECT_EQ(window.bar(21), nullptr);

  for (QWidget* widget : window.findChildren<QWidget*>()) {
    EXPECT_TRUE(widget->isEnabled()) << widget->objectName().toStdString();
  }
}

TEST_F(MainWindowTest, FixedSizeMinimisableCentredWithItsIcon) {
  EXPECT_EQ(window.size(), QSize(680, 456));
  EXPECT_EQ(window.minimumSize(), QSize(680, 456));
  EXPECT_EQ(window.maximumSize(), QSize(680, 456));
  const Qt::WindowFlags flags = window.windowFlags();
  EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowSystemMenuHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowStaysOnTopHint));

  const QIcon icon = window.windowIcon();
  ASSERT_FALSE(icon.isNull());
  EXPECT_TRUE(icon.availableSizes().contains(QSize(16, 16)));

  window.show();
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  EXPECT_EQ(window.frameGeometry().topLeft(),
            QPoint(screen.x() + (screen.width() - 684) / 2, screen.y() + (screen.height() - 482) / 2));
}

TEST_F(MainWindowTest, CreatedRunsOnceAndEveryClickStartsADownload) {
  EXPECT_EQ(counts.created, 1);
  EXPECT_EQ(counts.startPressed, 0);
  window.show();
  window.startButton()->click();
  window.startButton()->click();
  EXPECT_EQ(counts.startPressed, 2);
  EXPECT_EQ(counts.created, 1);
}

// True when a pixel row of `image` from `top` to before `bottom` holds a
// dark pixel (text).
bool darkBetween(const QImage& image, int top, int bottom) {
  for (int y = top; y < bottom && y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (qGray(image.pixel(x, y)) < 128) return true;
    }
  }
  return false;
}

// An end line too wide for the 400-pixel status line is drawn on two rows,
// broken after its "；", rather than cut at the right edge; the label's text
// stays the caption as given, and a short caption is one row again.
TEST_F(MainWindowTest, AnEndLineTooWideForOneRowIsDrawnOnTwo) {
  window.show();
  const char* end =
      "完成：10000 页已保存，1000 页跳过，3000 页失败；图片 1151000 张已保存，2000 张为空，243000 张失败";
  controls.setStatusCaption(encodeFromUtf16(decodeToUtf16(end, kCodePageUtf8), kCodePageGbk));
  QLabel* label = window.statusLabel();
  EXPECT_EQ(label->text(), QString::fromUtf8(end));
  ASSERT_GT(label->fontMetrics().horizontalAdvance(label->text()), label->contentsRect().width());
  // Two rows fill the label's height; one row sits in its middle half.
  const int quarter = label->height() / 4;
  QImage drawn = label->grab().toImage();
  EXPECT_TRUE(darkBetween(drawn, 0, quarter));
  EXPECT_TRUE(darkBetween(drawn, 3 * quarter, label->height()));
  controls.setStatusCaption("\xBE\xCD\xD0\xF7");  // "就绪"
  drawn = label->grab().toImage();
  EXPECT_TRUE(darkBetween(drawn, quarter, 3 * quarter));
  EXPECT_FALSE(darkBetween(drawn, 0, quarter));
  EXPECT_FALSE(darkBetween(drawn, 3 * quarter, label->height()));
}

TEST_F(MainWindowTest, TimerTicksEvery100MillisecondsUntilTheWindowCloses) {
  auto* timer = window.findChild<QTimer*>(QStringLiteral("时钟1"));
  ASSERT_NE(timer, nullptr);
  EXPECT_EQ(timer->interval(), 100);
  EXPECT_FALSE(timer->isSingleShot());
  EXPECT_TRUE(timer->isActive());  // from creation, before the window shows
  window.show();
  EXPECT_TRUE(pumpUntil([&] { return counts.ticks >= 3; }));
  window.close();
  EXPECT_FALSE(timer->isActive());
}

// With the program's own wiring: every tick copies every slot's progress
// into its bar, so a bar moved by anything else falls back to its slot's
// value (0 for a slot that never had a worker).
TEST(MainWindowEngineTest, EveryTickRewritesAllTwentyBarsFromTheSlots) {
  guiApplication();
  WindowControls controls;
  JobOutcome outcome;
  Engine engine(controls, &outcome);
  MainWindow window(engineHandlers(engine, outcome, controls), controls);
  window.show();
  for (int k = 1; k <= 20; ++k) controls.setBarPosition(k, 40 + k);
  EXPECT_EQ(window.bar(20)->value(), 60);
  EXPECT_TRUE(pumpUntil([&] {
    for (int k = 1; k <= 20; ++k) {
      if (window.bar(k)->value() != 0) return false;
    }
    return true;
  }));
  // And again with no job running: the rewriting never stops.
  controls.setBarPosition(7, 99);
  EXPECT_TRUE(pumpUntil([&] { return window.bar(7)->value() == 0; }));
}

// The Windows build's icon resource is the picture this window draws; after
// a change to the drawing, write it again with write_window_icon.
TEST(WindowIconTest, WindowsIconResourceShowsTheSamePicture) {
  guiApplication();
  const QImage drawn =
      makeWindowIcon().pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
  const QImage resource =
      QImage(QStringLiteral(VARNELO_SOURCE_DIR "/src/gui/win32/varnelo.ico"), "ICO")
          .convertToFormat(QImage::Format_ARGB32);
  ASSERT_EQ(resource.size(), QSize(16, 16));
  EXPECT_EQ(resource, drawn);
}

}  // namespace
}  // namespace varnelo::gui
