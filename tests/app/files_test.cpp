// The file-system stand-ins, on real files in a temporary directory, and the
// reader of the address list's lines.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <chrono>
#include <algorithm>
#include <string>
#include <vector>

#include "app/job_intake.h"
#include "app/page_worker.h"
#include "app/slot_dispatcher.h"
#include "platform/files.h"
#include "support/start_process.h"
#include "support/temp_dir.h"

namespace varnelo {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TempDir;

#ifdef _WIN32
// The tests below that need a second process start this test program again
// with VARNELO_FILES_CHILD set; it then plays its part and ends before any
// test runs. "write PATH": replace PATH with 4 MiB of A, then of B, for
// ever. "hold PATH": hold PATH open as the dispatcher does, say so by
// creating PATH.held, and end after two seconds.
const bool kIsChild = [] {
  wchar_t role[1024] = {};
  if (::GetEnvironmentVariableW(L"VARNELO_FILES_CHILD", role, 1024) == 0) return false;
  const std::wstring command(role);
  const std::string path = fs::path(command.substr(command.find(L' ') + 1)).string();
  if (command.starts_with(L"write ")) {
    const std::string a(4 << 20, 'A');
    const std::string b(4 << 20, 'B');
    for (;;) {
      platform::writeFileWhole(path, b.data(), b.size());
      platform::writeFileWhole(path, a.data(), a.size());
    }
  }
  if (command.starts_with(L"hold ")) {
    platform::SharedFile held(path);
    std::ofstream(path + ".held") << held.isOpen();
    ::Sleep(2000);
  }
  ::ExitProcess(0);
}();

// Starts this program as a child with `role`; its process handle.
HANDLE startChild(const std::wstring& role) {
  wchar_t self[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring commandLine = L"\"" + std::wstring(self) + L"\"";
  ::SetEnvironmentVariableW(L"VARNELO_FILES_CHILD", role.c_str());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // No console at all: Wine would start a console host for the child, which
  // outlives a killed child and keeps this test's output pipe open.
  const bool started =
      varnelo::testing::startProcess(commandLine.data(), false, DETACHED_PROCESS, nullptr, &startup, &process);
  ::SetEnvironmentVariableW(L"VARNELO_FILES_CHILD", nullptr);
  if (!started) return nullptr;
  ::CloseHandle(process.hThread);
  return process.hProcess;
}
#endif

void writeRaw(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

std::vector<std::string> namesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

struct LineCase {
  const char* label;
  std::string list;
  std::vector<Text> lines;  // read in this order; one more read past them
};

TEST(ListLineReader, FollowsTheListFileRules) {
  const LineCase cases[] = {
      {"CR LF lines", "a\r\nb", {"a", "b", ""}},
      {"bare LF first", "\na\r\nb", {"", "a", "b"}},
      {"bare CR at the end dropped", "a\r\nb\r", {"a", "b", ""}},
      {"only one final CR dropped", "a\r\r\nb", {"a\r", "b"}},
      {"CR inside kept", "a\rb\nc", {"a\rb", "c"}},
      {"empty list", "", {"", ""}},
      {"blank lines", "a\n\n\nb", {"a", "", "", "b"}},
      {"spaces are a line", "  \r\nx", {"  ", "x"}},
      {"NUL ends for good", std::string("ab\0cd\nef", 8), {"ab", "", "", ""}},
      {"0x1A ends for good", "ab\x1a" "cd\nef", {"ab", "", ""}},
      {"0x1A at a line start", "a\n\x1a\nb", {"a", "", ""}},
      // A second byte of LF belongs to its character and ends no line.
      {"two-byte character with LF second byte", "\x81\nb\nc", {"\x81\nb", "c"}},
      {"two-byte character with CR second byte", "a\x81\r\nb", {"a\x81\r", "b"}},
      {"last lead byte 0xFE", "\xfe\nb\nc", {"\xfe\nb", "c"}},
      {"second byte 0x5C", "\xb5\\\r\n\xd6\xd0", {"\xb5\\", "\xd6\xd0"}},
      {"first byte at the very end", "a\x81", {"a\x81", ""}},
      {"first byte before a NUL", std::string("a\x81\0b", 4), {"a\x81", ""}},
      // 0x80 (the euro sign) and 0xFF are characters of one byte.
      {"euro sign ends an address", "http://x/9\x80\r\nhttp://y", {"http://x/9\x80", "http://y"}},
      {"euro sign before LF", "\x80\nb", {"\x80", "b"}},
      {"0xFF before LF", "a\xff\r\nb", {"a\xff", "b"}},
      // A last line that is most of the list.
      {"long last line after a short one", "a\r\nbbbbbbbbbb\r", {"a", "bbbbbbbbbb", ""}},
      {"long last line before a NUL", std::string("x\nlonglongline\0z", 16), {"x", "longlongline", ""}},
  };
  for (const LineCase& c : cases) {
    ListLineReader reader(c.list);
    for (std::size_t i = 0; i < c.lines.size(); ++i) {
      EXPECT_EQ(reader.next(), c.lines[i]) << c.label << ", line " << i + 1;
    }
    EXPECT_EQ(reader.next(), "") << c.label << ", after the last line";
    EXPECT_TRUE(reader.exhausted()) << c.label;
  }
}

TEST(ListLineReader, ExhaustedOnlyWhenNoLaterLineCanHoldAnything) {
  ListLineReader reader("a\n\nb");
  EXPECT_FALSE(reader.exhausted());
  EXPECT_EQ(reader.next(), "a");
  EXPECT_EQ(reader.next(), "");
  EXPECT_FALSE(reader.exhausted()) << "an empty line with more after it";
  EXPECT_EQ(reader.next(), "b");
  EXPECT_TRUE(reader.exhausted());

  ListLineReader stopped(std::string("a\n\0b", 4));
  EXPECT_EQ(stopped.next(), "a");
  EXPECT_TRUE(stopped.exhausted()) << "a NUL ends the reading";
}

TEST(ListLineReader, LongLinesKeepTheirCharacters) {
  // A two-byte character with an LF second byte after a long run.
  const std::string first = std::string(65535, 'a') + "\xd6\n";
  ListLineReader reader(first + "tail\r\n");
  EXPECT_EQ(reader.next(), std::string(65535, 'a') + "\xd6\ntail");
  EXPECT_EQ(reader.next(), "");
}

TEST(FileSizeKb, RoundsUpAndTellsMissingFiles) {
  TempDir dir;
  testing::ScopedCurrentDir here(dir.path());
  struct Case {
    std::size_t bytes;
    std::int64_t expected;
  };
  const Case cases[] = {{0, 0}, {1, 1}, {1023, 1}, {1024, 1}, {1025, 2}, {4096, 4}, {4097, 5}};
  for (const Case& c : cases) {
    writeRaw("f.bin", std::string(c.bytes, 'x'));
    EXPECT_EQ(fileSizeKb("./f.bin"), c.expected) << c.bytes << " bytes";
  }
  EXPECT_EQ(fileSizeKb("./missing.bin"), -1);
  fs::create_directory("folder");
  EXPECT_EQ(fileSizeKb("./folder"), -1);
  EXPECT_EQ(fileSizeKb(""), -1);
}

TEST(Directories, TestAndCreateEveryMissingPart) {
  TempDir dir;
  testing::ScopedCurrentDir here(dir.path());
  EXPECT_TRUE(isDirectory("."));
  EXPECT_TRUE(isDirectory("./"));
  EXPECT_FALSE(isDirectory(""));
  EXPECT_FALSE(isDirectory("./a"));
  EXPECT_TRUE(ensureDirectory("./a/b//c/"));
  EXPECT_TRUE(isDirectory("./a/b/c"));
  EXPECT_TRUE(ensureDirectory("./a/b/c")) << "an existing directory is success";
  EXPECT_FALSE(ensureDirectory(""));
  writeRaw("file", "x");
  EXPECT_FALSE(isDirectory("./file"));
  EXPECT_FALSE(ensureDirectory("./file/sub"));
}

TEST(Directories, CodePage936PathsReachTheFileSystemAsUtf8) {
  TempDir dir;
  testing::ScopedCurrentDir here(dir.path());
  // "中文" in code page 936.
  ASSERT_TRUE(ensureDirectory("./\xd6\xd0\xce\xc4"));
  EXPECT_TRUE(fs::is_directory(dir.path() / std::u8string(u8"\u4e2d\u6587")));
  EXPECT_TRUE(isDirectory("./\xd6\xd0\xce\xc4"));
}

TEST(WriteFileWhole, ReplacesTheTargetAndLeavesNoTemporaryFile) {
  TempDir dir;
  const std::string target = (dir.path() / "x.jpg").string();
  const std::string body("a\0b\xff", 4);
  ASSERT_TRUE(platform::writeFileWhole(target, body.data(), body.size()));
  EXPECT_EQ(readFile(target), body);
  ASSERT_TRUE(platform::writeFileWhole(target, "new", 3));
  EXPECT_EQ(readFile(target), "new");
  ASSERT_TRUE(platform::writeFileWhole(target, "", 0));
  EXPECT_EQ(readFile(target), "");
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"x.jpg"});
}

// A writer killed at any moment leaves the old or the new content, whole.
TEST(WriteFileWhole, AKilledWriterNeverLeavesAPartialFile) {
#ifdef _WIN32
  TempDir dir;
  const fs::path target = dir.path() / "1.jpg";
  const std::string oldContent(4 << 20, 'A');
  const std::string newContent(4 << 20, 'B');
  ASSERT_TRUE(platform::writeFileWhole(target.string(), oldContent.data(), oldContent.size()));
  for (int delayMs : {0, 5, 20, 60, 150}) {
    const HANDLE child = startChild(L"write " + target.wstring());
    ASSERT_NE(child, nullptr);
    ::Sleep(static_cast<DWORD>(delayMs));
    ::TerminateProcess(child, 9);
    // Bounded, so that a child the system fails to end shows as a failure
    // rather than a run that never ends.
    const DWORD ended = ::WaitForSingleObject(child, 60000);
    ::CloseHandle(child);
    ASSERT_EQ(ended, WAIT_OBJECT_0) << "the killed child did not end after " << delayMs << " ms";
    const std::string found = readFile(target);
    EXPECT_TRUE(found == oldContent || found == newContent)
        << "after " << delayMs << " ms: " << found.size() << " bytes";
    // The temporary file is marked for deletion until it is whole, so the
    // kill took it away. Only a kill between unmarking and renaming can
    // leave one, and then a whole one, of either content the child writes
    // in turn (under Wine, on a loaded machine, that window is wide enough
    // to be hit now and then).
    for (const std::string& name : namesIn(dir.path())) {
      if (name == "1.jpg") continue;
      const std::string left = readFile(dir.path() / name);
      EXPECT_TRUE(left == oldContent || left == newContent)
          << "after " << delayMs << " ms: " << name << " is left and not whole";
      fs::remove(dir.path() / name);
    }
  }
#else
  TempDir dir;
  const std::string target = (dir.path() / "1.jpg").string();
  const std::string oldContent(4 << 20, 'A');
  const std::string newContent(4 << 20, 'B');
  ASSERT_TRUE(platform::writeFileWhole(target, oldContent.data(), oldContent.size()));
  for (int delayMs : {0, 5, 20, 60}) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (;;) {
        platform::writeFileWhole(target, newContent.data(), newContent.size());
        platform::writeFileWhole(target, oldContent.data(), oldContent.size());
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    const std::string found = readFile(target);
    EXPECT_TRUE(found == oldContent || found == newContent)
        << "after " << delayMs << " ms: " << found.size() << " bytes";
  }
#endif
}

TEST(WriteFileWhole, FailsCleanlyWhereTheTargetCannotBe) {
  TempDir dir;
  fs::create_directory(dir.path() / "taken");
  EXPECT_FALSE(platform::writeFileWhole((dir.path() / "taken").string(), "x", 1));
  EXPECT_FALSE(platform::writeFileWhole((dir.path() / "no/such/dir/f").string(), "x", 1));
  EXPECT_FALSE(platform::writeFileWhole("", "x", 1));
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"taken"}) << "no temporary file left";
}

// Chunks appended one by one show nowhere until the commit, which replaces
// the target; a writer given up, before or after a failed step, leaves the
// target as it was and no file of its own.
TEST(WholeFileWriter, ShowsNothingUntilCommittedAndNothingWhenGivenUp) {
  TempDir dir;
  const std::string target = (dir.path() / "2.jpg").string();
  ASSERT_TRUE(platform::writeFileWhole(target, "old", 3));
  {
    platform::WholeFileWriter file(target);
    ASSERT_TRUE(file.open());
    ASSERT_TRUE(file.append("ne", 2));
    ASSERT_TRUE(file.append("w!", 2));
    EXPECT_EQ(readFile(target), "old");
#ifndef _WIN32
    // Windows has no unnamed files: there the bytes go into a temporary file
    // named beside the target, marked to be deleted until the commit.
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"2.jpg"});
#endif
    ASSERT_TRUE(file.commit());
    EXPECT_FALSE(file.append("x", 1)) << "a committed file takes nothing more";
  }
  EXPECT_EQ(readFile(target), "new!");
  {
    platform::WholeFileWriter file(target);
    ASSERT_TRUE(file.open());
    ASSERT_TRUE(file.append("partial", 7));
  }  // given up
  EXPECT_EQ(readFile(target), "new!");
  fs::create_directory(dir.path() / "taken");
  // A directory in the target's place fails the open (Windows) or the
  // commit (Linux), and leaves nothing either way.
  platform::WholeFileWriter intoDirectory((dir.path() / "taken").string());
  EXPECT_FALSE(intoDirectory.open() && intoDirectory.append("x", 1) && intoDirectory.commit());
  platform::WholeFileWriter nowhere((dir.path() / "no/such/dir/f").string());
  EXPECT_FALSE(nowhere.open());
  EXPECT_FALSE(nowhere.append("x", 1));
  EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"2.jpg", "taken"}));
  EXPECT_TRUE(fs::is_empty(dir.path() / "taken"));
}

TEST(WriteFileExclusive, FailsWhileTheListIsOpenAndSucceedsAfter) {
  TempDir dir;
  const std::string path = (dir.path() / "url.txt").string();
  ASSERT_TRUE(platform::writeFileExclusive(path, "old", 3)) << "a missing file is created";
  {
    platform::SharedFile reader(path);
    ASSERT_TRUE(reader.isOpen());
    EXPECT_FALSE(platform::writeFileExclusive(path, "new", 3));
    EXPECT_EQ(readFile(path), "old");
    EXPECT_EQ(reader.readByte(), 'o');
  }
  EXPECT_TRUE(platform::writeFileExclusive(path, "new", 3));
  EXPECT_EQ(readFile(path), "new");
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"url.txt"});
}

// The lock is a real file lock: another process sees it, and ours sees the
// other process's.
TEST(WriteFileExclusive, LockHoldsBetweenProcesses) {
#ifdef _WIN32
  TempDir dir;
  const fs::path path = dir.path() / "url.txt";
  ASSERT_TRUE(platform::writeFileExclusive(path.string(), "old", 3));
  const HANDLE child = startChild(L"hold " + path.wstring());
  ASSERT_NE(child, nullptr);
  const fs::path held = path.string() + ".held";
  for (int i = 0; i < 500 && readFile(held).empty(); ++i) ::Sleep(10);
  ASSERT_EQ(readFile(held), "1") << "the other process holds the list open";
  EXPECT_FALSE(platform::writeFileExclusive(path.string(), "new", 3));
  EXPECT_EQ(readFile(path), "old");
  ::WaitForSingleObject(child, INFINITE);
  ::CloseHandle(child);
  EXPECT_TRUE(platform::writeFileExclusive(path.string(), "new", 3)) << "free again once it ended";
  EXPECT_EQ(readFile(path), "new");
#else
  TempDir dir;
  const std::string path = (dir.path() / "url.txt").string();
  ASSERT_TRUE(platform::writeFileExclusive(path, "old", 3));
  {
    platform::SharedFile reader(path);
    const std::string tryExclusive = "flock --exclusive --nonblock '" + path + "' true";
    const int status = std::system(tryExclusive.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 0) << "another process got the file exclusively";
  }
  // Another process holds the file shared for a moment; it says so once it
  // has the lock.
  const std::string holdShared =
      "flock --shared '" + path + "' sh -c 'echo locked; sleep 2'";
  FILE* other = ::popen(holdShared.c_str(), "r");
  ASSERT_NE(other, nullptr);
  char line[32] = {};
  ASSERT_NE(std::fgets(line, sizeof line, other), nullptr);
  EXPECT_FALSE(platform::writeFileExclusive(path, "new", 3));
  EXPECT_EQ(readFile(path), "old");
  ::pclose(other);
#endif
}

}  // namespace
}  // namespace varnelo
