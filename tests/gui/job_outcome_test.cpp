// The window's end line: what each report of the workers counts as, and the
// words of the line.
#include <gtest/gtest.h>

#include <string>

#include "app/job_log.h"
#include "gui/job_outcome.h"
#include "text/code_page.h"

namespace varnelo::gui {
namespace {

using PageOutcome = JobObserver::PageOutcome;
using PictureOutcome = JobObserver::PictureOutcome;

TEST(EndLineTest, WordsAndFigures) {
  struct Case {
    OutcomeCounts counts;
    const char* line;
  };
  const Case cases[] = {
      {{}, "完成：0 页已保存，0 页跳过，0 页失败；图片 0 张已保存，0 张失败"},
      {{.pagesSaved = 28, .pagesSkipped = 1, .pagesFailed = 3, .picturesSaved = 1151,
        .picturesFailed = 243},
       "完成：28 页已保存，1 页跳过，3 页失败；图片 1151 张已保存，243 张失败"},
      // Empty pictures are no failures: they have their own words, and only
      // when there are some.
      {{.pagesSaved = 2, .picturesSaved = 40, .picturesEmpty = 5},
       "完成：2 页已保存，0 页跳过，0 页失败；图片 40 张已保存，5 张为空，0 张失败"},
      {{.pagesFailed = 18446744073709551615u},
       "完成：0 页已保存，0 页跳过，18446744073709551615 页失败；图片 0 张已保存，0 张失败"},
      // Mentions that gave no address are neither empty nor failed.
      {{.pagesSaved = 1, .picturesSaved = 2, .picturesNotFetchable = 3},
       "完成：1 页已保存，0 页跳过，0 页失败；图片 2 张已保存，0 张失败，3 处地址无法下载"},
  };
  for (const Case& c : cases) EXPECT_EQ(endLine(c.counts), c.line);
}

// The whole line says where the log is, and how to fetch what was not
// fetchable when --resolve would.
TEST(EndLineTest, TheWholeLineEndsWithTheLog) {
  const std::string log = "；详情见 " + jobLogShownPath();
#ifdef _WIN32
  EXPECT_EQ(jobLogShownPath(), "data\\varnelo-log.txt");
#else
  EXPECT_EQ(jobLogShownPath(), "data/varnelo-log.txt");
#endif
  const OutcomeCounts none{};
  EXPECT_EQ(fullEndLine(none, true), endLine(none) + log);
  const OutcomeCounts some{.picturesNotFetchable = 3};
  EXPECT_EQ(fullEndLine(some, true), endLine(some) + "；用 resolve=1 可下载这些地址" + log);
  EXPECT_EQ(fullEndLine(some, false), endLine(some) + log);
}

TEST(JobOutcomeTest, EachReportCountsWhereTheLineSaysIt) {
  JobOutcome outcome;
  outcome.startCount();
  outcome.pageDone(1, "a", PageOutcome::savedWithPictures, "");
  outcome.pageDone(2, "b", PageOutcome::savedWithoutPictures, "");
  outcome.pageDone(3, "c", PageOutcome::skipped, "");
  outcome.pageDone(4, "d", PageOutcome::failed, "404 Not Found");
  outcome.pictureDone(1, "p", PictureOutcome::saved, 10, "");
  outcome.pictureDone(1, "p", PictureOutcome::empty, 0, "");
  outcome.pictureDone(1, "p", PictureOutcome::unanswered, 0, "no connection (refused)");
  outcome.pictureDone(1, "p", PictureOutcome::failed, 0, "404 Not Found");
  outcome.pictureDone(1, "p", PictureOutcome::notFetchable, 0, "no address");
  // Saved once its index.html is written, and counted once.
  outcome.pageSaved(5, "e", true);
  EXPECT_EQ(outcome.counts().pagesSaved, 3u);
  outcome.pageDone(5, "e", PageOutcome::savedWithPictures, "");
  const OutcomeCounts counts = outcome.counts();
  EXPECT_EQ(counts.pagesSaved, 3u);
  EXPECT_EQ(counts.picturesNotFetchable, 1u);
  EXPECT_EQ(counts.pagesSkipped, 1u);
  EXPECT_EQ(counts.pagesFailed, 1u);
  EXPECT_EQ(counts.picturesSaved, 1u);
  EXPECT_EQ(counts.picturesEmpty, 1u);
  EXPECT_EQ(counts.picturesFailed, 2u);
}

// The caption handed to the status line is in code page 936; the end is
// awaited from a press until the count is finished, and a press counts anew.
TEST(JobOutcomeTest, APressStartsANewCountThatFinishesOnce) {
  JobOutcome outcome;
  EXPECT_FALSE(outcome.awaitingEnd());
  outcome.startCount();
  EXPECT_TRUE(outcome.awaitingEnd());
  outcome.pageDone(1, "a", PageOutcome::failed, "time-out after 30 s");
  const std::string line =
      "完成：0 页已保存，0 页跳过，1 页失败；图片 0 张已保存，0 张失败；详情见 " + jobLogShownPath();
  EXPECT_EQ(outcome.finishCount(), encodeFromUtf16(decodeToUtf16(line, kCodePageUtf8), kCodePageGbk));
  EXPECT_FALSE(outcome.awaitingEnd());

  outcome.startCount();
  EXPECT_EQ(endLine(outcome.counts()), "完成：0 页已保存，0 页跳过，0 页失败；图片 0 张已保存，0 张失败");
}

// A caption that fits stays one row; one that does not is broken after its
// first "；", and only there.
TEST(StatusRowsTest, ACaptionTooWideBreaksAfterItsSemicolon) {
  const std::string end = "完成：28 页已保存，1 页跳过，3 页失败；图片 1151 张已保存，243 张失败";
  const auto fits = [](const std::string&) { return true; };
  const auto tooWide = [](const std::string& row) { return row.size() < 60; };
  EXPECT_EQ(statusRows(end, fits), std::vector<std::string>{end});
  EXPECT_EQ(statusRows(end, tooWide),
            (std::vector<std::string>{"完成：28 页已保存，1 页跳过，3 页失败；",
                                      "图片 1151 张已保存，243 张失败"}));
  const std::string address = "当前：http://127.0.0.1/" + std::string(200, 'a');
  EXPECT_EQ(statusRows(address, tooWide), std::vector<std::string>{address});
  EXPECT_EQ(statusRows("", tooWide), std::vector<std::string>{""});
  // Parts go on a row as long as they fit; a part too wide stands alone.
  const std::string full = end + "；详情见 data/varnelo-log.txt";
  EXPECT_EQ(statusRows(full, tooWide),
            (std::vector<std::string>{"完成：28 页已保存，1 页跳过，3 页失败；",
                                      "图片 1151 张已保存，243 张失败；", "详情见 data/varnelo-log.txt"}));
  const auto wide = [](const std::string& row) { return row.size() < 90; };
  EXPECT_EQ(statusRows(full, wide),
            (std::vector<std::string>{"完成：28 页已保存，1 页跳过，3 页失败；",
                                      "图片 1151 张已保存，243 张失败；详情见 data/varnelo-log.txt"}));
}

// When the job ends, each slot that ran a page tells how its last page went:
// error when it failed, paused when it lost pictures, normal else; slots
// that ran nothing since the press tell nothing.
TEST(JobOutcomeTest, EachSlotEndsInTheStateOfItsLastPage) {
  JobOutcome outcome;
  outcome.startCount();
  outcome.pictureDone(1, "p", PictureOutcome::failed, 0, "404 Not Found");
  outcome.pageDone(1, "a", PageOutcome::savedWithPictures, "");
  outcome.pageDone(2, "b", PageOutcome::failed, "404 Not Found");
  outcome.pictureDone(3, "p", PictureOutcome::empty, 0, "empty answer");
  outcome.pictureDone(3, "p", PictureOutcome::notFetchable, 0, "no address");
  outcome.pageDone(3, "c", PageOutcome::savedWithPictures, "");
  outcome.pageDone(4, "d", PageOutcome::skipped, "");
  // Slot 5 failed first, then saved a page whole: its last page counts.
  outcome.pageDone(5, "e", PageOutcome::failed, "no answer");
  outcome.pageDone(5, "f", PageOutcome::savedWithoutPictures, "");
  auto states = outcome.barStates();
  EXPECT_EQ(states[0], BarState::paused);
  EXPECT_EQ(states[1], BarState::error);
  EXPECT_EQ(states[2], BarState::normal);
  EXPECT_EQ(states[3], BarState::normal);
  EXPECT_EQ(states[4], BarState::normal);
  for (std::size_t i = 5; i < states.size(); ++i) EXPECT_FALSE(states[i].has_value()) << i;
  outcome.startCount();
  states = outcome.barStates();
  for (const auto& state : states) EXPECT_FALSE(state.has_value());
}

}  // namespace
}  // namespace varnelo::gui
