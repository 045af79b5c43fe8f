#include "cli/address_list.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "support/temp_dir.h"
#include "text/code_page.h"

namespace varnelo::cli {
namespace {

// False on a system that lacks GB18030 although Windows has it (Wine 8);
// cases that need it are left out there, saying so.
bool systemHasGb18030() {
  if (decodeToUtf16("\x81\x32\xCE\x39", 54936).size() > 2) return true;
  std::printf("left out: GB18030-only characters (this system has no code page 54936; Windows has)\n");
  return false;
}

// The lists Notepad saves: UTF-8 (with or without its mark), "ANSI" (code
// page 936 on a Chinese Windows) and "Unicode" (UTF-16 with a mark).
TEST(ListAsUtf8, ReadsUtf8AnsiAndUtf16Lists) {
  const std::string chinese = "\xE4\xB8\xAD\xE6\x96\x87";  // 中文
  const std::string thai = "\xE0\xB8\x81";                  // ก: GB18030 only
  const struct {
    std::string in;
    ListEncoding encoding;
    std::string out;
  } cases[] = {
      {"", ListEncoding::utf8, ""},
      {"a/" + chinese + "\n", ListEncoding::utf8, "a/" + chinese + "\n"},
      {"\xEF\xBB\xBF" "a\n", ListEncoding::utf8, "\xEF\xBB\xBF" "a\n"},
      {"a/\xD6\xD0\xCE\xC4\r\nb", ListEncoding::chinese, "a/" + chinese + "\r\nb"},
      {"\x81\x32\xCE\x39/\xD6\xD0", ListEncoding::chinese, thai + "/\xE4\xB8\xAD"},
      {std::string("\xFF\xFE" "a\0/\0-N\x87\x65\n\0", 12), ListEncoding::utf16, "a/" + chinese + "\n"},
      {std::string("\xFE\xFF\0a\0/N-\x65\x87\0\n", 12), ListEncoding::utf16, "a/" + chinese + "\n"},
      // An odd last byte is no character.
      {std::string("\xFF\xFE" "a\0b", 5), ListEncoding::utf16, "a"},
  };
  const bool gb18030 = systemHasGb18030();
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.in));
    if (!gb18030 && c.out.find(thai) != std::string::npos) continue;
    ListEncoding found = ListEncoding::utf8;
    EXPECT_EQ(listAsUtf8(c.in, &found), c.out);
    EXPECT_EQ(found, c.encoding);
  }
}

// A long ANSI list is converted a run of lines at a time, each run as the
// whole would be.
TEST(ListAsUtf8, LongAnsiListConvertsWhole) {
  std::string gbk, utf8;
  for (int i = 0; gbk.size() < (3u << 20); ++i) {
    gbk += "http://e.cn/\xD6\xD0" + std::to_string(i) + "\n";
    utf8 += "http://e.cn/\xE4\xB8\xAD" + std::to_string(i) + "\n";
  }
  EXPECT_EQ(listAsUtf8(gbk), utf8);
}

TEST(WithCrLfBreaks, EveryKindOfBreakBecomesCrLf) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"a", "a"},
      {"a\nb", "a\r\nb"},
      {"a\r\nb", "a\r\nb"},
      {"a\rb", "a\r\nb"},
      {"a\n\nb\n", "a\r\n\r\nb\r\n"},
      {"a\r\rb", "a\r\n\r\nb"},
      // LF CR is two breaks, as a text box would see it.
      {"a\n\rb", "a\r\n\r\nb"},
      {"a\r\n\r\n\nb\r", "a\r\n\r\n\r\nb\r\n"},
      {"\n", "\r\n"},
      {"\r", "\r\n"},
      {"\xEF\xBB\xBF" "a\nb", "a\r\nb"},
      // Only a leading mark is one; elsewhere it is a character.
      {"a\xEF\xBB\xBF", "a\xEF\xBB\xBF"},
      {std::string("a\0b\n", 4), "ab\r\n"},
      {" \t x \n", " \t x \r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.in));
    EXPECT_EQ(withCrLfBreaks(c.in), c.out);
  }
}

TEST(FirstInvalidUtf8Line, FindsTheLineOfTheFirstBadSequence) {
  const struct {
    std::string in;
    int line;
  } cases[] = {
      {"", 0},
      {"http://a/b.html\n", 0},
      {"http://\xE4\xB8\xAD\xE6\x96\x87/\n", 0},        // 中文
      {"\xF0\x9F\x98\x80", 0},                          // U+1F600
      {"\xEF\xBF\xBF", 0},                              // U+FFFF
      {"a\nb\n\xD6\xD0\xCE\xC4\n", 3},                  // GBK 中文 is not UTF-8
      {"\xC0\xAF", 1},                                  // overlong "/"
      {"\xE0\x80\xAF", 1},                              // overlong, three bytes
      {"\xED\xA0\x80", 1},                              // a UTF-16 surrogate
      {"\xF4\x90\x80\x80", 1},                          // above U+10FFFF
      {"ok\r\n\xE4\xB8", 2},                            // cut short at the end
      {"\x80", 1},
      {"\xFF", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.in));
    EXPECT_EQ(firstInvalidUtf8Line(c.in), c.line);
  }
}

TEST(AddressBoxText, ConvertsUtf8ToGbkWithCrLfBreaks) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"\n", "\r\n"},
      {"http://h/a.html\nhttp://h/b.html", "http://h/a.html\r\nhttp://h/b.html"},
      // 中文 in UTF-8 gives D6 D0 CE C4 in code page 936; the breaks stay CR LF.
      {"http://h/\xE4\xB8\xAD\xE6\x96\x87.html\rx", "http://h/\xD6\xD0\xCE\xC4.html\r\nx"},
      // A character 936 cannot hold becomes the %XX escapes of its UTF-8
      // bytes, as a browser sends it.
      {"a\xF0\x9F\x98\x80" "b", "a%F0%9F%98%80b"},
      {"http://h/page/\xED\x95\x9C\xEA\xB5\xAD?n=0\n", "http://h/page/%ED%95%9C%EA%B5%AD?n=0\r\n"},
      {"\xEF\xBB\xBF" "a", "a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.in));
    EXPECT_EQ(addressBoxText(c.in), c.out);
  }
}

// A list of several pieces is converted as it would be whole: no character,
// escape or line break is split where one piece ends and the next begins.
TEST(AddressBoxText, ALongListConvertsAsItWouldWhole) {
  std::string list;
  const std::string parts[] = {"http://h/", "\xE4\xB8\xAD\xE6\x96\x87", "\xF0\x9F\x98\x80", "\xC3\xA9", "\r\n",
                               "\n", "\r", "x.jpg", std::string(1, '\0')};
  for (std::size_t i = 0; list.size() < (std::size_t{5} << 20) / 2; ++i) list += parts[(i * 7 + i / 3) % 9];
  const Text whole = addressFromUtf16Bytes(decodeToUtf16(withCrLfBreaks(list), kCodePageUtf8));
  EXPECT_EQ(addressBoxText(list), whole);
}

TEST(ReadListSource, ReadsFilesWholeAndNamesWhatCannotBeRead) {
  testing::TempDir dir;
  const std::string big(300000, 'x');
  const auto file = dir.path() / "list.txt";
  std::ofstream(file, std::ios::binary) << big << "\r\n";

  std::string content, error;
  ASSERT_TRUE(readListSource(file.string(), &content, &error)) << error;
  EXPECT_EQ(content, big + "\r\n");

  const auto empty = dir.path() / "empty.txt";
  std::ofstream(empty, std::ios::binary).flush();
  EXPECT_TRUE(readListSource(empty.string(), &content, &error));
  EXPECT_EQ(content, "");

  const std::string missing = (dir.path() / "missing.txt").string();
  EXPECT_FALSE(readListSource(missing, &content, &error));
  EXPECT_NE(error.find(missing), std::string::npos) << error;
  EXPECT_NE(error.find("No such file"), std::string::npos) << error;

  EXPECT_FALSE(readListSource(dir.path().string(), &content, &error));
  EXPECT_NE(error.find("directory"), std::string::npos) << error;
}

}  // namespace
}  // namespace varnelo::cli
