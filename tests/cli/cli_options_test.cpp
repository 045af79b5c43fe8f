// varnelo-cli's options end to end: the built binary in a temporary
// directory against a local site that can fail for a while and recover.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>

#include "cli/run_cli.h"
#include "support/scripted_server.h"
#include "support/temp_dir.h"

namespace varnelo::cli {
namespace {

namespace fs = std::filesystem;
using varnelo::testing::readFile;
using varnelo::testing::RecordedRequest;
using varnelo::testing::ScriptedResponse;
using varnelo::testing::ScriptedServer;
using varnelo::testing::TempDir;
using testing::runCli;
using testing::summaryFigures;

// 中文 in UTF-8 and as the server sees it on the wire (either spelling).
const std::string kChineseUtf8 = "\xE4\xB8\xAD\xE6\x96\x87";

void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A site whose flaky paths answer 503 (or, for /gone.html, 404) a set number
// of times, or until it recovers, and count every request.
class FlakySite {
 public:
  FlakySite()
      : state_(std::make_shared<State>()),
        server_([state = state_](const RecordedRequest& request) { return answer(*state, request); }) {}

  std::string url(const std::string& path) const { return server_.baseUrl() + path; }
  // `path` fails this many more times (-1: until recover()).
  void failFor(const std::string& path, int times) {
    std::lock_guard<std::mutex> guard(state_->mutex);
    state_->failuresLeft[path] = times;
  }
  void recover() {
    std::lock_guard<std::mutex> guard(state_->mutex);
    state_->failuresLeft.clear();
  }
  int requestsFor(const std::string& path) const {
    int count = 0;
    for (const RecordedRequest& request : server_.requests()) count += request.target == path;
    return count;
  }

 private:
  struct State {
    std::mutex mutex;
    std::map<std::string, int> failuresLeft;
  };

  static ScriptedResponse answer(State& state, const RecordedRequest& request) {
    std::string target = request.target;
    if (target == "/%E4%B8%AD%E6%96%87.html" || target == "/%D6%D0%CE%C4.html" ||
        target == "/\xD6\xD0\xCE\xC4.html")
      target = "/" + kChineseUtf8 + ".html";
    {
      std::lock_guard<std::mutex> guard(state.mutex);
      auto found = state.failuresLeft.find(target);
      if (found != state.failuresLeft.end() && found->second != 0) {
        if (found->second > 0) --found->second;
        if (target == "/gone.html") return ScriptedResponse::status(404, "Not Found", "gone");
        return ScriptedResponse::status(503, "Service Unavailable", "busy");
      }
    }
    const std::string base = "http://" + hostOf(request);
    auto img = [&](const std::string& path) { return "<img src=\"" + base + path + "\">"; };
    if (target == "/modern.html")
      return ScriptedResponse::ok("<title>Modern</title>" + img("/a.png") + img("/b.webp") + img("/c.png") +
                                  img("/d.jpg"));
    if (target == "/flaky.html") return ScriptedResponse::ok("<title>Flaky</title>" + img("/f.jpg"));
    if (target == "/holes.html") return ScriptedResponse::ok("<title>Holes</title>" + img("/h.jpg") + img("/f.jpg"));
    if (target == "/plain.html") return ScriptedResponse::ok("<title>Plain</title>");
    if (target == "/gone.html") return ScriptedResponse::ok("<title>Back</title>");
    if (target == "/" + kChineseUtf8 + ".html") return ScriptedResponse::ok("<title>Chinese</title>");
    if (target.size() > 4 && target.rfind("/", 0) == 0 && target.find('.') != std::string::npos)
      return ScriptedResponse::ok("picture " + target, "image/png");
    return ScriptedResponse::status(404, "Not Found", "Not Found");
  }

  static std::string hostOf(const RecordedRequest& request) {
    const std::string& h = request.headerBlock;
    auto at = h.find("Host: ");
    if (at == std::string::npos) at = h.find("host: ");
    if (at == std::string::npos) return "";
    at += 6;
    return h.substr(at, h.find("\r\n", at) - at);
  }

  std::shared_ptr<State> state_;
  ScriptedServer server_;
};

class CliOptions : public ::testing::Test {
 protected:
  // Retries wait 1 ms, 2 ms, 4 ms, ... instead of seconds.
  void SetUp() override { ::setenv("VARNELO_RETRY_BASE_MS", "1", 1); }
  void TearDown() override { ::unsetenv("VARNELO_RETRY_BASE_MS"); }

  FlakySite site;
  TempDir dir;
  fs::path at(const std::string& relative) const { return dir.path() / fs::u8path(relative); }
};

TEST_F(CliOptions, TypesWalksTheListedExtensionsEachNumberedFromOne) {
  const struct {
    std::vector<std::string> args;
    std::map<std::string, bool> files;  // below data/, exists or not
  } cases[] = {
      {{"--types", "png,WEBP"},
       {{"pic/Modern/1.png", true}, {"pic/Modern/2.png", true}, {"pic/Modern/1.webp", true},
        {"pic/Modern/1.jpg", false}}},
      {{"--types=webp"}, {{"pic/Modern/1.webp", true}, {"pic/Modern/1.png", false}, {"pic/Modern/1.jpg", false}}},
      {{}, {{"pic/Modern/1.jpg", true}, {"pic/Modern/1.png", false}, {"pic/Modern/1.webp", false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    TempDir job;
    const auto run = runCli(job.path(), c.args, site.url("/modern.html") + "\n");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (const auto& [file, exists] : c.files) EXPECT_EQ(fs::exists(job.path() / "data" / file), exists) << file;
  }
}

// A page and its picture fail twice with 503, then answer.
TEST_F(CliOptions, RetriesBringInWhatFailedForAMoment) {
  const struct {
    std::vector<std::string> args;
    int pageRequests;
    bool saved;
    std::string figures;
    int exitCode;
  } cases[] = {
      {{}, 1, false,
       "pages: 0 saved (0 with pictures, 0 without), 0 skipped, 1 failed; "
       "pictures: 0 saved, 0 empty, 0 failed; 0 bytes (0 B)", 1},
      {{"--retries", "1"}, 2, false,
       "pages: 0 saved (0 with pictures, 0 without), 0 skipped, 1 failed; "
       "pictures: 0 saved, 0 empty, 0 failed; 0 bytes (0 B)", 1},
      {{"--retries", "2"}, 3, true,
       "pages: 1 saved (1 with pictures, 0 without), 0 skipped, 0 failed; "
       "pictures: 1 saved, 0 empty, 0 failed; 14 bytes (14 B)", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    FlakySite flaky;
    flaky.failFor("/flaky.html", 2);
    flaky.failFor("/f.jpg", 2);
    TempDir job;
    const auto run = runCli(job.path(), c.args, flaky.url("/flaky.html") + "\n");
    ASSERT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_EQ(summaryFigures(run.out), c.figures);
    EXPECT_EQ(flaky.requestsFor("/flaky.html"), c.pageRequests);
    EXPECT_EQ(readFile(job.path() / "data/pic/Flaky/1.jpg"), c.saved ? "picture /f.jpg" : "");
  }
}

TEST_F(CliOptions, A404IsNeverRetried) {
  site.failFor("/gone.html", -1);
  const auto run = runCli(dir.path(), {"--retries", "5"}, site.url("/gone.html") + "\n" + site.url("/none.html"));
  ASSERT_EQ(run.exitCode, 1) << run.err;
  EXPECT_EQ(site.requestsFor("/gone.html"), 1);
  EXPECT_EQ(site.requestsFor("/none.html"), 1);
}

// The failed list holds, in list order and in UTF-8, the pages that failed
// and the pages that lost a picture; not a skipped page. Once the site has
// recovered, running that list brings in all of them.
TEST_F(CliOptions, TheFailedListRunsExactlyTheFailedPagesAgain) {
  site.failFor("/gone.html", -1);
  site.failFor("/h.jpg", -1);
  site.failFor("/" + kChineseUtf8 + ".html", -1);
  fs::create_directories(at("data/no_pic/Plain"));  // skipped by the check box
  writeFile(at("list.txt"), site.url("/plain.html") + "\n" + site.url("/holes.html") + "\n" +
                                site.url("/flaky.html") + "\n" + site.url("/" + kChineseUtf8 + ".html") + "\n" +
                                site.url("/gone.html") + "\n");

  const auto first = runCli(dir.path(), {"--failed", "failed.txt", "list.txt"});
  ASSERT_EQ(first.exitCode, 1) << first.err;
  EXPECT_EQ(summaryFigures(first.out),
            "pages: 2 saved (2 with pictures, 0 without), 1 skipped, 2 failed; "
            "pictures: 2 saved, 0 empty, 1 failed; 28 bytes (28 B)");
  EXPECT_EQ(readFile(at("failed.txt")), site.url("/holes.html") + "\n" + site.url("/" + kChineseUtf8 + ".html") +
                                            "\n" + site.url("/gone.html") + "\n");

  site.recover();
  // The failed list may be rewritten by the run that reads it.
  const auto again = runCli(dir.path(), {"--failed", "failed.txt", "failed.txt"});
  ASSERT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(summaryFigures(again.out),
            "pages: 3 saved (1 with pictures, 2 without), 0 skipped, 0 failed; "
            "pictures: 2 saved, 0 empty, 0 failed; 28 bytes (28 B)");
  EXPECT_EQ(readFile(at("failed.txt")), "");
  EXPECT_TRUE(fs::exists(at("failed.txt")));
  EXPECT_EQ(readFile(at("data/pic/Holes/1.jpg")), "picture /h.jpg");
  EXPECT_TRUE(fs::exists(at("data/no_pic/Chinese/index.html")));
  EXPECT_TRUE(fs::exists(at("data/no_pic/Back/index.html")));
  EXPECT_EQ(site.requestsFor("/plain.html"), 1);
  EXPECT_EQ(site.requestsFor("/flaky.html"), 1);
}

// --skip-done skips exactly the pages that the record of finished pages
// names, and fetches again a page whose folder exists but which lost a
// picture; in a tree from before the record it goes by the folders, and
// keeps those pages as done once the record exists.
TEST_F(CliOptions, SkipDoneSkipsThePagesTheRecordNames) {
  site.failFor("/h.jpg", 1);  // Holes loses a picture the first time
  const std::string list = site.url("/holes.html") + "\n" + site.url("/plain.html") + "\n";
  ASSERT_EQ(runCli(dir.path(), {}, list).exitCode, 1);
  ASSERT_TRUE(fs::is_directory(at("data/pic/Holes")));
  ASSERT_TRUE(fs::is_directory(at("data/no_pic/Plain")));
  EXPECT_EQ(readFile(at("data/.varnelo-done")), site.url("/plain.html") + "\n");
  const struct {
    std::vector<std::string> args;
    int pagesSkipped;
    int holesFetched;
  } cases[] = {
      {{"--skip-done"}, 1, 1},             // Plain, by the record; Holes once more, whole now
      {{"--skip-done", "--no-skip"}, 2, 0},
      {{}, 2, 1},                          // the check box: both saved whole before, known once fetched
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const int before = site.requestsFor("/holes.html");
    const auto run = runCli(dir.path(), c.args, list);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(summaryFigures(run.out).find(", " + std::to_string(c.pagesSkipped) + " skipped"), std::string::npos)
        << run.out;
    EXPECT_EQ(site.requestsFor("/holes.html") - before, c.holesFetched);
  }
  EXPECT_EQ(readFile(at("data/pic/Holes/1.jpg")), "picture /h.jpg");

  // A tree saved before the record was kept: the folders tell.
  TempDir old;
  ASSERT_EQ(runCli(old.path(), {}, list).exitCode, 0);
  fs::remove(old.path() / "data/.varnelo-done");
  const int before = site.requestsFor("/plain.html");
  const auto byFolder = runCli(old.path(), {"--skip-done"}, list + site.url("/flaky.html") + "\n");
  ASSERT_EQ(byFolder.exitCode, 0) << byFolder.err;
  EXPECT_NE(summaryFigures(byFolder.out).find(", 2 skipped"), std::string::npos) << byFolder.out;
  EXPECT_EQ(site.requestsFor("/plain.html") - before, 1) << "fetched to learn its name";
  EXPECT_TRUE(fs::exists(old.path() / "data/pic/Flaky/1.jpg"));
  // Now the record names all three; a folder no longer counts.
  fs::remove_all(old.path() / "data/pic/Flaky");
  const int plainBefore = site.requestsFor("/plain.html");
  const auto byRecord = runCli(old.path(), {"--skip-done"}, list + site.url("/flaky.html") + "\n");
  ASSERT_EQ(byRecord.exitCode, 0) << byRecord.err;
  EXPECT_NE(summaryFigures(byRecord.out).find(", 3 skipped"), std::string::npos) << byRecord.out;
  EXPECT_EQ(site.requestsFor("/plain.html"), plainBefore) << "skipped before it is fetched";
  EXPECT_FALSE(fs::exists(old.path() / "data/pic/Flaky"));
}

// -C works in the directory (made when missing); relative files are taken
// relative to it, as make -C takes its makefile, wherever -C stands.
TEST_F(CliOptions, DashCWorksInTheDirectory) {
  fs::create_directories(at("work"));
  writeFile(at("work/list.txt"), site.url("/plain.html") + "\n" + site.url("/gone.html") + "\n");
  site.failFor("/gone.html", -1);
  const auto run = runCli(dir.path(), {"list.txt", "--failed", "failed.txt", "-C", "work"});
  ASSERT_EQ(run.exitCode, 1) << run.err;  // gone.html
  EXPECT_TRUE(fs::exists(at("work/data/no_pic/Plain/index.html")));
  EXPECT_EQ(readFile(at("work/failed.txt")), site.url("/gone.html") + "\n");
  EXPECT_FALSE(fs::exists(at("data")));

  const auto made = runCli(dir.path(), {"-C", "new/deeper", "-C", "..", "-"}, site.url("/plain.html"));
  ASSERT_EQ(made.exitCode, 0) << made.err;
  EXPECT_TRUE(fs::is_directory(at("new/deeper")));
  EXPECT_TRUE(fs::exists(at("new/data/no_pic/Plain/index.html")));
}

TEST(CliOptionErrors, BadValuesExitTwoWithAClearMessageAndTouchNothing) {
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--types", "png,,gif", "list.txt"}, "varnelo-cli: --types 'png,,gif' has an empty extension"},
      {{"--types", ".png", "list.txt"}, "write extensions without dots"},
      {{"--types", "png,PNG", "list.txt"}, "names 'png' twice"},
      {{"--retries", "11", "list.txt"}, "varnelo-cli: --retries wants a whole number from 0 to 10, not '11'"},
      {{"--retries", "list.txt"}, "option '--retries' needs a value before 'list.txt'"},
      {{"--failed"}, "option '--failed' needs a value"},
      {{"--failed", "no/such/dir/failed.txt", "list.txt"}, "cannot write failed list 'no/such/dir/failed.txt'"},
      {{"-C", "list.txt", "list.txt"}, "cannot create directory 'list.txt'"},
      {{"-C"}, "option '-C' needs a value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    TempDir job;
    writeFile(job.path() / "list.txt", "http://127.0.0.1:1/a.html\n");
    const auto run = runCli(job.path(), c.args);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(fs::exists(job.path() / "data"));
  }
}

}  // namespace
}  // namespace varnelo::cli
