// The pure rules of the engine: counting, folder names, picture addresses,
// progress values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/job_intake.h"
#include "app/page_worker.h"
#include "app/request_verdict.h"
#include "text/regex_object.h"

namespace varnelo {
namespace {

struct CountCase {
  const char* label;
  Text text;
  Text subtext;
  bool caseSensitive;
  int expected;
};

TEST(CountOccurrences, CountsWithoutOverlapAndNeverInsideATwoByteCharacter) {
  const CountCase cases[] = {
      {"no overlap", "aaa", "aa", true, 1},
      {"four a give two", "aaaa", "aa", true, 2},
      {"case ignored", "x.jpg", ".JPG", false, 1},
      {"case kept", "x.jpg", ".JPG", true, 0},
      {"mixed cases", "a.Jpg b.JPG c.jpg", ".jpg", false, 3},
      {"empty text", "", "a", false, 0},
      {"empty subtext", "abc", "", false, 0},
      {"line breaks", "a\r\nb\r\nc", "\r\n", false, 2},
      {"lone LF is no line break", "a\nb\r\n", "\r\n", false, 1},
      // 0xB5 0x5C is one character: its second byte is no backslash.
      {"second byte 0x5C", "\xb5\\\\", "\\", true, 1},
      // 0x81 0x7C is one character; only the single | counts.
      {"second byte 0x7C", "\x81|x|", "|", true, 1},
      // 0xC1 0x41 is one character; the A after it does count.
      {"letter as second byte", "\xc1" "AA", "a", false, 1},
      {"two-byte subtext", "\xd6\xd0\xd6\xd0", "\xd6\xd0", true, 2},
      {"no match across characters", "\xb0\xa1\xb0\xa1", "\xa1\xb0", true, 0},
      // The euro sign (0x80) and 0xFF are single bytes: what follows them counts.
      {"after the euro sign", "\x80.jpg", ".jpg", false, 1},
      {"after 0xFF", "\xff.GIF", ".gif", false, 1},
  };
  for (const CountCase& c : cases) {
    EXPECT_EQ(countOccurrences(c.text, c.subtext, c.caseSensitive), c.expected) << c.label;
  }
}

struct NameCase {
  const char* label;
  Text name;
  Text expected;
};

TEST(SafeFolderName, ReplacesOnlySingleByteTroubleAndCutsOnCharacterBoundaries) {
  const Text long120(120, 'a');
  const NameCase cases[] = {
      {"plain", "My Page", "My Page"},
      {"empty stays empty", "", ""},
      {"separators", "a/b\\c", "a_b_c"},
      {"every reserved character", ":*?\"<>|", "_______"},
      {"control characters", std::string("a\tb\rc\nd\x01" "e\x1f", 10), "a_b_c_d_e_"},
      {"climbing out", "../../etc", ".._.._etc"},
      {"dot", ".", "_"},
      {"dot dot", "..", "_"},
      {"leading spaces stay, trailing ones go", "  a  ", "  a"},
      {"delete and other punctuation stay", "a\x7f#%&'()+,;=@[]^`{}~", "a\x7f#%&'()+,;=@[]^`{}~"},
      {"second byte 0x5C kept", "\xb5\\\xc4\\", "\xb5\\\xc4\\"},
      {"second byte 0x7C kept", "\x81|a|", "\x81|a_"},
      {"Chinese kept", "\xd6\xd0\xce\xc4", "\xd6\xd0\xce\xc4"},
      // A first byte without a usable second byte is no character: it would
      // merge with the separator that follows it in a path.
      {"lone first byte at the end", "ab\xd6", "ab_"},
      {"first byte before a slash", "\xd6/x", "__x"},
      // The euro sign is a character of its own; 0xFF is no character.
      {"euro sign kept", "Price 9\x80", "Price 9\x80"},
      {"euro sign before a slash", "\x80/x", "\x80_x"},
      {"0xFF replaced", "a\xff" "b", "a_b"},
      {"cut after the euro sign", Text(119, 'a') + "\x80\xd6\xd0", Text(119, 'a') + "\x80"},
      {"120 bytes kept", long120, long120},
      {"cut to 120", long120 + "bcd", long120},
      {"cut before a split character", Text(119, 'a') + "\xd6\xd0" + "z", Text(119, 'a')},
      {"cut after a whole character", Text(118, 'a') + "\xd6\xd0" + "z", Text(118, 'a') + "\xd6\xd0"},
      {"replacement counted before the cut", Text(119, '/') + "\xd6\xd0", Text(119, '_')},
  };
  for (const NameCase& c : cases) {
    EXPECT_EQ(safeFolderName(c.name), c.expected) << c.label;
  }
}

// Windows drops trailing blanks and dots from a folder name and keeps device
// names for devices: both builds give every page a name Windows can hold,
// the same on both. Each case below has come from a real page or is a name
// Windows would refuse or change.
TEST(SafeFolderName, GivesANameWindowsKeepsAsItIs) {
  const NameCase cases[] = {
      // "百度一下，你就知道      "
      {"title ending in six blanks",
       "\xb0\xd9\xb6\xc8\xd2\xbb\xcf\xc2\xa3\xac\xc4\xe3\xbe\xcd\xd6\xaa\xb5\xc0      ",
       "\xb0\xd9\xb6\xc8\xd2\xbb\xcf\xc2\xa3\xac\xc4\xe3\xbe\xcd\xd6\xaa\xb5\xc0"},
      {"title ending in one blank", "Good Think_God Think ", "Good Think_God Think"},
      // "… 劇集專區 - ": 區 is 85 5E, whose second byte is "^".
      {"blank, dash, blank", "\xa1\xad \x84\xa1\xbc\xaf\x8c\xa3\x85\x5e - ",
       "\xa1\xad \x84\xa1\xbc\xaf\x8c\xa3\x85\x5e -"},
      // "更多精彩内容..."
      {"trailing dots", "\xb8\xfc\xb6\xe0\xbe\xab\xb2\xca\xc4\xda\xc8\xdd...",
       "\xb8\xfc\xb6\xe0\xbe\xab\xb2\xca\xc4\xda\xc8\xdd"},
      {"blanks and dots mixed at the end", "a. . .", "a"},
      {"dots inside stay", "a.b c", "a.b c"},
      {"leading dots and blanks stay", " . a", " . a"},
      {"only blanks", "   ", "_"},
      {"three dots", "...", "_"},
      {"blanks and dots", " . ", "_"},
      {"ideographic space stays", "a\xa1\xa1", "a\xa1\xa1"},
      {"replaced characters are no blanks", "a?", "a_"},
      {"tab becomes _ and stays", "a\t", "a_"},
      // Devices: the part before the first dot, less its trailing blanks.
      {"CON", "CON", "_CON"},
      {"con", "con", "_con"},
      {"nul with extensions", "nul.tar.gz", "_nul.tar.gz"},
      {"Com1, a blank, an extension", "Com1 .txt", "_Com1 .txt"},
      {"PRN", "PRN", "_PRN"},
      {"aux.", "aux.", "_aux"},
      {"device after trailing blanks go", "LPT9  ", "_LPT9"},
      {"COM9", "COM9", "_COM9"},
      {"lpt1.x", "lpt1.x", "_lpt1.x"},
      {"COM0 is no device", "COM0", "COM0"},
      {"COM10 is no device", "COM10", "COM10"},
      {"LPT is no device", "LPT", "LPT"},
      {"CONSOLE is no device", "CONSOLE", "CONSOLE"},
      {"leading blank: no device", " CON", " CON"},
      {"device inside a name", "a CON", "a CON"},
      {"device after the first dot", "x.CON", "x.CON"},
      // The cut comes first, then the trailing blanks go.
      {"cut at 120 then ending in a blank", Text(119, 'a') + " bcd", Text(119, 'a')},
      {"cut at 120 then ending in blanks and dots", Text(110, 'a') + ". . . . . .xyz", Text(110, 'a')},
      {"cut before a split character, then the blank goes", Text(118, 'a') + " \xd6\xd0", Text(118, 'a')},
      {"120 blanks then a letter", Text(120, ' ') + "a", "_"},
      {"a two-byte character before the blanks stays whole", "\xd6\xd0  ", "\xd6\xd0"},
      // "_" in front of a long device name: still at most 120 bytes, and no
      // trailing blank once cut.
      {"long device name cut again", "CON." + Text(114, 'x') + " y", "_CON." + Text(114, 'x')},
      {"long device name cut before a dot and a blank", "nul." + Text(113, 'x') + ". y",
       "_nul." + Text(113, 'x')},
      {"long device name cut before a character", "AUX." + Text(114, 'x') + "\xd6\xd0",
       "_AUX." + Text(114, 'x')},
  };
  for (const NameCase& c : cases) {
    const Text safe = safeFolderName(c.name);
    EXPECT_EQ(safe, c.expected) << c.label;
    EXPECT_LE(safe.size(), 120u) << c.label;
  }
}

TEST(SafeFolderName, NeverTouchesTheSecondByteOfAnyTwoByteCharacter) {
  for (int lead = 0x81; lead <= 0xFE; ++lead) {
    for (int trail = 0x40; trail <= 0xFE; ++trail) {
      const Text character{static_cast<char>(lead), static_cast<char>(trail)};
      ASSERT_EQ(safeFolderName(character), character) << lead << " " << trail;
      // Trailing blanks and dots go, never a second byte with them.
      ASSERT_EQ(safeFolderName(character + " . "), character) << lead << " " << trail;
      ASSERT_EQ(safeFolderName(Text(118, 'a') + character + " "), Text(118, 'a') + character)
          << lead << " " << trail;
    }
  }
}

TEST(StatusCodeOf, ReadsTheStatusLineAndOnlyItsCodeIn200To299IsASuccess) {
  struct Case {
    Text headers;
    int code;
    bool success;
  };
  const Case cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\n", 200, true},
      {"HTTP/1.1 204 No Content\r\n\r\n", 204, true},
      {"HTTP/1.1 299 Whatever\r\n\r\n", 299, true},
      {"HTTP/1.0 203 Non-Authoritative Information\r\n\r\n", 203, true},
      {"HTTP/2 200\r\n\r\n", 200, true},
      {"HTTP/1.1 200", 200, true},
      {"HTTP/1.1 404 Not Found\r\n\r\n", 404, false},
      {"HTTP/1.1 500 Internal Server Error\r\n\r\n", 500, false},
      {"HTTP/1.1 302 Found\r\nLocation: /x\r\n\r\n", 302, false},
      {"HTTP/1.1 199 Early\r\n\r\n", 199, false},
      {"HTTP/1.1 300 Multiple Choices\r\n\r\n", 300, false},
      // Nothing readable is no success either.
      {"HTTP/1.1 2000 OK\r\n\r\n", 0, false},
      {"HTTP/1.1 20 OK\r\n\r\n", 0, false},
      {"HTTP/1.1 4x4 OK\r\n\r\n", 0, false},
      {"HTTP/1.1\r\nX-Code: 404 Not Found\r\n\r\n", 0, false},
      {"     ", 0, false},
      {"", 0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(statusCodeOf(c.headers), c.code) << ::testing::PrintToString(c.headers);
    EXPECT_EQ(isSuccessStatus(c.headers), c.success) << ::testing::PrintToString(c.headers);
  }
}

TEST(ChoosePageName, NameMarkersWinOverTheTitleAndLetterCaseMatters) {
  const Text marker = "<!-- \xc3\xfb\xb3\xc6 -->";
  const Text markerEnd = "<!-- end \xc3\xfb\xb3\xc6 -->";
  const NameCase cases[] = {
      {"title", "<html><title>Hello</title>", "Hello"},
      {"capital title tag", "<TITLE>Hello</TITLE>", ""},
      {"markers", "<title>T</title>" + marker + "Named" + markerEnd, "Named"},
      {"empty markers fall back", "<title>T</title>" + marker + markerEnd, "T"},
      {"neither", "<p>nothing</p>", ""},
      {"first title", "<title>A</title><title>B</title>", "A"},
      {"title ending in the euro sign", "<title>Price 9\x80</title>", "Price 9\x80"},
  };
  for (const NameCase& c : cases) {
    EXPECT_EQ(choosePageName(c.name), c.expected) << c.label;
  }
}

TEST(PictureAddressIn, RunsFromTheLastHttpAndIsCappedAt10000Bytes) {
  const NameCase cases[] = {
      {"full address", "<img src=\"https://a.test/x.jpg", "https://a.test/x.jpg"},
      {"last http wins", "http://a/ <a href=http://b/>c.jpg", "http://b/>c.jpg"},
      {"link before a plain name", "<a href=\"http://l/\">x</a><img src=\"p.jpg",
       "http://l/\">x</a><img src=\"p.jpg"},
      {"no http", "<img src=\"/p.jpg", ""},
      {"capital HTTP is not found", "HTTP://a/p.jpg", ""},
  };
  for (const NameCase& c : cases) {
    EXPECT_EQ(pictureAddressIn(c.name), c.expected) << c.label;
  }
  const Text longAddress = "http://a/" + Text(20000, 'x') + ".jpg";
  EXPECT_EQ(pictureAddressIn("<img " + longAddress), longAddress.substr(0, 10000));
}

TEST(ProgressPercent, TruncatesTheDoublePrecisionShare) {
  struct Case {
    int n, total, expected;
  };
  const Case cases[] = {{29, 100, 28}, {1, 3, 33},  {2, 3, 66}, {3, 3, 100},
                        {1, 4, 25},    {2, 4, 50},  {1, 1, 100}, {1, 0, 0},
                        {255, 300, 85}};
  for (const Case& c : cases) {
    EXPECT_EQ(progressPercent(c.n, c.total), c.expected) << c.n << "/" << c.total;
  }
}

TEST(SetProcessUserAgent, SaysThatThereIsNoLayerToSet) {
  EXPECT_FALSE(setProcessUserAgent("Agent/1.0"));
}

}  // namespace
}  // namespace varnelo

namespace varnelo {
namespace {

// The list cleaning as the expression object does it: the oracle.
Text normalisedByExpression(Text text) {
  if (text.starts_with("\r\n")) text.erase(0, 2);
  if (text.ends_with("\r\n")) text.erase(text.size() - 2);
  RegexObject regex;
  regex.execute("(?:^\\r|\\n$)", text);
  return regex.replace("");
}

// Every list of up to seven units from {a, CR, LF, a two-byte character}
// is cleaned exactly as the expression "(?:^\r|\n$)" cleans it.
TEST(NormaliseAddressList, AgreesWithTheExpressionOnEverySmallList) {
  const Text units[] = {"a", "\r", "\n", "\xb0\xa1"};
  std::vector<Text> lists = {""};
  for (int length = 1; length <= 7; ++length) {
    std::vector<Text> longer;
    for (const Text& list : lists) {
      for (const Text& unit : units) longer.push_back(list + unit);
    }
    for (const Text& list : longer) {
      ASSERT_EQ(normaliseAddressList(list), normalisedByExpression(list)) << ::testing::PrintToString(list);
    }
    lists = std::move(longer);
  }
}

}  // namespace
}  // namespace varnelo
