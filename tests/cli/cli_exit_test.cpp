// How varnelo-cli ends: exit codes, messages and the summary line, for runs
// that need no server (unreachable addresses fail without one).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>

#include "cli/run_cli.h"
#include "support/temp_dir.h"

namespace varnelo::cli {
namespace {

namespace fs = std::filesystem;
using testing::runCli;
using testing::summaryFigures;
using varnelo::testing::readFile;
using varnelo::testing::TempDir;

// 中文 in UTF-8 and in code page 936.
const std::string kChineseUtf8 = "\xE4\xB8\xAD\xE6\x96\x87";
const std::string kChineseGbk = "\xD6\xD0\xCE\xC4";

void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

fs::path utf8Path(const std::string& utf8) {
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

TEST(CliExit, UsageErrorsAndUnreadableListsExitTwoAndTouchNothing) {
  const struct {
    std::vector<std::string> args;
    std::string messagePart;
  } cases[] = {
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"-n", "list.txt"}, "unknown option '-n'"},
      {{"list.txt", "other.txt"}, "more than one list file"},
      {{"missing.txt"}, "cannot read list file 'missing.txt': No such file or directory"},
      {{"folder"}, "cannot read list file 'folder': Is a directory"},
      {{"gbk.txt"}, "list file 'gbk.txt' is not UTF-8 text (line 2)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    TempDir job;
    writeFile(job.path() / "list.txt", "http://127.0.0.1:1/a.html\n");
    writeFile(job.path() / "gbk.txt", "http://127.0.0.1:1/a.html\nhttp://127.0.0.1:1/" + kChineseGbk);
    fs::create_directories(job.path() / "folder");
    const auto run = runCli(job.path(), c.args);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("varnelo-cli: " + c.messagePart), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(fs::exists(job.path() / "data"));
  }
}

TEST(CliExit, AnEmptyListIsNotAnError) {
  const char* const zeros =
      "pages: 0 saved (0 with pictures, 0 without), 0 skipped, 0 failed; "
      "pictures: 0 saved, 0 empty, 0 failed; 0 bytes (0 B)";
  for (const std::string& list : {std::string(), std::string("\n\n\n"), std::string("\r\n"),
                                  std::string("\r\r\n\n"), std::string("\xEF\xBB\xBF")}) {
    SCOPED_TRACE(::testing::PrintToString(list));
    for (bool fromStdin : {false, true}) {
      TempDir job;
      writeFile(job.path() / "list.txt", list);
      const auto run = fromStdin ? runCli(job.path(), {}, list) : runCli(job.path(), {"list.txt"});
      EXPECT_EQ(run.exitCode, 0) << run.err;
      EXPECT_EQ(summaryFigures(run.out), zeros);
      EXPECT_TRUE(fs::is_directory(job.path() / "data/pic"));
      EXPECT_TRUE(fs::is_directory(job.path() / "data/no_pic"));
      EXPECT_TRUE(fs::exists(job.path() / "data/url.txt"));
    }
  }
}

TEST(CliExit, HelpAndVersionGoToStandardOutput) {
  TempDir job;
  const auto help = runCli(job.path(), {"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("Usage: varnelo-cli [--no-skip] [FILE|-]"), std::string::npos);
  // The summary line, what "empty" means and the exit statuses are told.
  for (const char* told : {"pages: N saved (N with pictures, N without), N skipped, N failed;",
                           "An empty picture is", "Exit status:", "  1    a page or picture failed", "130"}) {
    EXPECT_NE(help.out.find(told), std::string::npos) << told;
  }
  const auto version = runCli(job.path(), {"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out.rfind("varnelo-cli ", 0), 0u) << version.out;
  EXPECT_FALSE(fs::exists(job.path() / "data"));
}

// A list file named in Chinese reaches the program whole (on Windows through
// the wide command line), and addresses nobody answers count as failed
// pages, each told with its reason, and make the exit status 1.
TEST(CliExit, ReadsAListNamedInChineseAndCountsUnreachablePagesAsFailed) {
  TempDir job;
  writeFile(job.path() / utf8Path(kChineseUtf8 + ".txt"),
            "http://127.0.0.1:1/a.html\nhttp://127.0.0.1:1/" + kChineseUtf8 + ".html\n");
  const auto run = runCli(job.path(), {kChineseUtf8 + ".txt"});
  EXPECT_EQ(run.exitCode, 1) << run.err;
  for (const std::string& page : {std::string("http://127.0.0.1:1/a.html"), "http://127.0.0.1:1/" + kChineseUtf8 + ".html"}) {
    const auto at = run.err.find("failed page " + page + ": ");
    ASSERT_NE(at, std::string::npos) << run.err;
    const std::string reason = run.err.substr(at, run.err.find('\n', at) - at).substr(14 + page.size());
    EXPECT_FALSE(reason.empty()) << run.err;
  }
  EXPECT_EQ(summaryFigures(run.out),
            "pages: 0 saved (0 with pictures, 0 without), 0 skipped, 2 failed; "
            "pictures: 0 saved, 0 empty, 0 failed; 0 bytes (0 B)");
  EXPECT_EQ(readFile(job.path() / "data/url.txt"),
            "http://127.0.0.1:1/a.html\r\nhttp://127.0.0.1:1/" + kChineseGbk + ".html");

  const auto missing = runCli(job.path(), {kChineseUtf8 + "2.txt"});
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_NE(missing.err.find("'" + kChineseUtf8 + "2.txt'"), std::string::npos) << missing.err;
}

// -C with a list that cannot be read says where it looked for it, and the
// folders -C made for a job that did not start are taken away again.
TEST(CliExit, DashCWithAnUnusableListSaysWhereItLookedAndLeavesNoFolder) {
  const struct {
    std::vector<std::string> args;
    std::string told;
    std::string where;  // the end of the full path told, "/" standing for either separator
  } cases[] = {
      {{"-C", "made/deeper", "missing.txt"}, "cannot read list file 'missing.txt' (looked for it at '",
       "made/deeper/missing.txt'): "},
      {{"-C", "kept", "-C", "made", "missing.txt"}, "cannot read list file 'missing.txt' (looked for it at '",
       "kept/made/missing.txt'): "},
      {{"-C", "made", "--failed", "no/such/dir/f.txt", "../list.txt"},
       "cannot write failed list 'no/such/dir/f.txt' (at '", "made/no/such/dir/f.txt'): "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    TempDir job;
    fs::create_directories(job.path() / "kept");
    writeFile(job.path() / "list.txt", "http://127.0.0.1:1/a.html\n");
    const auto run = runCli(job.path(), c.args);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("varnelo-cli: " + c.told), std::string::npos) << run.err;
    std::string err = run.err;
    std::replace(err.begin(), err.end(), '\\', '/');
    EXPECT_NE(err.find(c.where), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(job.path() / "made"));
    EXPECT_FALSE(fs::exists(job.path() / "kept/made"));
    EXPECT_TRUE(fs::is_directory(job.path() / "kept")) << "a folder that was there stays";
    EXPECT_FALSE(fs::exists(job.path() / "data"));
  }
}

// A regular --failed FILE is replaced whole at the end, also when it is the
// list being run.
TEST(CliExit, TheFailedListReplacesARegularFileWhole) {
  TempDir job;
  const std::string list = "http://127.0.0.1:1/a.html\n\nhttp://127.0.0.1:1/b.html";
  writeFile(job.path() / "list.txt", list);
  writeFile(job.path() / "old.txt", "an older list\n");
  for (const char* file : {"old.txt", "list.txt", "new.txt"}) {
    SCOPED_TRACE(file);
    const auto run = runCli(job.path(), {"--failed", file, "list.txt"});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_EQ(readFile(job.path() / file), "http://127.0.0.1:1/a.html\nhttp://127.0.0.1:1/b.html\n");
  }
}

// A directory cannot take the --failed list, however writable: it is
// refused before the job, like any other unusable place, so that no long
// job ends with its list lost.
TEST(CliExit, AFailedListOntoADirectoryIsRefusedBeforeTheJob) {
  TempDir job;
  writeFile(job.path() / "list.txt", "http://127.0.0.1:1/a.html\n");
  fs::create_directories(job.path() / "folder");
  const auto run = runCli(job.path(), {"--failed", "folder", "list.txt"});
  EXPECT_EQ(run.exitCode, 2) << run.err;
  EXPECT_NE(run.err.find("cannot write failed list 'folder'"), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(job.path() / "data"));
}

#ifndef _WIN32
// A --failed file that is there keeps its permissions when the list
// replaces it: a private list stays private.
TEST(CliExit, TheFailedListKeepsThePermissionsOfTheFileItReplaces) {
  TempDir job;
  writeFile(job.path() / "list.txt", "http://127.0.0.1:1/a.html\n");
  writeFile(job.path() / "private.txt", "an older list\n");
  const fs::perms mine = fs::perms::owner_read | fs::perms::owner_write;
  fs::permissions(job.path() / "private.txt", mine);
  const auto run = runCli(job.path(), {"--failed", "private.txt", "list.txt"});
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_EQ(readFile(job.path() / "private.txt"), "http://127.0.0.1:1/a.html\n");
  EXPECT_EQ(fs::status(job.path() / "private.txt").permissions() & fs::perms::all, mine);
}
#endif

#ifdef _WIN32
// A device named as --failed FILE is written to, never replaced: NUL takes
// the list (the POSIX build's FIFO and /dev/stdout are in cli_job_test).
TEST(CliExit, TheFailedListGoesIntoADevice) {
  TempDir job;
  writeFile(job.path() / "list.txt", "http://127.0.0.1:1/a.html\n");
  const auto run = runCli(job.path(), {"--failed", "NUL", "list.txt"});
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_EQ(run.err.find("cannot write failed list"), std::string::npos) << run.err;
}

// A device name is the device, never a file: CON (with or without an
// extension) goes to the console when there is one, and is refused before
// the job when there is none (as here, where the program's output goes to
// pipes); a regular file of that name is never made, which common tools
// could neither open nor delete.
TEST(CliExit, ADeviceNameIsNeverMadeAFile) {
  for (const char* device : {"CON", "con.txt", "Aux"}) {
    SCOPED_TRACE(device);
    TempDir job;
    writeFile(job.path() / "list.txt", "http://127.0.0.1:1/a.html\n");
    const auto run = runCli(job.path(), {"--failed", device, "list.txt"});
    if (run.exitCode == 2) {
      EXPECT_NE(run.err.find(std::string("cannot write failed list '") + device + "'"), std::string::npos) << run.err;
      EXPECT_FALSE(fs::exists(job.path() / "data"));
    } else {
      EXPECT_EQ(run.exitCode, 1) << run.err;
    }
    for (const auto& entry : fs::directory_iterator(job.path())) {
      std::string stem = entry.path().filename().string();
      stem = stem.substr(0, stem.find('.'));
      std::transform(stem.begin(), stem.end(), stem.begin(), [](unsigned char c) { return std::tolower(c); });
      EXPECT_TRUE(stem != "con" && stem != "aux") << "made: " << entry.path().filename().string();
    }
  }
}
#endif

}  // namespace
}  // namespace varnelo::cli
