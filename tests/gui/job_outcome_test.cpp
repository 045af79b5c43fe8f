// The window's end line: what each report of the workers counts as, and the
// words of the line.
#include <gtest/gtest.h>

#include <string>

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
  };
  for (const Case& c : cases) EXPECT_EQ(endLine(c.counts), c.line);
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
  const OutcomeCounts counts = outcome.counts();
  EXPECT_EQ(counts.pagesSaved, 2u);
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
  const std::string line = "完成：0 页已保存，0 页跳过，1 页失败；图片 0 张已保存，0 张失败";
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
}

}  // namespace
}  // namespace varnelo::gui
