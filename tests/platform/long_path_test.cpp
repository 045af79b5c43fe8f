// Paths of any length on Windows: every file call gets an absolute path
// with the "\\?\" prefix. Wine does not hold paths to 260 characters as
// Windows does, so the paths built are checked as such, and a real write
// far past 260 characters shows they work.
#ifdef _WIN32
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/files.h"
#include "platform/windows/long_path.h"
#include "support/temp_dir.h"

namespace varnelo {
namespace {

namespace fs = std::filesystem;
using platform::windows::longPathOf;

TEST(LongPaths, EveryPathBecomesAbsoluteWithThePrefix) {
  const std::wstring cwd = L"C:\\work\\job";
  struct Case {
    const char* path;
    const wchar_t* expected;
  } const cases[] = {
      {"data/pic/a/1.jpg", L"\\\\?\\C:\\work\\job\\data\\pic\\a\\1.jpg"},
      {"./data\\url.txt", L"\\\\?\\C:\\work\\job\\data\\url.txt"},
      {"data/../x", L"\\\\?\\C:\\work\\job\\x"},
      {"../../../../up", L"\\\\?\\C:\\up"},
      {"D:\\abs\\file", L"\\\\?\\D:\\abs\\file"},
      {"D:/abs//file/", L"\\\\?\\D:\\abs\\file"},
      {"\\rooted\\x", L"\\\\?\\C:\\rooted\\x"},
      {"C:rel", L"\\\\?\\C:\\work\\job\\rel"},
      {"E:rel", L"\\\\?\\E:\\rel"},
      {"\\\\server\\share\\d\\f", L"\\\\?\\UNC\\server\\share\\d\\f"},
      {"\\\\?\\C:\\as\\it\\stands", L"\\\\?\\C:\\as\\it\\stands"},
      {"\xe4\xb8\xad\xe6\x96\x87/\xe5\x9b\xbe.jpg", L"\\\\?\\C:\\work\\job\\\u4e2d\u6587\\\u56fe.jpg"},
      {"", L""},
  };
  for (const Case& c : cases) EXPECT_EQ(longPathOf(c.path, cwd), c.expected) << c.path;
  // From a network share as the current directory.
  EXPECT_EQ(longPathOf("a/b", L"\\\\srv\\share\\dir"), L"\\\\?\\UNC\\srv\\share\\dir\\a\\b");
}

TEST(LongPaths, TheProcessDirectoryIsTheDefaultBase) {
  testing::TempDir dir;
  testing::ScopedCurrentDir here(dir.path());
  const std::wstring built = longPathOf("data/x.txt");
  EXPECT_EQ(built.rfind(L"\\\\?\\", 0), 0u) << std::string(built.begin(), built.end());
  EXPECT_EQ(built.substr(built.size() - 11), L"\\data\\x.txt");
}

// A working folder of 120 characters and a title of 200: far past 260.
TEST(LongPaths, FilesFarPastTwoHundredSixtyCharactersAreWrittenAndRead) {
  testing::TempDir dir;
  const fs::path work = dir.path() / std::string(120, 'w');
  fs::create_directories(work);
  testing::ScopedCurrentDir here(work);
  const std::string folder = "data/pic/" + std::string(200, 'T');
  ASSERT_TRUE(platform::createDirectories(folder));
  EXPECT_TRUE(platform::isDirectoryPath(folder));
  const std::string file = folder + "/index.html";
  ASSERT_GT(fs::absolute(fs::path(file)).wstring().size(), 330u);
  const std::string page = "<title>long</title>";
  ASSERT_TRUE(platform::writeFileWhole(file, page.data(), page.size()));
  EXPECT_EQ(platform::fileSize(file), static_cast<std::int64_t>(page.size()));
  std::string read;
  EXPECT_EQ(platform::readWholeFile(file, read), 0);
  EXPECT_EQ(read, page);
  EXPECT_TRUE(platform::deleteFile(file));
}

}  // namespace
}  // namespace varnelo
#endif
