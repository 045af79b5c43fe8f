// The window program started as a user starts it, with job options on its
// command line: the job the options ask for, the same messages as
// varnelo-cli's for a bad command line.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "app/engine.h"
#include "gui/qt/main_window.h"
#include "gui/qt/window_controls.h"
#include "gui/qt/window_program.h"
#include "gui_support.h"
#include "support/resolve_site.h"
#include "support/scripted_server.h"
#include "support/temp_dir.h"

namespace varnelo::gui {
namespace {

namespace fs = std::filesystem;
using testing::pumpUntil;

// Maps each file name in `folder` to its contents, leaving out index.html so that only the saved
// pictures are compared. A folder that is missing or is not a directory gives an empty map, so a
// test can expect nothing saved without the folder having to exist.
std::map<std::string, std::string> picturesIn(const fs::path& folder) {
  std::map<std::string, std::string> files;
  if (!fs::is_directory(folder)) return files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name != "index.html") files[name] = testing::readFile(entry.path());
  }
  return files;
}

// Pastes `list` into the program's box, presses its start button and handles
// events until the job has ended.
void runJob(const WindowProgram& program, const std::string& list) {
  program.controls->replaceAddressBox(list);
  // Marks the box's document as modified after the replace, so the box counts as edited, as it
  // would after a user's typing.
  program.window->addressBox()->document()->setModified(true);
  program.window->startButton()->click();
  std::atomic<bool> idle{false};
  // waitUntilIdle blocks, so it runs on its own thread while this thread handles events. The
  // workers' control operations run on the GUI thread, so waiting here instead would hang the job.
  std::thread waiter([&] {
    program.engine->waitUntilIdle();
    idle = true;
  });
  // The bounded pump reports a job that runs past 60 seconds. The second pump then keeps handling
  // events for up to an hour, so that join does not block on a job that still needs the GUI
  // thread.
  EXPECT_TRUE(pumpUntil([&] { return idle.load(); }, std::chrono::seconds(60))) << "the job did not end";
  pumpUntil([&] { return idle.load(); }, std::chrono::hours(1));
  waiter.join();
}

TEST(WindowProgram, ResolveOnTheCommandLineFetchesTheResolvedAddresses) {
  testing::ApplicationReady ready;
  // Each pass gets its own temporary current directory and site, so pictures saved in one pass
  // cannot show up in the other.
  for (const bool resolve : {false, true}) {
    SCOPED_TRACE(resolve ? "varnelo --resolve" : "varnelo");
    testing::TempDir directory;
    testing::ScopedCurrentDir inDirectory{directory.path()};
    testing::ResolveSite site;
    const WindowProgram program =
        startWindowProgram(resolve ? std::vector<std::string>{"--resolve"} : std::vector<std::string>{});
    // A start that shows its window gives exitCode -1, as the next assert expects of a window to
    // use.
    ASSERT_EQ(program.exitCode, -1);
    ASSERT_NE(program.window, nullptr);
    EXPECT_TRUE(program.window->isVisible());
    runJob(program, site.pageUrl());
    // The relative path is read from the temporary current directory, where the job writes its
    // data tree.
    EXPECT_EQ(picturesIn("data/pic/Resolve"), testing::ResolveSite::expectedPictures(resolve));
    program.window->close();
  }
}

TEST(WindowProgram, DashCAndTheOtherJobOptions) {
  testing::ApplicationReady ready;
  testing::TempDir directory;
  testing::ScopedCurrentDir inDirectory{directory.path()};
  testing::ResolveSite site;
  const WindowProgram program = startWindowProgram(
      {"-C", "work", "--types", "gif", "--resolve", "--retries", "1", "--per-host", "2", "--skip-done"});
  ASSERT_EQ(program.exitCode, -1);
  runJob(program, site.pageUrl());
  EXPECT_EQ(picturesIn(directory.path() / "work/data/pic/Resolve"),
            (std::map<std::string, std::string>{{"1.gif", "picture /forum/up.gif"}}));
  // The data tree goes only under the -C directory, never into the current one.
  EXPECT_FALSE(fs::exists(directory.path() / "data"));
  program.window->close();
}

// The built program, run as a user runs it, for what it says and its exit
// status.
struct ProgramRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Runs the built window program with up to 60 seconds to finish. On a timeout it kills the process
// and returns the default run: exitCode -1 with empty output.
ProgramRun runProgram(const QStringList& args) {
  QProcess process;
  process.start(QStringLiteral(VARNELO_WINDOW_PATH), args);
  ProgramRun run;
  if (!process.waitForFinished(60000)) {
    process.kill();
    process.waitForFinished();
    return run;
  }
  // A crash is not a normal exit, so it gives -1, which never matches the 2 or 0 the tests expect.
  run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  run.out = process.readAllStandardOutput().toStdString();
  run.err = process.readAllStandardError().toStdString();
  return run;
}

TEST(WindowProgram, ABadCommandLineIsToldAsVarneloCliTellsIt) {
  testing::TempDir directory;
  const struct {
    QStringList args;
    std::string message;
  } cases[] = {
      {{"--retries", "x"}, "varnelo: --retries wants a whole number from 0 to 10, not 'x'\n"},
      {{"--types", ".png"}, "varnelo: --types '.png': write extensions without dots ('png', not '.png')\n"},
      {{"--types"}, "varnelo: option '--types' needs a value\n"},
      {{"--per-host", "--resolve"}, "varnelo: option '--per-host' needs a value before '--resolve'\n"},
      {{"--reslove"}, "varnelo: unknown option '--reslove'; did you mean '--resolve'?\n"},
      {{"--failed", "f.txt"}, "varnelo: option '--failed' is varnelo-cli's only\n"},
      {{"list.txt"}, "varnelo: unexpected argument 'list.txt': the window takes options only"},
      {{"-C", QString::fromStdString((directory.path() / "file").string())}, "varnelo: cannot create directory"},
  };
  // The file is written before the cases run, so the -C case points at a regular file where no
  // directory can be created.
  std::ofstream(directory.path() / "file") << "not a directory";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    const ProgramRun run = runProgram(c.args);
    EXPECT_EQ(run.exitCode, 2);
    // Qt may say something of its own first (XDG_RUNTIME_DIR).
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    // The -C case is checked for its own message only, without the "Try 'varnelo --help'." line
    // that the usage errors add.
    if (c.args[0] != "-C") {
      EXPECT_NE(run.err.find("Try 'varnelo --help'.\n"), std::string::npos) << run.err;
    }
    // Usage errors write nothing to standard output.
    EXPECT_EQ(run.out, "");
  }
  const ProgramRun help = runProgram({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.out.rfind("Usage: varnelo [OPTION]...\n", 0), 0u) << help.out;
  EXPECT_NE(help.out.find("  --resolve "), std::string::npos);
  EXPECT_NE(help.out.find("  --per-host N "), std::string::npos);
  // "/?" must print exactly the same help text as "--help".
  EXPECT_EQ(runProgram({"/?"}).out, help.out);
}

// A user who starts the window by a double click reaches the job options
// through varnelo.ini in its place; the status line says which file is in
// effect, and what was wrong with the cookie file.
TEST(WindowProgram, TheSettingsFileInItsPlaceAndTheStatusLineNamesIt) {
  testing::ApplicationReady ready;
  testing::TempDir directory;
  testing::ScopedCurrentDir inDirectory{directory.path()};
  testing::ResolveSite site;
  // The settings file sits at XDG_CONFIG_HOME/varnelo/varnelo.ini, with XDG_CONFIG_HOME pointed at
  // the temporary config folder below.
  const fs::path settings = directory.path() / "config" / "varnelo" / "varnelo.ini";
  fs::create_directories(settings.parent_path());
  std::ofstream(settings) << "# mine\nresolve=1\ncookies=cookies.txt\n";
  std::ofstream(directory.path() / "cookies.txt") << "127.0.0.1\tFALSE\t/\tFALSE\t0\ta\t1\nnot a cookie\n";
  const char* before = std::getenv("XDG_CONFIG_HOME");
  // The variable is restored right after both programs start, so later tests see the environment
  // as it was. Both programs start while it points here, so only --no-config keeps the second from
  // reading the file.
  const std::string saved = before ? before : "";
  ::setenv("XDG_CONFIG_HOME", (directory.path() / "config").c_str(), 1);
  const WindowProgram program = startWindowProgram({});
  const WindowProgram none = startWindowProgram({"--no-config"});
  if (before) ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1); else ::unsetenv("XDG_CONFIG_HOME");
  ASSERT_EQ(program.exitCode, -1);
  ASSERT_EQ(none.exitCode, -1);
  EXPECT_EQ(program.window->statusLabel()->text().toStdString(),
            "Settings: " + settings.string() +
                "  cookie file 'cookies.txt': 1 malformed lines skipped, the first at line 2");
  // rfind at position 0 is 0 only for a prefix, so this checks that the status line does not start
  // with "Settings".
  EXPECT_NE(none.window->statusLabel()->text().toStdString().rfind("Settings", 0), 0u);
  none.window->close();
  runJob(program, site.pageUrl());
  EXPECT_EQ(picturesIn("data/pic/Resolve"), testing::ResolveSite::expectedPictures(true));
  program.window->close();

  // A bad value in a settings file is reported with the file name and line number, in the same
  // words as on the command line, and the exit status is 2.
  std::ofstream(directory.path() / "bad.ini") << "retries=11\n";
  const ProgramRun bad = runProgram({"--config", "bad.ini"});
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_NE(bad.err.find("varnelo: bad.ini:1: --retries wants a whole number from 0 to 10, not '11'"),
            std::string::npos)
      << bad.err;
}

// The Cookie line of `request`; empty when it sends none.
std::string cookieLineOf(const testing::RecordedRequest& request) {
  // Prepending CR LF lets a Cookie header on the block's first line be found by the same
  // "\r\nCookie: " search as any later one.
  const std::string block = "\r\n" + request.headerBlock;
  const std::size_t at = block.find("\r\nCookie: ");
  if (at == std::string::npos) return std::string();
  // The 10 skips the length of "\r\nCookie: ".
  const std::size_t start = at + 10;
  // When no CR LF follows, find gives npos, and substr then takes the rest of the block.
  return block.substr(start, block.find("\r\n", start) - start);
}

// Each job starts from the cookie file: what the answers of one job set
// goes to that job's later requests, never into the next job.
TEST(WindowProgram, EachJobStartsFromTheCookieFile) {
  testing::ApplicationReady ready;
  testing::TempDir directory;
  testing::ScopedCurrentDir inDirectory{directory.path()};
  // /first.html sets a cookie and links /p.jpg. Every other target gets a picture-free page.
  testing::ScriptedServer site([](const testing::RecordedRequest& request) {
    if (request.target == "/first.html")
      return testing::ScriptedResponse::status(200, "OK", "<title>First</title><img src=\"/p.jpg\">",
                                               {"Set-Cookie: learned=1; Path=/"});
    if (request.target == "/p.jpg") return testing::ScriptedResponse::ok("picture", "image/jpeg");
    return testing::ScriptedResponse::ok("<title>Second</title>");
  });
  std::ofstream(directory.path() / "cookies.txt") << "127.0.0.1\tFALSE\t/\tFALSE\t0\tfile\t1\n";
  const WindowProgram program = startWindowProgram({"--no-config", "--resolve", "--cookies", "cookies.txt"});
  ASSERT_EQ(program.exitCode, -1);
  runJob(program, site.baseUrl() + "/first.html");
  runJob(program, site.baseUrl() + "/second.html");
  program.window->close();
  std::map<std::string, std::string> sent;
  // Requests are keyed by target, so a target fetched twice keeps only its last Cookie line.
  for (const testing::RecordedRequest& request : site.requests()) sent[request.target] = cookieLineOf(request);
  // "learned=1" reaches /p.jpg within the first job, but the second job starts again from the
  // file's cookie alone.
  const std::map<std::string, std::string> expected{
      {"/first.html", "file=1"}, {"/p.jpg", "file=1; learned=1"}, {"/second.html", "file=1"}};
  EXPECT_EQ(sent, expected);
}

}  // namespace
}  // namespace varnelo::gui
