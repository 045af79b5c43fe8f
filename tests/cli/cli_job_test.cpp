// varnelo-cli end to end: the built binary in a temporary directory against a
// local site.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "cli/run_cli.h"
#include "support/scripted_server.h"
#include "support/temp_dir.h"

namespace varnelo::cli {
namespace {

namespace fs = std::filesystem;
using varnelo::testing::ScriptedResponse;
using varnelo::testing::ScriptedServer;
using varnelo::testing::TempDir;
using varnelo::testing::readFile;
using testing::finishCli;
using testing::runCli;
using testing::runCliOnTerminal;
using testing::startCli;
using testing::summaryFigures;
using varnelo::testing::RecordedRequest;

// 中文 in UTF-8 and in code page 936; the Chinese page's title 中文页 in 936.
const std::string kChineseUtf8 = "\xE4\xB8\xAD\xE6\x96\x87";
const std::string kChineseGbk = "\xD6\xD0\xCE\xC4";
const std::string kChineseTitleGbk = "\xD6\xD0\xCE\xC4\xD2\xB3";
const std::string kChineseTitleUtf8 = "\xE4\xB8\xAD\xE6\x96\x87\xE9\xA1\xB5";

// "127.0.0.1:PORT" from the request's Host line.
std::string hostOf(const varnelo::testing::RecordedRequest& request) {
  const std::string& h = request.headerBlock;
  auto at = h.find("Host: ");
  if (at == std::string::npos) at = h.find("host: ");
  if (at == std::string::npos) return "";
  at += 6;
  return h.substr(at, h.find("\r\n", at) - at);
}

// The test site: a page with three pictures and an empty one, a page
// without pictures, a GBK page at an address written in Chinese, a slow page.
ScriptedResponse serveSite(const varnelo::testing::RecordedRequest& request) {
  const std::string base = "http://" + hostOf(request);
  const std::string& target = request.target;
  if (target == "/a.html") {
    return ScriptedResponse::ok("<html><head><title>Alpha</title></head><body>\n<img src=\"" + base +
                                "/img/1.jpg\"><img src=\"" + base + "/img/2.jpg\">\n<img src=\"" +
                                base + "/img/empty.jpg\"><img src=\"" + base +
                                "/img/3.gif\"></body></html>");
  }
  if (target == "/b.html") return ScriptedResponse::ok("<title>Beta</title>no pictures here");
  if (target == "/d.html") {
    return ScriptedResponse::ok("<title>Delta</title><img src=\"" + base + "/img/1.jpg\"><img src=\"" +
                                base + "/img/none.jpg\">");
  }
  if (target == "/gone.html") {
    return ScriptedResponse::status(404, "Not Found", "<title>Gone</title><img src=\"" + base + "/img/1.jpg\">");
  }
  if (target == "/cut.html") {
    const std::string whole = "<title>Cut</title><img src=\"" + base + "/img/1.jpg\">" + std::string(2000, 'x');
    ScriptedResponse cut;
    cut.raw = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(whole.size()) + "\r\n\r\n" +
              whole.substr(0, whole.size() / 2);
    cut.closeAfter = true;
    return cut;
  }
  // However the euro sign after "?p=" is spelled on the wire; "价格 9€" as
  // the title, in code page 936.
  if (target.rfind("/euro.html?p=", 0) == 0) {
    return ScriptedResponse::ok("<title>\xBC\xDB\xB8\xF1 9\x80</title>", "text/html; charset=gbk");
  }
  if (target == "/slow.html") {
    ScriptedResponse slow = ScriptedResponse::ok("<title>Slow</title>nothing");
    slow.delayBeforeMs = 600;
    return slow;
  }
  // However the request layer spells the Chinese path on the wire.
  const std::string percentGbk = "%D6%D0%CE%C4";
  const std::string percentUtf8 = "%E4%B8%AD%E6%96%87";
  for (const std::string& spelled : {kChineseGbk, kChineseUtf8, percentGbk, percentUtf8}) {
    if (target == "/" + spelled + ".html") {
      return ScriptedResponse::ok("<html><head><title>" + kChineseTitleGbk + "</title></head></html>",
                                  "text/html; charset=gbk");
    }
  }
  if (target.rfind("/gone/", 0) == 0) return ScriptedResponse::status(404, "Not Found", "gone");
  if (target == "/big.html") return ScriptedResponse::ok("<title>Big</title><img src=\"" + base + "/img/big.jpg\">");
  if (target == "/img/big.jpg") {
    // 64 KiB of a 1 MiB picture, then silence for a while, then the end
    // of the connection: the picture is cut short.
    ScriptedResponse big;
    big.raw = "HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: 1048576\r\n\r\n" +
              std::string(64 * 1024, 'b');
    big.stallAfterMs = 3000;
    big.closeAfter = true;
    return big;
  }
  if (target == "/img/1.jpg") return ScriptedResponse::ok(std::string(1000, 'j'), "image/jpeg");
  if (target == "/img/2.jpg") return ScriptedResponse::ok(std::string(2000, 'k'), "image/jpeg");
  if (target == "/img/3.gif") return ScriptedResponse::ok(std::string(3000, 'g'), "image/gif");
  if (target == "/img/empty.jpg") return ScriptedResponse::ok("", "image/jpeg");
  return ScriptedResponse::status(404, "Not Found", "Not Found");
}

// Size of the file at `path`, -1 when there is none.
long long sizeOf(const fs::path& path) {
  std::error_code error;
  const auto size = fs::file_size(path, error);
  return error ? -1 : static_cast<long long>(size);
}

void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

class CliJob : public ::testing::Test {
 protected:
  ScriptedServer server{serveSite};
  TempDir dir;
  std::string page(const std::string& path) const { return server.baseUrl() + path; }
  fs::path at(const std::string& relative) const { return dir.path() / fs::u8path(relative); }
};

TEST_F(CliJob, CleansTheListLikeAPasteAndCountsWhatTheWorkersDid) {
  // Blank lines, LF, CR LF and lone CR breaks, a leading and a trailing
  // break, and an address written in Chinese; the last page cannot be fetched.
  const std::string list = "\r\n" + page("/a.html") + "\r\n\r\n" + page("/b.html") + "\n\n" +
                           page("/" + kChineseUtf8 + ".html") + "\rhttp://127.0.0.1:1/down.html\n";
  writeFile(at("list.txt"), list);

  const auto run = runCli(dir.path(), {"list.txt"});

  ASSERT_EQ(run.exitCode, 1) << run.err;  // the page that could not be fetched
  EXPECT_EQ(readFile(at("data/url.txt")), page("/a.html") + "\r\n" + page("/b.html") + "\r\n" +
                                              page("/" + kChineseGbk + ".html") +
                                              "\r\nhttp://127.0.0.1:1/down.html");
  EXPECT_EQ(summaryFigures(run.out),
            "pages: 3 saved (1 with pictures, 2 without), 0 skipped, 1 failed; "
            "pictures: 3 saved, 1 empty, 0 failed; 6000 bytes (5.86 KiB)");
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;

  EXPECT_EQ(sizeOf(at("data/pic/Alpha/1.jpg")), 1000);
  EXPECT_EQ(sizeOf(at("data/pic/Alpha/2.jpg")), 2000);
  EXPECT_EQ(sizeOf(at("data/pic/Alpha/3.jpg")), -1);
  EXPECT_EQ(sizeOf(at("data/pic/Alpha/1.gif")), 3000);
  EXPECT_TRUE(fs::exists(at("data/no_pic/Beta/index.html")));
  EXPECT_TRUE(fs::exists(at("data/no_pic/" + kChineseTitleUtf8 + "/index.html")));

  // Standard error is a file here: nothing that redraws.
  EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find('\r'), std::string::npos) << run.err;
}

// Error answers and a page cut short leave nothing and count as failed; a
// title and an address that end in the euro sign (one byte, 0x80, in code
// page 936) keep the byte after them.
TEST_F(CliJob, ErrorAnswersAndPagesCutShortAreNotSaved) {
  const std::string list = page("/gone.html") + "\n" + page("/cut.html") + "\n" + page("/d.html") + "\n" +
                           page("/euro.html?p=\xE2\x82\xAC") + "\n" + page("/b.html") + "\n";
  writeFile(at("list.txt"), list);

  const auto run = runCli(dir.path(), {"list.txt"});

  ASSERT_EQ(run.exitCode, 1) << run.err;
  EXPECT_EQ(summaryFigures(run.out),
            "pages: 3 saved (1 with pictures, 2 without), 0 skipped, 2 failed; "
            "pictures: 1 saved, 0 empty, 1 failed; 1000 bytes (1000 B)");
  EXPECT_FALSE(fs::exists(at("data/pic/Gone")));
  EXPECT_FALSE(fs::exists(at("data/no_pic/Gone")));
  EXPECT_FALSE(fs::exists(at("data/pic/Cut")));
  EXPECT_FALSE(fs::exists(at("data/no_pic/Cut")));
  EXPECT_EQ(sizeOf(at("data/pic/Delta/1.jpg")), 1000);
  EXPECT_EQ(sizeOf(at("data/pic/Delta/2.jpg")), -1) << "a 404 picture leaves a gap";
  EXPECT_TRUE(fs::exists(at("data/no_pic/\xE4\xBB\xB7\xE6\xA0\xBC 9\xE2\x82\xAC/index.html")));
  EXPECT_TRUE(fs::exists(at("data/no_pic/Beta/index.html")));
}

TEST_F(CliJob, ReadsTheListFromStandardInput) {
  const std::string list = page("/a.html") + "\n" + page("/b.html") + "\n";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"-"}, {"--no-skip"}, {"--no-skip", "-"}, {"--", "-"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    TempDir job;
    const auto run = runCli(job.path(), args, list);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(summaryFigures(run.out),
              "pages: 2 saved (1 with pictures, 1 without), 0 skipped, 0 failed; "
              "pictures: 3 saved, 1 empty, 0 failed; 6000 bytes (5.86 KiB)");
    EXPECT_EQ(readFile(job.path() / "data/url.txt"), page("/a.html") + "\r\n" + page("/b.html"));
  }
}

TEST_F(CliJob, SkipsPagesWhoseFolderExistsUnlessNoSkip) {
  const struct {
    std::vector<std::string> args;
    std::string figures;
    bool alphaSaved;
  } cases[] = {
      {{"list.txt"},
       "pages: 1 saved (0 with pictures, 1 without), 1 skipped, 0 failed; "
       "pictures: 0 saved, 0 empty, 0 failed; 0 bytes (0 B)",
       false},
      {{"--no-skip", "list.txt"},
       "pages: 2 saved (1 with pictures, 1 without), 0 skipped, 0 failed; "
       "pictures: 3 saved, 1 empty, 0 failed; 6000 bytes (5.86 KiB)",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    TempDir job;
    // ./data/pic/Alpha, from an earlier job, makes the page named Alpha
    // count as done already; ./data/Beta means nothing.
    fs::create_directories(job.path() / "data/pic/Alpha");
    fs::create_directories(job.path() / "data/Beta");
    writeFile(job.path() / "list.txt", page("/a.html") + "\n" + page("/b.html"));
    const auto run = runCli(job.path(), c.args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(summaryFigures(run.out), c.figures);
    EXPECT_EQ(fs::exists(job.path() / "data/pic/Alpha/index.html"), c.alphaSaved);
    EXPECT_TRUE(fs::exists(job.path() / "data/no_pic/Beta/index.html"));
  }
}

TEST_F(CliJob, ShowsALiveDisplayOnATerminal) {
  writeFile(at("list.txt"), page("/slow.html") + "\n" + page("/a.html"));
  const auto run = runCliOnTerminal(dir.path(), {"list.txt"}, 72);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.err.find("\x1b[?25l"), std::string::npos);  // cursor hidden while drawing
  EXPECT_NE(run.err.find("\x1b[4F"), std::string::npos);    // frames redrawn in place
  EXPECT_NE(run.err.rfind("\x1b[?25h"), std::string::npos);  // and shown again at the end
  // The last frame stands: the twenty bars, "就绪" and the final counts.
  const std::string lastFrame = run.err.substr(run.err.rfind("\x1b[4F"));
  EXPECT_NE(lastFrame.find("\xE7\xBA\xBF\xE7\xA8\x8B\xE6\xB1\xA0"), std::string::npos);
  EXPECT_NE(lastFrame.find("\xE5\xB0\xB1\xE7\xBB\xAA"), std::string::npos) << lastFrame;
  EXPECT_NE(lastFrame.find("pages: 2 saved, 0 skipped, 0 failed; pictures: 3 saved, 1 empty"), std::string::npos)
      << lastFrame;
  // The summary still goes to standard output alone.
  EXPECT_EQ(summaryFigures(run.out),
            "pages: 2 saved (1 with pictures, 1 without), 0 skipped, 0 failed; "
            "pictures: 3 saved, 1 empty, 0 failed; 6000 bytes (5.86 KiB)");
}

// Exit status 0 only when every page and picture ended well; an empty
// picture (no address, an empty answer) is no failure. Each failure is told
// on standard error with its reason.
TEST_F(CliJob, ExitStatusAndReasonsTellWhatFailed) {
  const struct {
    std::string path;
    int exitCode;
    std::string told;  // on standard error, before the reason
  } cases[] = {
      {"/a.html", 0, ""},  // three pictures saved, one empty
      {"/b.html", 0, ""},
      {"/d.html", 1, "failed picture " + page("/img/none.jpg") + " (page " + page("/d.html") + "): "},
      {"/gone.html", 1, "failed page " + page("/gone.html") + ": "},
      {"/cut.html", 1, "failed page " + page("/cut.html") + ": "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    TempDir job;
    const auto run = runCli(job.path(), {}, page(c.path) + "\n");
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    if (c.told.empty()) {
      EXPECT_EQ(run.err.find("failed "), std::string::npos) << run.err;
      continue;
    }
    const auto at = run.err.find(c.told);
    ASSERT_NE(at, std::string::npos) << run.err;
    const std::string line = run.err.substr(at, run.err.find('\n', at) - at);
    EXPECT_GT(line.size(), c.told.size()) << "a reason follows: " << line;
  }
  // Skipped pages are no failure either.
  TempDir job;
  fs::create_directories(job.path() / "data/no_pic/Beta");
  const auto skipped = runCli(job.path(), {}, page("/b.html"));
  EXPECT_EQ(skipped.exitCode, 0) << skipped.err;
  EXPECT_NE(summaryFigures(skipped.out).find("1 skipped"), std::string::npos) << skipped.out;
}

// On a terminal the last few failures stand below the live display, and
// every one is listed whole at the end.
TEST_F(CliJob, ALiveDisplayShowsTheLastFailuresBelowIt) {
  writeFile(at("list.txt"), page("/gone.html") + "\n" + page("/d.html") + "\n" + page("/slow.html"));
  const auto run = runCliOnTerminal(dir.path(), {"list.txt"}, 200);
  EXPECT_EQ(run.exitCode, 1) << run.err;
  const std::string lastFrame = run.err.substr(run.err.rfind("\x1b[6F"));
  EXPECT_NE(lastFrame.find("\x1b[2Kfailed page " + page("/gone.html") + ": "), std::string::npos) << lastFrame;
  EXPECT_NE(lastFrame.find("\x1b[2Kfailed picture " + page("/img/none.jpg") + " (page " + page("/d.html") + "): "),
            std::string::npos)
      << lastFrame;
  // Drawn as lines of the frame, never written on their own.
  auto count = [&](const std::string& what) {
    std::size_t n = 0;
    for (auto at = run.err.find(what); at != std::string::npos; at = run.err.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("failed page"), count("\x1b[2Kfailed page") + 1);
  // Then, below the last frame, the whole list.
  const std::string list = lastFrame.substr(lastFrame.find("\x1b[?25h"));
  // (The terminal writes each line break as CR LF.)
  EXPECT_NE(list.find("Failed (2):\r\n"), std::string::npos) << list;
  EXPECT_NE(list.find("\n  failed page " + page("/gone.html") + ": "), std::string::npos) << list;
  EXPECT_NE(list.find("\n  failed picture " + page("/img/none.jpg") + " (page " + page("/d.html") + "): "),
            std::string::npos)
      << list;
}

// At 80 columns every failure keeps its reason, the twelve failures of a job
// are all told at its end, and a large picture's bytes count up while it
// streams.
TEST_F(CliJob, AnEightyColumnTerminalKeepsEveryReason) {
  const auto gone = [&](int i) { return page("/gone/" + std::to_string(i) + "/" + std::string(40, 'x') + ".html"); };
  std::string list = page("/big.html") + "\n";
  for (int i = 0; i < 12; ++i) list += gone(i) + "\n";
  writeFile(at("list.txt"), list);
  const auto run = runCliOnTerminal(dir.path(), {"list.txt"}, 80);
  EXPECT_EQ(run.exitCode, 1) << run.err;
  std::size_t framed = 0;
  const std::string mark = "\x1b[2Kfailed page";
  for (auto at = run.err.find(mark); at != std::string::npos; at = run.err.find(mark, at + 1)) {
    // The terminal writes each line break as CR LF.
    const std::string line = run.err.substr(at + 4, run.err.find("\r\n", at) - at - 4);
    EXPECT_LE(line.size(), 79u) << line;
    EXPECT_NE(line.find("..."), std::string::npos) << line;
    EXPECT_TRUE(line.ends_with(": 404 Not Found")) << line;
    ++framed;
  }
  EXPECT_GT(framed, 0u);
  const std::string end = run.err.substr(run.err.rfind("\x1b[?25h"));
  EXPECT_NE(end.find("Failed (13):\r\n"), std::string::npos) << end;
  for (int i = 0; i < 12; ++i) EXPECT_NE(end.find("  failed page " + gone(i) + ": 404 Not Found\r\n"), std::string::npos) << i;
  EXPECT_NE(end.find("  failed picture " + page("/img/big.jpg") + " (page " + page("/big.html") + "): body cut short"),
            std::string::npos)
      << end;
  // While the picture stalled after its first 64 KiB, they were counted,
  // though no picture was saved.
  EXPECT_NE(run.err.find("pictures: 0 saved, 0 empty, 0 failed\r\n\x1b[2Kreceived 64.0 KiB, "), std::string::npos)
      << run.err;
}

// --failed writes through a symbolic link to its target, and to a FIFO or
// the process's own standard output as a stream, replacing none of them.
TEST_F(CliJob, TheFailedListGoesThroughLinksAndIntoStreams) {
  const std::string list = "http://127.0.0.1:1/x.html\n" + page("/b.html") + "\nhttp://127.0.0.1:1/y.html\n";
  const std::string failed = "http://127.0.0.1:1/x.html\nhttp://127.0.0.1:1/y.html\n";
  writeFile(at("list.txt"), list);

  // A link to an existing file, a link to a file not there yet, a link to a link.
  fs::create_directories(at("lists"));
  writeFile(at("lists/old.txt"), "before\n");
  fs::create_symlink("lists/old.txt", at("to-old"));
  fs::create_symlink("lists/new.txt", at("to-new"));
  fs::create_symlink("to-old", at("to-to-old"));
  for (const char* link : {"to-old", "to-new", "to-to-old"}) {
    SCOPED_TRACE(link);
    const auto run = runCli(dir.path(), {"--failed", link, "list.txt"});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_TRUE(fs::is_symlink(at(link)));
  }
  EXPECT_EQ(readFile(at("lists/old.txt")), failed);
  EXPECT_EQ(readFile(at("lists/new.txt")), failed);

  // A FIFO, read by another process as the job writes it.
  ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0600), 0);
  std::string fromFifo;
  std::thread reader([&] { fromFifo = readFile(at("fifo")); });
  const auto toFifo = runCli(dir.path(), {"--failed", "fifo", "list.txt"});
  reader.join();
  EXPECT_EQ(toFifo.exitCode, 1) << toFifo.err;
  EXPECT_EQ(fromFifo, failed);
  struct stat info {};
  ASSERT_EQ(::lstat(at("fifo").c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));

  // Standard output, which is a regular file here: the list follows the
  // summary line in it.
  const auto toStdout = runCli(dir.path(), {"--failed", "/dev/stdout", "list.txt"});
  EXPECT_EQ(toStdout.exitCode, 1) << toStdout.err;
  EXPECT_EQ(toStdout.out.substr(toStdout.out.find('\n') + 1), failed) << toStdout.out;
  // Beta was saved by the first of these runs: the check box skips it now.
  EXPECT_EQ(summaryFigures(toStdout.out),
            "pages: 0 saved (0 with pictures, 0 without), 1 skipped, 2 failed; "
            "pictures: 0 saved, 0 empty, 0 failed; 0 bytes (0 B)");
}

// A site whose held addresses answer only once released (or after a minute,
// so that nothing can hang on them).
class HeldSite {
 public:
  HeldSite()
      : state_(std::make_shared<State>()),
        server_([state = state_](const RecordedRequest& request) { return answer(*state, request); }) {}
  ~HeldSite() { release(); }

  std::string url(const std::string& path) const { return server_.baseUrl() + path; }
  void hold(const std::string& path) {
    std::lock_guard<std::mutex> guard(state_->mutex);
    state_->held.insert(path);
  }
  void release() {
    std::lock_guard<std::mutex> guard(state_->mutex);
    state_->released = true;
    state_->changed.notify_all();
  }
  // Waits until `count` held requests wait for their answer; false when
  // that does not come within a minute.
  bool waitForHeld(int count) {
    std::unique_lock<std::mutex> lock(state_->mutex);
    return state_->changed.wait_for(lock, std::chrono::minutes(1), [&] { return state_->waiting >= count; });
  }
  int requestsFor(const std::string& path) const {
    int count = 0;
    for (const RecordedRequest& request : server_.requests()) count += request.target == path;
    return count;
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    std::set<std::string> held;
    bool released = false;
    int waiting = 0;
  };

  static ScriptedResponse answer(State& state, const RecordedRequest& request) {
    {
      std::unique_lock<std::mutex> lock(state.mutex);
      if (!state.released && state.held.count(request.target) != 0) {
        ++state.waiting;
        state.changed.notify_all();
        state.changed.wait_for(lock, std::chrono::minutes(1), [&] { return state.released; });
        --state.waiting;
      }
    }
    const std::string base = "http://" + hostOf(request);
    auto img = [&](const std::string& path) { return "<img src=\"" + base + path + "\">"; };
    const std::string& target = request.target;
    // One mention without an address before it: an empty picture.
    if (target == "/a.html") return ScriptedResponse::ok("<title>Alpha</title>" + img("/img/a1.jpg") + " logo.jpg" + img("/img/a2.gif"));
    if (target == "/p.html")
      return ScriptedResponse::ok("<title>Partial</title>" + img("/img/p1.jpg") + img("/img/p2.jpg") + img("/img/p3.jpg"));
    if (target == "/z.html") return ScriptedResponse::ok("<title>Zulu</title>" + img("/img/z1.jpg"));
    if (target.rfind("/h", 0) == 0 && target.size() > 6 && target.substr(target.size() - 5) == ".html")
      return ScriptedResponse::ok("<title>Page " + target.substr(2, target.size() - 7) + "</title>nothing");
    if (target.rfind("/img/", 0) == 0) return ScriptedResponse::ok("picture " + target, "image/jpeg");
    return ScriptedResponse::status(404, "Not Found", "Not Found");
  }

  std::shared_ptr<State> state_;
  ScriptedServer server_;
};

// Everything below `root`/data but the job log, the record of finished
// pages as its sorted lines (pages are recorded in the order they happen to
// end).
std::map<std::string, std::string> dataTree(const fs::path& root) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : fs::recursive_directory_iterator(root / "data")) {
    const std::string path = fs::relative(entry.path(), root).generic_string();
    if (entry.is_directory()) {
      tree[path + "/"] = "";
      continue;
    }
    if (entry.path().filename() == "varnelo-log.txt") continue;  // times differ
    std::string content = readFile(entry.path());
    if (entry.path().filename() == ".varnelo-done") {
      std::vector<std::string> lines;
      std::istringstream in(content);
      for (std::string line; std::getline(in, line);) lines.push_back(line);
      std::sort(lines.begin(), lines.end());
      content.clear();
      for (const std::string& line : lines) content += line + "\n";
    }
    tree[path] = content;
  }
  return tree;
}

// Ctrl-C in the middle of a job: the summary line is still printed, marked
// as interrupted, the exit status is 130, the --failed file (here the very
// list being run) lists everything not done, in list order, nothing
// half-written is left; and the job run again with --skip-done gives
// exactly the tree of a job that was never interrupted.
TEST(CliInterrupt, AnInterruptedJobResumesToTheUninterruptedTree) {
  HeldSite site;
  // Alpha ends; Partial gets its first picture and waits for its second;
  // nineteen pages wait for their answer, so that with Partial they hold
  // all twenty slots, and the last two lines are never handed out.
  std::vector<std::string> pages = {"/a.html", "/p.html"};
  site.hold("/img/p2.jpg");
  for (int i = 1; i <= 19; ++i) {
    pages.push_back("/h" + std::to_string(i) + ".html");
    site.hold(pages.back());
  }
  pages.push_back("/z.html");
  pages.push_back("/h99.html");
  std::string list;
  for (const std::string& p : pages) list += site.url(p) + "\n";
  std::string unfinished;
  for (std::size_t i = 1; i < pages.size(); ++i) unfinished += site.url(pages[i]) + "\n";

  TempDir stopped;
  writeFile(stopped.path() / "list.txt", list);
  writeFile(stopped.path() / "original.txt", list);
  const auto started = startCli(stopped.path(), {"--failed", "list.txt", "list.txt"});
  ASSERT_TRUE(site.waitForHeld(20));
  EXPECT_EQ(readFile(stopped.path() / "list.txt"), list) << "untouched while the job runs";
  ASSERT_EQ(::kill(started.pid, SIGINT), 0);
  const auto run = finishCli(started);

  EXPECT_EQ(run.exitCode, 130) << run.err;
  ASSERT_GE(run.out.size(), 15u);
  // Partial's index.html is written: it counts as saved, and as running
  // with the nineteen pages that wait for their answer.
  EXPECT_NE(run.out.find("; 1 not fetchable (--resolve, or resolve=1 in varnelo.ini, fetches them); 20 pages still running; interrupted\n"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(summaryFigures(run.out),
            "pages: 2 saved (2 with pictures, 0 without), 0 skipped, 0 failed; "
            "pictures: 3 saved, 0 empty, 0 failed; 57 bytes (57 B)");
  EXPECT_EQ(readFile(stopped.path() / "list.txt"), unfinished);
  EXPECT_EQ(readFile(stopped.path() / "data/.varnelo-done"), site.url("/a.html") + "\n");
  EXPECT_EQ(readFile(stopped.path() / "data/pic/Partial/1.jpg"), "picture /img/p1.jpg");
  EXPECT_FALSE(fs::exists(stopped.path() / "data/pic/Partial/2.jpg"));
  for (const auto& entry : fs::recursive_directory_iterator(stopped.path() / "data")) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == ".varnelo-done" || name[0] != '.') << "left behind: " << entry.path();
  }

  site.release();
  const auto resumed = runCli(stopped.path(), {"--skip-done", "original.txt"});
  EXPECT_EQ(resumed.exitCode, 0) << resumed.err;
  EXPECT_NE(summaryFigures(resumed.out).find(", 1 skipped, 0 failed"), std::string::npos) << resumed.out;
  EXPECT_EQ(site.requestsFor("/a.html"), 1) << "a page the record names is not fetched again";
  EXPECT_EQ(site.requestsFor("/img/a1.jpg"), 1);

  TempDir whole;
  writeFile(whole.path() / "original.txt", list);
  const auto uninterrupted = runCli(whole.path(), {"original.txt"});
  ASSERT_EQ(uninterrupted.exitCode, 0) << uninterrupted.err;
  const auto resumedTree = dataTree(stopped.path());
  EXPECT_EQ(resumedTree, dataTree(whole.path()));
  EXPECT_EQ(resumedTree.count("data/pic/Partial/3.jpg"), 1u);
  EXPECT_EQ(resumedTree.at("data/.varnelo-done").size(), list.size());
}

// SIGTERM, and SIGHUP (the terminal closed), as Ctrl-C, each with its own
// status; a --failed file that did not exist gets the pages not done.
TEST(CliInterrupt, TerminationAndInterruptEachEndWithTheirStatus) {
  const struct {
    int signalNumber;
    int exitCode;
  } cases[] = {{SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 129}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.signalNumber);
    HeldSite site;
    site.hold("/h1.html");
    TempDir job;
    const auto started =
        startCli(job.path(), {"--failed", "failed.txt"}, site.url("/a.html") + "\n" + site.url("/h1.html") + "\n");
    ASSERT_TRUE(site.waitForHeld(1));
    // Alpha has ended when its record line is there (it is written as it ends).
    for (int i = 0; i < 600 && readFile(job.path() / "data/.varnelo-done").empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_EQ(::kill(started.pid, c.signalNumber), 0);
    const auto run = finishCli(started);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_NE(run.out.find("; interrupted\n"), std::string::npos) << run.out;
    EXPECT_EQ(readFile(job.path() / "failed.txt"), site.url("/h1.html") + "\n");
  }
}

}  // namespace
}  // namespace varnelo::cli
