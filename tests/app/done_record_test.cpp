// The record of finished pages and the line appends it is made of.
#include "app/done_record.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/output_files.h"
#include "support/temp_dir.h"

namespace varnelo {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::ScopedCurrentDir;
using testing::TempDir;
using PageOutcome = JobObserver::PageOutcome;
using PictureOutcome = JobObserver::PictureOutcome;

void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST(DoneRecordLines, WholeLinesOnlyAndNoCr) {
  const struct {
    std::string content;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"http://h/a\n", {"http://h/a"}},
      {"http://h/a\nhttp://h/b", {"http://h/a"}},  // a torn last line
      {"http://h/a\r\n\nhttp://h/b\n", {"http://h/a", "http://h/b"}},
      {"http://h/a", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(doneRecordLines(c.content), c.lines) << c.content;
}

TEST(AppendLine, CutsATornLastLineAndWritesWholeLines) {
  TempDir dir;
  const std::string path = (dir.path() / "record").string();
  EXPECT_EQ(platform::appendLine(path, "http://h/a"), 0);
  EXPECT_EQ(readFile(path), "http://h/a\n");
  writeFile(path, "http://h/a\nhttp://h/b-cut sh");
  EXPECT_EQ(platform::appendLine(path, "http://h/c"), 0);
  EXPECT_EQ(readFile(path), "http://h/a\nhttp://h/c\n");
  writeFile(path, "torn");
  EXPECT_EQ(platform::appendLine(path, "http://h/d"), 0);
  EXPECT_EQ(readFile(path), "http://h/d\n");
  EXPECT_EQ(platform::createFileIfMissing(path), 0);
  EXPECT_EQ(readFile(path), "http://h/d\n") << "an existing file is left as it is";
  EXPECT_NE(platform::appendLine((dir.path() / "no/such/dir").string(), "x"), 0);
}

TEST(AppendLine, LinesFromManyThreadsNeverMix) {
  TempDir dir;
  const std::string path = (dir.path() / "record").string();
  std::vector<std::thread> writers;
  for (int t = 0; t < 20; ++t) {
    writers.emplace_back([&path, t] {
      for (int i = 0; i < 50; ++i) {
        platform::appendLine(path, "http://h/" + std::to_string(t) + "/" + std::string(200, 'x') + std::to_string(i));
      }
    });
  }
  for (auto& w : writers) w.join();
  std::set<std::string> lines;
  std::istringstream in(readFile(path));
  for (std::string line; std::getline(in, line);) lines.insert(line);
  EXPECT_EQ(lines.size(), 1000u);
  for (int t = 0; t < 20; ++t)
    for (int i = 0; i < 50; ++i)
      EXPECT_EQ(lines.count("http://h/" + std::to_string(t) + "/" + std::string(200, 'x') + std::to_string(i)), 1u);
}

// A page goes into the record when it was saved and none of its pictures
// was lost; an empty picture does not count against it.
TEST(DoneRecord, RecordsThePagesThatEndedWell) {
  TempDir dir;
  ScopedCurrentDir here(dir.path());
  DoneRecord record;
  record.beginJob(false);
  EXPECT_TRUE(fs::exists(dir.path() / "data/.varnelo-done")) << "made at the start of the job";
  EXPECT_EQ(readFile(dir.path() / "data/.varnelo-done"), "");
  record.pictureDone(1, "p", PictureOutcome::saved, 3, "");
  record.pictureDone(1, "p", PictureOutcome::empty, 0, "");
  record.pageDone(1, "http://h/saved", PageOutcome::savedWithPictures, "");
  record.pictureDone(2, "p", PictureOutcome::unanswered, 0, "time-out");
  record.pictureDone(3, "p", PictureOutcome::failed, 0, "404 Not Found");
  record.pageDone(2, "http://h/lost-one", PageOutcome::savedWithPictures, "");
  record.pageDone(3, "http://h/lost-two", PageOutcome::savedWithPictures, "");
  record.pageDone(2, "http://h/\xD6\xD0", PageOutcome::savedWithoutPictures, "");  // the flag went with its page
  record.pageDone(4, "http://h/failed", PageOutcome::failed, "404 Not Found");
  record.pageDone(5, "http://h/skipped", PageOutcome::skipped, "");
  EXPECT_EQ(readFile(dir.path() / "data/.varnelo-done"), "http://h/saved\nhttp://h/\xE4\xB8\xAD\n");
  // Without --skip-done the record is never read.
  EXPECT_FALSE(record.names("http://h/saved"));
  EXPECT_FALSE(record.judgesByFolder());

  DoneRecord next;
  next.beginJob(true);
  EXPECT_TRUE(next.names("http://h/saved"));
  EXPECT_TRUE(next.names("http://h/\xD6\xD0"));
  EXPECT_FALSE(next.names("http://h/lost-one"));
  EXPECT_FALSE(next.judgesByFolder());
  next.pageDone(1, "http://h/skipped", PageOutcome::skipped, "");
  next.pageDone(1, "http://h/lost-one", PageOutcome::savedWithPictures, "");
  EXPECT_TRUE(next.names("http://h/lost-one")) << "a page that ends well in this job counts at once";
  EXPECT_EQ(readFile(dir.path() / "data/.varnelo-done"),
            "http://h/saved\nhttp://h/\xE4\xB8\xAD\nhttp://h/lost-one\n");
}

// In a tree from before the record, --skip-done goes by the folders, and a
// page skipped by them is recorded so that it stays done.
TEST(DoneRecord, WithoutARecordTheFoldersJudgeAndTheSkippedPagesAreRecorded) {
  TempDir dir;
  ScopedCurrentDir here(dir.path());
  fs::create_directories(dir.path() / "data/pic/Old");
  DoneRecord record;
  record.beginJob(true);
  EXPECT_TRUE(record.judgesByFolder());
  record.pageDone(1, "http://h/old", PageOutcome::skipped, "");
  EXPECT_EQ(readFile(dir.path() / "data/.varnelo-done"), "http://h/old\n");
  record.beginJob(true);
  EXPECT_FALSE(record.judgesByFolder()) << "the record exists now";
  EXPECT_TRUE(record.names("http://h/old"));
}

// Without a record every saved folder counts; once there is one, a page it
// does not name (one that lost a picture, or whose job was stopped) is not
// taken as saved, whether or not the job skips by the record.
TEST(DoneRecord, ARecordTellsWhichSavedFoldersAreWhole) {
  TempDir dir;
  ScopedCurrentDir here(dir.path());
  DoneRecord record;
  record.beginJob(false);
  EXPECT_TRUE(record.vouchesFor("http://h/a")) << "no record before this job";
  record.pageDone(1, "http://h/a", PageOutcome::savedWithoutPictures, "");
  record.pictureDone(2, "http://h/b/1.jpg", PictureOutcome::failed, 0, "404 Not Found");
  record.pageDone(2, "http://h/b", PageOutcome::savedWithPictures, "");
  for (bool skipDone : {false, true}) {
    record.beginJob(skipDone);
    EXPECT_TRUE(record.vouchesFor("http://h/a")) << skipDone;
    EXPECT_FALSE(record.vouchesFor("http://h/b")) << skipDone;
  }
}

}  // namespace
}  // namespace varnelo
