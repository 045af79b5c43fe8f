// What goes into the --failed file.
#include "cli/failed_pages.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "cli/job_counters.h"

namespace varnelo::cli {
namespace {

using PageOutcome = JobObserver::PageOutcome;
using PictureOutcome = JobObserver::PictureOutcome;

TEST(FailedPages, FailedPagesAndPagesThatLostAPictureButNoSkippedOnes) {
  JobCounters counters;
  FailedPages failed(&counters);
  // Slot 1: a saved page whose second picture got no answer.
  failed.pictureDone(1, "p1", PictureOutcome::saved, 3, "");
  failed.pictureDone(1, "p2", PictureOutcome::unanswered, 0, "");
  failed.pageDone(1, "a", PageOutcome::savedWithPictures, "");
  // Slot 1 again: the flag went with the page before.
  failed.pictureDone(1, "p3", PictureOutcome::empty, 0, "");
  failed.pageDone(1, "b", PageOutcome::savedWithPictures, "");
  failed.pageDone(2, "c", PageOutcome::failed, "");
  failed.pageDone(3, "d", PageOutcome::skipped, "");
  failed.pictureDone(4, "p4", PictureOutcome::failed, 0, "");
  failed.pageDone(4, "e", PageOutcome::savedWithPictures, "");
  failed.pageDone(5, "f", PageOutcome::savedWithoutPictures, "");
  EXPECT_EQ(failed.addresses(), (std::vector<Text>{"a", "c", "e"}));
  EXPECT_EQ(failed.endedWell(), (std::vector<Text>{"b", "d", "f"}));
  // Every report went on to the counters.
  const JobTally t = counters.tally();
  EXPECT_EQ(t.picturesFailed, 2u) << "no answer counts as failed";
  EXPECT_EQ(t.picturesEmpty, 1u);
  EXPECT_EQ(t.pagesSkipped, 1u);
  EXPECT_EQ(t.pagesFailed, 1u);
}

TEST(FailedPages, SlotsReportingAtOnceKeepTheirOwnPictures) {
  FailedPages failed;
  std::vector<std::thread> workers;
  for (int slot = 1; slot <= 20; ++slot) {
    workers.emplace_back([&failed, slot] {
      for (int page = 0; page < 200; ++page) {
        const bool lose = (page + slot) % 3 == 0;
        failed.pictureDone(slot, "x", lose ? PictureOutcome::failed : PictureOutcome::saved, 1, "");
        failed.pageDone(slot, "s" + std::to_string(slot) + "p" + std::to_string(page),
                        PageOutcome::savedWithPictures, "");
      }
    });
  }
  for (auto& w : workers) w.join();
  std::size_t expected = 0;
  for (int slot = 1; slot <= 20; ++slot)
    for (int page = 0; page < 200; ++page) expected += (page + slot) % 3 == 0;
  EXPECT_EQ(failed.addresses().size(), expected);
}

TEST(FailedListText, ListOrderUtf8AndOneLinePerFailure) {
  // "中" in code page 936 and UTF-8.
  const Text gbk = "http://h/\xD6\xD0";
  const std::string utf8 = "http://h/\xE4\xB8\xAD";
  const Text list = "http://h/a\r\n" + gbk + "\r\nhttp://h/b\r\nhttp://h/a\r\nhttp://h/c ";
  const struct {
    const char* what;
    std::vector<Text> failed;
    std::string text;
  } cases[] = {
      {"nothing failed", {}, ""},
      {"list order, not the order of ending", {"http://h/c ", "http://h/b", gbk},
       utf8 + "\nhttp://h/b\nhttp://h/c \n"},
      {"a line listed twice that failed twice", {"http://h/a", "http://h/a"}, "http://h/a\nhttp://h/a\n"},
      {"listed twice, failed once", {"http://h/a"}, "http://h/a\n"},
      {"not in the list: at the end", {"http://h/z", "http://h/b"}, "http://h/b\nhttp://h/z\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failedListText(list, c.failed), c.text) << c.what;
  }
  // A bare CR at the end of the cleaned list is no part of the last address.
  EXPECT_EQ(failedListText("http://h/a\r\nhttp://h/b\r", {"http://h/b"}), "http://h/b\n");
}

// After an interruption the list holds every line not done: failed, still
// running or never handed out, in list order.
TEST(UnfinishedListText, EveryLineThatDidNotEndWellInListOrder) {
  const Text gbk = "http://h/\xD6\xD0";  // 中 in code page 936
  const Text list = "\r\nhttp://h/a\r\n\r\n" + gbk + "\r\nhttp://h/b\r\nhttp://h/a\r\nhttp://h/c";
  const struct {
    const char* what;
    std::vector<Text> endedWell;
    std::string text;
  } cases[] = {
      {"nothing ended", {}, "http://h/a\nhttp://h/\xE4\xB8\xAD\nhttp://h/b\nhttp://h/a\nhttp://h/c\n"},
      {"one of two equal lines ended", {"http://h/a"}, "http://h/\xE4\xB8\xAD\nhttp://h/b\nhttp://h/a\nhttp://h/c\n"},
      {"both ended", {"http://h/a", "http://h/a", gbk}, "http://h/b\nhttp://h/c\n"},
      {"all ended", {"http://h/c", "http://h/b", "http://h/a", gbk, "http://h/a"}, ""},
      {"an address not in the list changes nothing", {"http://h/z", "http://h/b"},
       "http://h/a\nhttp://h/\xE4\xB8\xAD\nhttp://h/a\nhttp://h/c\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(unfinishedListText(list, c.endedWell), c.text) << c.what;
  // As the dispatcher reads it: nothing after a 0x1A byte is handed out.
  EXPECT_EQ(unfinishedListText("http://h/a\r\nhttp://h/b\x1a\r\nhttp://h/c", {}), "http://h/a\nhttp://h/b\n");
}

// Lines pasted with blanks or without a scheme are known by the address
// they stand for, which workers report; the lists give that address.
TEST(FailedListText, PastedLinesAreKnownByTheirAddresses) {
  const Text list = "  www.h.cn/a\t\r\nhttp://h/b\r\n \r\nh.cn:81/c";
  EXPECT_EQ(failedListText(list, {"http://h.cn:81/c", "http://www.h.cn/a"}), "http://www.h.cn/a\nhttp://h.cn:81/c\n");
  EXPECT_EQ(unfinishedListText(list, {"http://www.h.cn/a", "http://h/b"}), "http://h.cn:81/c\n");
}

}  // namespace
}  // namespace varnelo::cli
