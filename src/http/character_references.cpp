#include "http/character_references.h"

#include <algorithm>
#include <cstddef>

#include "http/named_references_table.h"
#include "platform/utf8_form.h"

namespace varnelo {

namespace {

constexpr std::size_t kLongestName = 32;  // "CounterClockwiseContourIntegral;"

bool isAsciiAlphanumeric(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

int digitValue(char c, bool hex) {
  if (c >= '0' && c <= '9') return c - '0';
  if (!hex) return -1;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// What windows-1252 reads the bytes 0x80 to 0x9F as; 0 where it reads
// nothing (the code then stands for itself).
constexpr char32_t kWindows1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The characters of the table entry named exactly `name`; null when none.
const named_references::Entry* entryNamed(std::string_view name) {
  const auto* begin = std::begin(named_references::kTable);
  const auto* end = std::end(named_references::kTable);
  const auto* at = std::lower_bound(begin, end, name,
                                    [](const named_references::Entry& e, std::string_view n) { return e.name < n; });
  return at != end && at->name == name ? at : nullptr;
}

// The numeric reference at `text[at]` (which is "&#"): appends its
// character to `out` and returns its length; 0 when none starts there.
std::size_t numericReference(std::string_view text, std::size_t at, std::string& out) {
  std::size_t i = at + 2;
  const bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
  if (hex) ++i;
  const std::size_t digitsStart = i;
  char32_t code = 0;
  for (; i < text.size(); ++i) {
    const int digit = digitValue(text[i], hex);
    if (digit < 0) break;
    code = code * (hex ? 16 : 10) + static_cast<char32_t>(digit);
    if (code > 0x10FFFF) code = 0x110000;  // stays beyond the range
  }
  if (i == digitsStart) return 0;
  if (i < text.size() && text[i] == ';') ++i;
  if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
    code = 0xFFFD;
  } else if (code >= 0x80 && code <= 0x9F && kWindows1252High[code - 0x80] != 0) {
    code = kWindows1252High[code - 0x80];
  }
  platform::appendUtf8(code, out);
  return i - at;
}

// The named reference at `text[at]` (which is "&"): appends its characters
// to `out` and returns its length; 0 when none is read there.
std::size_t namedReference(std::string_view text, std::size_t at, ReferenceContext context, std::string& out) {
  std::size_t run = 0;
  while (at + 1 + run < text.size() && run < kLongestName && isAsciiAlphanumeric(text[at + 1 + run])) ++run;
  if (run == 0) return 0;
  // The longest name first: with its ";", then the older names without it.
  if (at + 1 + run < text.size() && text[at + 1 + run] == ';') {
    if (const auto* entry = entryNamed(text.substr(at + 1, run + 1))) {
      out += entry->characters;
      return run + 2;
    }
  }
  for (std::size_t length = run; length > 0; --length) {
    const auto* entry = entryNamed(text.substr(at + 1, length));
    if (!entry) continue;
    const std::size_t after = at + 1 + length;
    if (context == ReferenceContext::attributeValue && after < text.size() &&
        (isAsciiAlphanumeric(text[after]) || text[after] == '='))
      return 0;
    out += entry->characters;
    return length + 1;
  }
  return 0;
}

}  // namespace

std::string decodeCharacterReferencesUtf8(std::string_view text, ReferenceContext context) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t amp = text.find('&', i);
    if (amp == std::string_view::npos) {
      out.append(text.substr(i));
      break;
    }
    out.append(text.substr(i, amp - i));
    std::size_t length = 0;
    if (amp + 1 < text.size() && text[amp + 1] == '#') {
      length = numericReference(text, amp, out);
    } else {
      length = namedReference(text, amp, context, out);
    }
    if (length == 0) {
      out += '&';
      length = 1;
    }
    i = amp + length;
  }
  return out;
}

}  // namespace varnelo
