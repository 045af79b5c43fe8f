// How varnelo-cli ends: exit codes, messages and the summary line, for runs
// that need no server (unreachable addresses fail without one).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "cli/run_cli.h"
#include "support/scripted_server.h"
#include "support/temp_dir.h"
#include "text/code_page.h"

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
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    TempDir job;
    writeFile(job.path() / "list.txt", "http://127.0.0.1:1/a.html\n");
    fs::create_directories(job.path() / "folder");
    const auto run = runCli(job.path(), c.args);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("varnelo-cli: " + c.messagePart), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(fs::exists(job.path() / "data"));
  }
}

// `units` as UTF-16 bytes with a byte order mark, little- or big-endian.
std::string utf16WithMark(const std::u16string& units, bool bigEndian) {
  std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (const char16_t unit : units) {
    const char low = static_cast<char>(unit & 0xFF), high = static_cast<char>(unit >> 8);
    bytes += bigEndian ? std::string{high, low} : std::string{low, high};
  }
  return bytes;
}

// The same list saved as Notepad saves it: each is read, and url.txt holds
// the same; only the "ANSI" one is told, once.
TEST(CliExit, ListsSavedAsAnsiOrUtf16AreRead) {
  // Two pages nothing answers (refused at once), the second's path 中文
  // then ก, a character code page 936 lacks (the address box holds it as
  // the escapes of its UTF-8 bytes).
  const std::u16string units = u"http://127.0.0.1:1/a\nhttp://127.0.0.1:1/\u4E2D\u6587\u0E01";
  // A system without GB18030 (Wine 8; Windows has it) reads an ANSI list
  // as code page 936 alone, which has no ก.
  const bool gb18030 = decodeToUtf16("\x81\x32\xCE\x39", 54936).size() > 2;
  const std::string thai = gb18030 ? "%E0%B8%81" : "";
  const struct {
    const char* name;
    std::string bytes;
    bool told;
    std::string thai;
  } cases[] = {
      {"utf8", "http://127.0.0.1:1/a\nhttp://127.0.0.1:1/" + kChineseUtf8 + "\xE0\xB8\x81", false, "%E0%B8%81"},
      {"ansi", "http://127.0.0.1:1/a\nhttp://127.0.0.1:1/" + kChineseGbk + (gb18030 ? "\x81\x32\xCE\x39" : ""), true,
       thai},
      {"utf16le", utf16WithMark(units, false), false, "%E0%B8%81"},
      {"utf16be", utf16WithMark(units, true), false, "%E0%B8%81"},
  };
  const std::string note = "varnelo-cli: list file 'list.txt' is not UTF-8 text (line 2): read it as Chinese";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir job;
    writeFile(job.path() / "list.txt", c.bytes);
    const auto run = runCli(job.path(), {"list.txt"});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_EQ(readFile(job.path() / "data/url.txt"), "http://127.0.0.1:1/a\r\nhttp://127.0.0.1:1/" + kChineseGbk + c.thai);
    EXPECT_NE(run.err.find("failed page http://127.0.0.1:1/" + kChineseUtf8 + c.thai + ":"), std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find(note) != std::string::npos, c.told) << run.err;
    EXPECT_EQ(run.err.find(note), run.err.rfind(note));
  }
}

// A ./data that cannot be written stops the job before any request: exit 2
// with the folder and the system's reason, nothing asked of the server.
TEST(CliExit, AnUnwritableDataFolderStopsTheJobBeforeAnyRequest) {
  varnelo::testing::ScriptedServer server([](const varnelo::testing::RecordedRequest&) {
    return varnelo::testing::ScriptedResponse::ok("<title>never</title>");
  });
  const struct {
    const char* file;  // a file where the folder goes
    std::string told;
  } cases[] = {
      {"data", "varnelo-cli: cannot write in ./data: "},
      {"data/pic", "varnelo-cli: cannot write in ./data/pic: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    TempDir job;
    fs::create_directories((job.path() / c.file).parent_path());
    writeFile(job.path() / c.file, "not a folder");
    const auto run = runCli(job.path(), {}, server.baseUrl() + "/page.html\n");
    EXPECT_EQ(run.exitCode, 2) << run.err;
    const auto at = run.err.find(c.told);
    ASSERT_NE(at, std::string::npos) << run.err;
    EXPECT_GT(run.err.find('\n', at), at + c.told.size()) << "the system's reason follows: " << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(server.requests().empty());
  }
#ifndef _WIN32
  if (::geteuid() != 0) {  // root writes everywhere
    TempDir job;
    ASSERT_EQ(::chmod(job.path().c_str(), 0555), 0);
    const auto run = runCli(job.path(), {}, server.baseUrl() + "/page.html\n");
    ::chmod(job.path().c_str(), 0755);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("varnelo-cli: cannot write in ./data: Permission denied\n"), std::string::npos) << run.err;
    EXPECT_TRUE(server.requests().empty());
  }
#endif
}

// A write that fails later names the file and the system's reason, and the
// job log tells the job: its options, the failure with its page's folder, and
// the summary line as its end.
TEST(CliExit, AFailedWriteNamesThePathAndTheLogTellsTheJob) {
  std::string base;
  varnelo::testing::ScriptedServer server([&base](const varnelo::testing::RecordedRequest& request) {
    if (request.target == "/page.html") {
      return varnelo::testing::ScriptedResponse::ok("<title>Alpha</title><img src=\"" + base + "/1.jpg\">");
    }
    return varnelo::testing::ScriptedResponse::ok("jpeg", "image/jpeg");
  });
  base = server.baseUrl();
  TempDir job;
  fs::create_directories(job.path() / "data/pic/Alpha/1.jpg");  // a folder where the picture goes
  const auto run = runCli(job.path(), {"--no-skip"}, base + "/page.html\n");
  EXPECT_EQ(run.exitCode, 1) << run.err;
  const std::string told = "failed picture " + base + "/1.jpg (page " + base +
                           "/page.html): cannot write data/pic/Alpha/1.jpg: ";
  const auto at = run.err.find(told);
  ASSERT_NE(at, std::string::npos) << run.err;
  EXPECT_GT(run.err.find('\n', at), at + told.size()) << "the system's reason follows: " << run.err;

  std::string log = readFile(job.path() / "data/varnelo-log.txt");
#ifdef _WIN32
  ASSERT_EQ(log.rfind("\xEF\xBB\xBF", 0), 0u) << log;
  log.erase(0, 3);
  std::string lf;
  for (std::size_t i = 0; i < log.size(); ++i) {
    if (!(log[i] == '\r' && i + 1 < log.size() && log[i + 1] == '\n')) lf += log[i];
  }
  log = lf;
#endif
  EXPECT_EQ(log.rfind("job started ", 0), 0u) << log;
  EXPECT_NE(log.find("\noptions: check box off, --types jpg,gif, --retries 0, --per-host none, --resolve off, "
                     "--skip-done off\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("\nfailed picture " + base + "/1.jpg (page " + base +
                     "/page.html, folder data/pic/Alpha): cannot write data/pic/Alpha/1.jpg: "),
            std::string::npos)
      << log;
  const std::string summary = run.out.substr(0, run.out.find('\n'));
  EXPECT_NE(log.find(": " + summary + "\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("\njob ended "), log.rfind("\njob ended ")) << "one job, one end";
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
