// Whole-file writes on real files, both platforms: several writers of one
// name at once, and the temporary files of writers that were killed.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "support/temp_dir.h"

namespace varnelo {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TempDir;

// `path` as the UTF-8 text the file calls take.
std::string utf8(const fs::path& path) {
  const std::u8string text = path.generic_u8string();
  return std::string(text.begin(), text.end());
}

unsigned long ownProcessId() {
#ifdef _WIN32
  return ::GetCurrentProcessId();
#else
  return static_cast<unsigned long>(::getpid());
#endif
}

// Pages with the same title are saved to one path by several workers at
// once: every write succeeds and the file is one of them, whole.
TEST(WholeFileWrites, SeveralWritersOfOneNameAllSucceedAndTheLastWins) {
  TempDir dir;
  const std::string target = utf8(dir.path() / "index.html");
  constexpr int kWriters = 8;
  constexpr int kWrites = 100;
  std::vector<std::string> contents;
  for (int i = 0; i < kWriters; ++i) contents.push_back(std::string(1000 + 37 * i, static_cast<char>('a' + i)));
  std::vector<int> failures(kWriters, 0);
  std::vector<std::thread> writers;
  for (int i = 0; i < kWriters; ++i) {
    writers.emplace_back([&, i] {
      for (int n = 0; n < kWrites; ++n)
        if (!platform::writeFileWhole(target, contents[i].data(), contents[i].size())) ++failures[i];
    });
  }
  for (std::thread& writer : writers) writer.join();
  for (int i = 0; i < kWriters; ++i) EXPECT_EQ(failures[i], 0) << "writer " << i;
  const std::string saved = readFile(dir.path() / "index.html");
  EXPECT_TRUE(std::find(contents.begin(), contents.end(), saved) != contents.end());
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path())) names.insert(utf8(entry.path().filename()));
  EXPECT_EQ(names, std::set<std::string>{"index.html"});
}

// A writer killed between giving its temporary file a name and renaming
// it leaves ".varnelo-PID-N.tmp": the next write into that folder removes
// the ones whose process has ended and keeps those of running processes
// (this one's own included) and every other file.
TEST(WholeFileWrites, TemporaryFilesOfEndedProcessesAreRemoved) {
  TempDir dir;
  // A process id that no process can have on either system.
  const std::string ended = "99999999";
  const std::string self = std::to_string(ownProcessId());
  const std::vector<std::string> stale = {".varnelo-" + ended + "-0.tmp", ".varnelo-" + ended + "-17.tmp"};
  std::vector<std::string> kept = {".varnelo-" + self + "-999999.tmp", "varnelo-" + ended + "-1.tmp",
                                   ".varnelo-" + ended + "-x.tmp", ".varnelo-" + ended + ".tmp",
                                   "1.jpg"};
#ifndef _WIN32
  kept.push_back(".varnelo-" + std::to_string(::getppid()) + "-3.tmp");
#endif
  for (const std::string& name : stale) std::ofstream(dir.path() / name) << "left";
  for (const std::string& name : kept) std::ofstream(dir.path() / name) << "kept";
  fs::create_directories(dir.path() / "other");
  std::ofstream(dir.path() / "other" / stale[0]) << "another folder";

  const std::string page = "<html></html>";
  ASSERT_TRUE(platform::writeFileWhole(utf8(dir.path() / "index.html"), page.data(), page.size()));

  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path())) names.insert(utf8(entry.path().filename()));
  std::set<std::string> expected(kept.begin(), kept.end());
  expected.insert("index.html");
  expected.insert("other");
  EXPECT_EQ(names, expected);
  EXPECT_TRUE(fs::exists(dir.path() / "other" / stale[0])) << "only the folder written into is cleaned";
}

}  // namespace
}  // namespace varnelo
