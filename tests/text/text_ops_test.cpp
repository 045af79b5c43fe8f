// Text operations: tables of cases, a plain character-by-character oracle on
// many small random texts, and loops over every pair of bytes, where a second
// byte of 0x5C ("\"), 0x7C ("|") or an ASCII letter is the classic trap.
#include "text/text_ops.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace varnelo {
namespace {

// ---- the oracle: characters first, then bytes -----------------------------

// Code page 936 opens a two-byte character with 0x81 to 0xFE only; 0x80 (the
// euro sign) and 0xFF stand alone. Written out here rather than taken from
// the code under test.
bool opensPair(char c) {
  // The cast makes bytes above 0x7F compare as 128 to 255 even where char is signed.
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 0x81 && byte <= 0xFE;
}

// Start offsets of the characters of `text` (a lone lead byte at the end is
// a character of its own).
std::vector<std::size_t> characterStarts(const Text& text) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < text.size();) {
    starts.push_back(i);
    // A lead byte takes two bytes only when a byte follows it, so "ab\xD6" yields starts 0, 1 and
    // 2.
    i += (opensPair(text[i]) && i + 1 < text.size()) ? 2 : 1;
  }
  return starts;
}

// Which bytes of `text` are second bytes of a two-byte character.
std::vector<bool> secondBytes(const Text& text) {
  // Marks trailing bytes, so matchesAt can keep them from folding even where they look like ASCII
  // letters.
  std::vector<bool> second(text.size(), false);
  for (std::size_t s : characterStarts(text)) {
    if (opensPair(text[s]) && s + 1 < text.size()) second[s + 1] = true;
  }
  return second;
}

// Lowercases ASCII only: 'A' (65) plus 32 gives 'a' (97); every other byte is returned as it is.
char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool matchesAt(const Text& text, const std::vector<bool>& second, std::size_t p, const Text& needle,
               bool ignoreCase) {
  // Rejects a needle that would run past the end; this also keeps text[p + k] inside the text.
  if (p + needle.size() > text.size()) return false;
  for (std::size_t k = 0; k < needle.size(); ++k) {
    const char a = text[p + k];
    const char b = needle[k];
    // Only single-byte characters of the text fold.
    const bool single = !opensPair(a) && !second[p + k];
    // Parsed as (ignoreCase && single) ? folded : exact. The needle byte is folded together with
    // the text byte, so only the text decides whether folding applies: "\x81" "a" against "\x81"
    // "A" compares 'a' exactly, because it is a trailing byte.
    if (ignoreCase && single ? fold(a) != fold(b) : a != b) return false;
  }
  return true;
}

Pos oracleFind(const Text& text, const Text& needle, Pos start, bool ignoreCase) {
  // Converts the 1-based start to a 0-based index; 1, 0 and negative starts all give 0.
  const std::size_t from = start <= 1 ? 0 : static_cast<std::size_t>(start - 1);
  // An empty needle returns 1 whenever the start lies inside the text: "abc" with start 3 gives 1,
  // start 4 gives -1, and an empty text gives -1.
  if (needle.empty()) return from < text.size() ? 1 : -1;
  const std::vector<bool> second = secondBytes(text);
  // Only character starts are tried, so a match that begins on a second byte is never reported.
  for (std::size_t s : characterStarts(text)) {
    if (s >= from && matchesAt(text, second, s, needle, ignoreCase)) return static_cast<Pos>(s) + 1;
  }
  return -1;
}

Pos oracleFindLast(const Text& text, const Text& needle, Pos before, bool ignoreCase) {
  std::size_t limit = text.size();
  // Only a "before" value from 1 to the text length cuts the text; anything else, such as -1,
  // searches all of it. For "a/b/c" with 4 the limit is 3, so "/" at byte 4 does not fit.
  if (before >= 1 && static_cast<std::size_t>(before - 1) < text.size()) limit = static_cast<std::size_t>(before - 1);
  const Text part = text.substr(0, limit);
  Pos last = -1;
  // Characters are worked out again on the cut prefix, so a lead byte separated from its partner
  // by the cut counts as a lone character.
  const std::vector<bool> second = secondBytes(part);
  for (std::size_t s : characterStarts(part)) {
    // Keeps the last start that matches. Overlapping matches count, so "aaa" with "aa" gives 2.
    if (matchesAt(part, second, s, needle, ignoreCase)) last = static_cast<Pos>(s) + 1;
  }
  return last;
}

Text oracleReplace(const Text& text, const Text& from, const Text& to, Pos start, Pos count, bool ignoreCase) {
  // With an empty pattern the text comes back unchanged, whatever the count.
  if (from.empty()) return text;
  Text out;
  std::size_t copied = 0;
  Pos done = 0;
  Pos at = start;
  // A negative count means no limit; a count of 0 replaces nothing.
  while (count < 0 || done < count) {
    const Pos found = oracleFind(text, from, at, ignoreCase);
    if (found < 0) break;
    // `copied` is a 0-based index of the first byte not yet written out. Bytes before `start` are
    // copied unchanged.
    out += text.substr(copied, static_cast<std::size_t>(found - 1) - copied) + to;
    copied = static_cast<std::size_t>(found - 1) + from.size();
    // The search resumes right after the replaced bytes, so matches never overlap: "aaaa" with
    // "aa" gives "bb".
    at = static_cast<Pos>(copied) + 1;
    ++done;
  }
  return out + text.substr(copied);
}

std::vector<Text> oracleSplit(const Text& text, const Text& separator) {
  std::vector<Text> items;
  // An empty text gives no items, and an empty separator gives the whole text as one item.
  if (text.empty()) return items;
  if (separator.empty()) return {text};
  std::size_t from = 0;
  for (;;) {
    const Pos found = oracleFind(text, separator, static_cast<Pos>(from) + 1, false);
    if (found < 0) break;
    items.push_back(text.substr(from, static_cast<std::size_t>(found - 1) - from));
    from = static_cast<std::size_t>(found - 1) + separator.size();
  }
  // A trailing separator adds no empty item: "a,b," gives {"a","b"}, while "," gives {""}.
  if (from < text.size()) items.push_back(text.substr(from));
  return items;
}

// Works on whole characters, so the two-byte blank counts only when both of its bytes form one
// character. "\xB0\xA1\xA1\xB0" splits into two pairs and keeps both.
Text oracleTrim(const Text& text) {
  std::vector<Text> chars;
  const std::vector<std::size_t> starts = characterStarts(text);
  for (std::size_t i = 0; i < starts.size(); ++i) {
    const std::size_t end = i + 1 < starts.size() ? starts[i + 1] : text.size();
    chars.push_back(text.substr(starts[i], end - starts[i]));
  }
  // Tabs and line breaks are not blanks, as the "\ta\r\n" row expects.
  auto blank = [](const Text& c) { return c == " " || c == "\xA1\xA1"; };
  std::size_t b = 0;
  std::size_t e = chars.size();
  while (b < e && blank(chars[b])) ++b;
  while (e > b && blank(chars[e - 1])) --e;
  Text out;
  for (std::size_t i = b; i < e; ++i) out += chars[i];
  return out;
}

// ---- tables ----------------------------------------------------------------

TEST(TextOps, FindCases) {
  // Expected values are 1-based positions, or -1 when nothing is found.
  const struct {
    const char* name;
    Text text, needle;
    Pos start;
    bool ignoreCase;
    Pos expected;
  } cases[] = {
      {"plain", "abcabc", "bc", 1, false, 2},
      {"from a start", "abcabc", "bc", 3, false, 5},
      {"start 0 and negative", "abc", "a", -3, false, 1},
      {"start beyond", "abc", "a", 9, false, -1},
      {"absent", "abc", "x", 1, false, -1},
      {"empty needle", "abc", "", 1, false, 1},
      {"empty needle from later start still 1", "abc", "", 3, false, 1},
      {"empty needle beyond the end", "abc", "", 4, false, -1},
      {"empty text", "", "", 1, false, -1},
      {"needle longer than text", "ab", "abc", 1, false, -1},
      {"ignore case", "xABc", "abC", 1, true, 2},
      {"case by default", "xABc", "abc", 1, false, -1},
      {"not on a second byte: backslash", "\xB0\\\\", "\\", 1, false, 3},
      {"not on a second byte: bar", "\xB0|x|", "|", 1, false, 4},
      {"not on a second byte: letter, ignoring case", "\x81" "ab", "a", 1, true, -1},
      {"second byte letter does not fold", "\x81" "a", "\x81" "A", 1, true, -1},
      {"two-byte needle", "a\xD6\xD0\xD6\xD0", "\xD6\xD0", 3, false, 4},
      {"start on a second byte moves on", "\xD6" "a" "a", "a", 2, false, 3},
      {"start on a second byte, run of high bytes", "a\xD6\xD0\xD6\xD0", "\xD0\xD6", 3, false, -1},
      {"start on a first byte", "a\xD6\xD0\xD6\xD0", "\xD6\xD0", 2, false, 2},
      {"lone lead byte at the end", "ab\xD6", "\xD6", 1, false, 3},
      // 0x80 (the euro sign) and 0xFF are characters of one byte.
      {"euro sign before a marker", "x\x80</t>", "</t>", 1, false, 3},
      {"0xFF before a marker", "x\xFF<", "<", 1, false, 3},
      {"euro sign before a letter, ignoring case", "\x80" "a", "A", 1, true, 2},
      {"lead byte after the euro sign", "\x80\xD6\xD0" "a", "\xD0", 1, false, -1},
      {"start after the euro sign", "\x80" "a", "a", 2, false, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(textFind(c.text, c.needle, c.start, c.ignoreCase), c.expected);
  }
}

TEST(TextOps, FindLastReplaceSplitCases) {
  EXPECT_EQ(textFindLast("a/b/c", "/"), 4);
  // A match must end before the given byte, so the "/" at byte 4 is excluded and the one at byte 2
  // is found.
  EXPECT_EQ(textFindLast("a/b/c", "/", 4), 2);  // must end before byte 4
  EXPECT_EQ(textFindLast("a/b/c", "/", 5), 4);
  EXPECT_EQ(textFindLast("aaa", "aa"), 2);
  EXPECT_EQ(textFindLast("\xB0\\", "\\"), -1);
  EXPECT_EQ(textFindLast("", "a"), -1);

  EXPECT_EQ(textReplace("a.b.c", ".", "::"), "a::b::c");
  // A start of 3 leaves the first "." (byte 2) untouched.
  EXPECT_EQ(textReplace("a.b.c", ".", "", 3), "a.bc");
  EXPECT_EQ(textReplace("a.b.c.d", ".", "-", 1, 2), "a-b-c.d");
  EXPECT_EQ(textReplace("aaaa", "aa", "b"), "bb");
  EXPECT_EQ(textReplace("abc", "", "x"), "abc");
  EXPECT_EQ(textReplace("abc", "b", "x", 1, 0), "abc");
  // "\xB0|" is one character, so only the later bar is replaced.
  EXPECT_EQ(textReplace("\xB0|a|", "|", "/"), "\xB0|a/");
  EXPECT_EQ(textReplace("AbAB", "ab", "-", 1, -1, true), "--");

  const struct {
    Text text, separator;
    std::vector<Text> items;
  } splits[] = {
      {"", ",", {}},
      {"a", ",", {"a"}},
      {"a,b", ",", {"a", "b"}},
      {"a,b,", ",", {"a", "b"}},
      {",a", ",", {"", "a"}},
      {"a,,b", ",", {"a", "", "b"}},
      {",", ",", {""}},
      {"a\r\nb\r\n", "\r\n", {"a", "b"}},
      {"\xB0|a|b", "|", {"\xB0|a", "b"}},
      {"abc", "", {"abc"}},
  };
  for (const auto& s : splits) {
    SCOPED_TRACE(s.text);
    EXPECT_EQ(textSplit(s.text, s.separator), s.items);
  }
}

TEST(TextOps, TrimCutAndCase) {
  const struct {
    Text in, out;
  } trims[] = {
      {"  a b  ", "a b"},
      {"\xA1\xA1 a\xA1\xA1", "a"},
      {"\ta\r\n", "\ta\r\n"},
      {"   ", ""},
      {"", ""},
      {"\xB0\xA1\xA1\xB0", "\xB0\xA1\xA1\xB0"},  // A1 A1 across two characters is no space
      {"\xB0\xA1\xA1\xA1", "\xB0\xA1"},
      {"a\xA1", "a\xA1"},
      {" \xA1", "\xA1"},
  };
  // Prints the input when a trim row fails.
  for (const auto& t : trims) EXPECT_EQ(textTrim(t.in), t.out) << t.in;

  EXPECT_EQ(textLeft("abc", 2), "ab");
  EXPECT_EQ(textLeft("abc", 0), "");
  EXPECT_EQ(textLeft("abc", -1), "");
  EXPECT_EQ(textLeft("abc", 9), "abc");
  EXPECT_EQ(textRight("abc", 2), "bc");
  EXPECT_EQ(textRight("abc", 0), "");
  EXPECT_EQ(textRight("abc", 9), "abc");
  EXPECT_EQ(textMiddle("abcdef", 2, 3), "bcd");
  EXPECT_EQ(textMiddle("abcdef", 5, 9), "ef");
  // A start of 0 acts as 1, and a length that runs past the end is cut short, as the (5, 9) row
  // shows.
  EXPECT_EQ(textMiddle("abcdef", 0, 2), "ab");
  EXPECT_EQ(textMiddle("abcdef", 7, 2), "");
  EXPECT_EQ(textMiddle("abcdef", 2, 0), "");

  // The trailing "a" of "\x81" "a" keeps its case, because it is the second byte of a pair.
  EXPECT_EQ(textUpper("ab\x81" "a\xD6\xD0z"), "AB\x81" "a\xD6\xD0Z");
  EXPECT_EQ(textLower("AB\x81" "A\xA3\xC1Z\xD6"), "ab\x81" "A\xA3\xC1z\xD6");
  // 0x80 and 0xFF open no pair, so the letters after them are still cased.
  EXPECT_EQ(textUpper("\x80" "a\xFF" "b"), "\x80" "A\xFF" "B");
  EXPECT_EQ(textTrim("\x80 "), "\x80");
  EXPECT_EQ(textSplit("a\x80|b\xFF|", "|"), (std::vector<Text>{"a\x80", "b\xFF"}));
}

// ---- every pair of bytes -------------------------------------------------

TEST(TextOps, NothingIsFoundOnTheSecondByteOfAPair) {
  // Covers every pair of nonzero bytes, 255 × 255 texts in all.
  for (int b0 = 1; b0 < 256; ++b0) {
    for (int b1 = 1; b1 < 256; ++b1) {
      const char c0 = static_cast<char>(b0);
      const char c1 = static_cast<char>(b1);
      // The text "<", c0, c1, ">" puts the second byte at position 3, and opensPair decides
      // whether c0 and c1 form a pair.
      const Text text{'<', c0, c1, '>'};
      const bool pair = opensPair(c0);
      SCOPED_TRACE(::testing::Message() << std::hex << b0 << " " << b1);
      // The second byte on its own, and in the other case when it is a letter.
      std::vector<Text> needles = {Text(1, c1), Text{c1, '>'}, Text{c0, c1}};
      // XOR with 0x20 flips the case of an ASCII letter, which tests folding onto a trailing byte.
      if (std::isalpha(b1)) needles.push_back(Text(1, static_cast<char>(b1 ^ 0x20)));
      for (const Text& needle : needles) {
        for (bool ignoreCase : {false, true}) {
          const Pos found = textFind(text, needle, 1, ignoreCase);
          ASSERT_EQ(found, oracleFind(text, needle, 1, ignoreCase));
          if (pair) {
            // A result of 3 would mean a match beginning on the trailing byte.
            ASSERT_NE(found, 3);
          }
          // A "before" of -1 searches the whole text.
          const Pos last = textFindLast(text, needle, -1, ignoreCase);
          ASSERT_EQ(last, oracleFindLast(text, needle, -1, ignoreCase));
          if (pair) {
            ASSERT_NE(last, 3);
          }
        }
      }
      // Replace and split share the search; the second byte alone is enough.
      ASSERT_EQ(textReplace(text, needles[0], "", 1, -1, true), oracleReplace(text, needles[0], "", 1, -1, true));
      ASSERT_EQ(textSplit(text, needles[0]), oracleSplit(text, needles[0]));
      // A start on the second byte moves on to the next character.
      ASSERT_EQ(textFind(text, Text(1, c1), 3), pair ? (c1 == '>' ? 4 : -1) : 3);
      // Casing leaves both bytes of a pair alone, and only them.
      if (pair) {
        ASSERT_EQ(textUpper(Text{'a', c0, c1, 'z'}), Text({'A', c0, c1, 'Z'}));
        ASSERT_EQ(textLower(Text{'A', c0, c1, 'Z'}), Text({'a', c0, c1, 'z'}));
      }
    }
  }
}

// ---- small random texts against the oracle ---------------------------------

TEST(TextOps, AgreeWithTheOracleOnRandomTexts) {
  const char alphabet[] = {'a', 'A', 'b', '\\', '|', ' ', '\x80', '\x81', '\xA1', '\xD6', '\xFE', '\xFF', '\x5C', '\x61'};
  // The fixed seed makes every run draw the same texts, so failures repeat.
  std::mt19937 random(12345);
  auto pick = [&](std::size_t maxLength) {
    // Length is drawn from 0 to maxLength inclusive.
    Text t(random() % (maxLength + 1), ' ');
    for (char& c : t) c = alphabet[random() % sizeof alphabet];
    return t;
  };
  for (int round = 0; round < 40000; ++round) {
    const Text text = pick(9);
    const Text needle = pick(3);
    // Starts run from -1 to 10, which covers negative, zero, inside and past the end of texts of
    // at most 9 bytes.
    const Pos start = static_cast<Pos>(random() % 12) - 1;
    const bool ignoreCase = random() % 2 == 0;
    SCOPED_TRACE(::testing::Message() << "text=" << ::testing::PrintToString(text)
                                      << " needle=" << ::testing::PrintToString(needle) << " start=" << start
                                      << " ignoreCase=" << ignoreCase);
    ASSERT_EQ(textFind(text, needle, start, ignoreCase), oracleFind(text, needle, start, ignoreCase));
    ASSERT_EQ(textFindLast(text, needle, start, ignoreCase), oracleFindLast(text, needle, start, ignoreCase));
    // Counts run from -1 to 2: no limit, none, one or two replacements.
    const Pos count = static_cast<Pos>(random() % 4) - 1;
    ASSERT_EQ(textReplace(text, needle, "<>", start, count, ignoreCase),
              oracleReplace(text, needle, "<>", start, count, ignoreCase));
    // Split is case-sensitive and takes no start, so only the text and the needle vary here.
    ASSERT_EQ(textSplit(text, needle), oracleSplit(text, needle));
    ASSERT_EQ(textTrim(text), oracleTrim(text));
  }
}

}  // namespace
}  // namespace varnelo
