// The text operations against a plain reference implementation that walks the
// text one character at a time and compares byte by byte.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "text/text_ops.h"

namespace {

using varnelo::Pos;
using varnelo::Text;

// Folds only the ASCII letters A to Z; every other byte, including bytes of two-byte characters,
// compares as it is.
unsigned char fold(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

// Only 0x81 to 0xFE open a two-byte character; 0x80 and 0xFF stand alone.
bool opensPair(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

// A lead byte in the last position has no second byte to take, so it counts as a character of one
// byte.
std::size_t step(const Text& t, std::size_t i) {
  return (opensPair(static_cast<unsigned char>(t[i])) && i + 1 < t.size()) ? 2 : 1;
}

// `trail` marks a byte that follows a lead byte; lead and trail bytes always compare exactly. With
// `icase`, for example, text 0x82 'A' does not match needle 0x82 'a', because 'A' is a trail byte.
bool matchesAt(const Text& t, std::size_t p, const Text& n, bool icase) {
  if (p + n.size() > t.size()) return false;
  bool trail = false;
  for (std::size_t k = 0; k < n.size(); ++k) {
    unsigned char a = t[p + k], b = n[k];
    bool exact = trail || opensPair(a) || !icase;
    if (exact ? a != b : fold(a) != fold(b)) return false;
    trail = !trail && opensPair(a);
  }
  return true;
}

// Searching for an empty text finds byte 1 whenever the searched part is not
// empty; a start inside a two-byte character (counting characters from byte
// 1) moves on to the next character.
Pos refFind(const Text& t, const Text& n, Pos start, bool icase) {
  // Positions are 1-based, and a start of 1, 0 or below means byte 0; for example, start 5 means
  // byte index 4.
  const std::size_t i = start <= 1 ? 0 : static_cast<std::size_t>(start - 1);
  if (i >= t.size()) return -1;
  if (n.empty()) return 1;
  std::size_t from = 0;
  while (from < i) from += step(t, from);
  for (std::size_t p = from; p < t.size(); p += step(t, p)) {
    if (matchesAt(t, p, n, icase)) return static_cast<Pos>(p) + 1;
  }
  return -1;
}

Pos refFindLast(const Text& t, const Text& n, Pos before, bool icase) {
  Text hay = t;
  // A `before` outside 1 to the text length searches the whole text; `before` 1 leaves nothing to
  // search, so the result is -1.
  if (before >= 1 && static_cast<std::size_t>(before - 1) < t.size()) hay = t.substr(0, before - 1);
  Pos last = -1;
  if (n.empty()) {
    // An empty needle gives the position of the last character start, or -1 for empty text.
    for (std::size_t p = 0; p < hay.size(); p += step(hay, p)) last = static_cast<Pos>(p) + 1;
    return last;
  }
  for (std::size_t p = 0; p < hay.size(); p += step(hay, p)) {
    if (matchesAt(hay, p, n, icase)) last = static_cast<Pos>(p) + 1;
  }
  return last;
}

std::vector<Text> refSplit(const Text& t, const Text& sep) {
  std::vector<Text> items;
  if (t.empty()) return items;
  // An empty text gives no items, and an empty separator gives the whole text as one item.
  if (sep.empty()) return {t};
  std::size_t from = 0;
  for (std::size_t p = 0; p < t.size();) {
    if (matchesAt(t, p, sep, false)) {
      items.push_back(t.substr(from, p - from));
      from = p + sep.size();
      // A separator that ends in a lone lead byte ends inside a character:
      // the next item starts there, but the search goes on from the next
      // character.
      while (p < from) p += step(t, p);
    } else {
      p += step(t, p);
    }
  }
  // A trailing separator adds no empty last item: "a,b," split on "," gives "a" and "b", while
  // ",a" gives "" and "a".
  if (from < t.size()) items.push_back(t.substr(from));
  return items;
}

Text refTrim(const Text& t) {
  std::vector<std::pair<std::size_t, std::size_t>> chars;
  for (std::size_t p = 0; p < t.size(); p += step(t, p)) chars.emplace_back(p, step(t, p));
  auto isSpace = [&](std::pair<std::size_t, std::size_t> c) {
    if (c.second == 1) return t[c.first] == ' ';
    // Only the ASCII blank and the pair 0xA1 0xA1 are trimmed; tabs and newlines stay.
    return static_cast<unsigned char>(t[c.first]) == 0xA1 && static_cast<unsigned char>(t[c.first + 1]) == 0xA1;
  };
  std::size_t b = 0, e = chars.size();
  while (b < e && isSpace(chars[b])) ++b;
  while (e > b && isSpace(chars[e - 1])) --e;
  if (b == e) return Text();
  return t.substr(chars[b].first, chars[e - 1].first + chars[e - 1].second - chars[b].first);
}

void check(bool ok) {
  // abort rather than assert, so the check still holds when NDEBUG is defined and the fuzzer
  // records the failure.
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const bool icase = in.ConsumeBool();
  const Pos start = in.ConsumeIntegralInRange<Pos>(-2, 70);
  const Pos count = in.ConsumeIntegralInRange<Pos>(-1, 5);
  const Text needle = in.ConsumeRandomLengthString(8);
  const Text replacement = in.ConsumeRandomLengthString(8);
  const Text text = in.ConsumeRemainingBytesAsString();
  // Only the needle and the text must be free of NUL; the replacement may hold one.
  if (needle.find('\0') != Text::npos || text.find('\0') != Text::npos) return 0;

  check(varnelo::textFind(text, needle, start, icase) == refFind(text, needle, start, icase));
  check(varnelo::textFindLast(text, needle, start, icase) == refFindLast(text, needle, start, icase));
  check(varnelo::textSplit(text, needle) == refSplit(text, needle));
  check(varnelo::textTrim(text) == refTrim(text));

  // Replace: rebuild from the reference find.
  Text expected;
  if (needle.empty() || count == 0) {
    expected = text;
  } else {
    std::size_t copied = 0;
    Pos at = start, done = 0;
    // A negative count replaces every match. Each search resumes just past the previous match, so
    // matches never overlap: "aaa" with needle "aa" is replaced once.
    for (Pos q; (count < 0 || done < count) && (q = refFind(text, needle, at, icase)) > 0; ++done) {
      expected += text.substr(copied, q - 1 - copied) + replacement;
      copied = q - 1 + needle.size();
      at = static_cast<Pos>(copied) + 1;
    }
    expected += text.substr(copied);
  }
  check(varnelo::textReplace(text, needle, replacement, start, count, icase) == expected);

  // A negative start counts as length 0 for Left and Right.
  const std::size_t n = start < 0 ? 0 : static_cast<std::size_t>(start);
  check(varnelo::textLeft(text, start) == (start <= 0 ? Text() : text.substr(0, n)));
  check(varnelo::textRight(text, start) ==
        (start <= 0 ? Text() : text.substr(text.size() > n ? text.size() - n : 0)));
  const std::size_t from = start <= 1 ? 0 : static_cast<std::size_t>(start - 1);
  check(varnelo::textMiddle(text, start, count) ==
        (count <= 0 || from >= text.size() ? Text() : text.substr(from, count)));
  // Case mapping must work byte for byte: the length stays the same, and lowering first changes
  // nothing that upper case would show.
  check(varnelo::textUpper(varnelo::textLower(text)) == varnelo::textUpper(text));
  check(varnelo::textUpper(text).size() == text.size());
  return 0;
}
