#include "text/code_page.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "platform/code_page_composition.h"
#include "platform/code_page_conversion.h"
#include "platform/utf8_form.h"
#include "text/text_ops.h"

namespace varnelo {

namespace {

// `text` up to, not including, its first NUL: a Text ends there.
std::string_view upToNul(std::string_view text) { return text.substr(0, text.find('\0')); }

// The UTF-16 units of `data` (low byte first; an odd last byte ignored) up
// to, not including, the first zero unit.
std::u16string unitsUpToZero(const Bytes& data) {
  std::u16string units(data.size() / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i) {
    units[i] = static_cast<char16_t>(data[2 * i] | data[2 * i + 1] << 8);
  }
  units.resize(std::u16string_view(units).find(u'\0') == std::u16string_view::npos
                   ? units.size()
                   : units.find(u'\0'));
  return units;
}

// `units` as UTF-16LE bytes followed by one zero unit.
Bytes terminatedBytes(const std::u16string& units) {
  Bytes bytes(2 * units.size() + 2, 0);
  for (std::size_t i = 0; i < units.size(); ++i) {
    bytes[2 * i] = static_cast<std::uint8_t>(units[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<std::uint8_t>(units[i] >> 8);
  }
  return bytes;
}

// `units` in code page 936, base characters and marks composed as
// fromUtf16Bytes composes them.
Text gbkOf(std::u16string_view units) {
  Text text;
  platform::wideToMultiByte(kCodePageGbk, units, text, /*compositeCheck=*/true);
  return text;
}

template <typename Char>
std::size_t questionMarksIn(std::basic_string_view<Char> text) {
  std::size_t count = 0;
  for (Char c : text) count += c == Char('?') ? 1 : 0;
  return count;
}

// True when the 936 form `gbk` of `units` stands in "?" for none of them.
bool holdsAll(std::u16string_view units, std::string_view gbk) {
  return questionMarksIn(gbk) == questionMarksIn(units);
}

bool isGbkTrailByte(char byte) {
  const auto value = static_cast<unsigned char>(byte);
  return value >= 0x40 && value <= 0xFE && value != 0x7F;
}

bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The number of units (1 or 2) of the character that starts at `at`.
std::size_t characterLength(std::u16string_view units, std::size_t at) {
  return isHighSurrogate(units[at]) && at + 1 < units.size() && isLowSurrogate(units[at + 1]) ? 2 : 1;
}

// The code point of the `length` units at `at`; U+FFFD for a lone surrogate.
char32_t codePointAt(std::u16string_view units, std::size_t at, std::size_t length) {
  if (length == 2) return 0x10000 + ((units[at] - 0xD800) << 10) + (units[at + 1] - 0xDC00);
  const char16_t unit = units[at];
  return isHighSurrogate(unit) || isLowSurrogate(unit) ? char32_t(0xFFFD) : char32_t(unit);
}

// Appends the %XX escapes of the UTF-8 bytes of `point` to `out`.
void appendEscapedUtf8(char32_t point, Text& out) {
  const platform::Utf8Form utf8 = platform::utf8FormOf(point);
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (std::size_t i = 0; i < utf8.size; ++i) {
    out += '%';
    out += kHex[utf8.bytes[i] >> 4];
    out += kHex[utf8.bytes[i] & 15];
  }
}

// The end of the character that starts at `at` together with the marks that
// compose onto it, so that a base and its mark are converted as one.
std::size_t composedCharacterEnd(std::u16string_view units, std::size_t at) {
  std::size_t end = at + characterLength(units, at);
  if (end - at == 2) return end;
  char16_t composed = units[at];
  while (end < units.size()) {
    composed = platform::precomposedOf(composed, units[end]);
    if (composed == 0) break;
    ++end;
  }
  return end;
}

}  // namespace

// The buffers of these conversions are sized on the platform by counting in
// the ANSI code page and filled in another; with the ANSI code page being 936
// the counts are exact, except where a target form needs more room than the
// count gives (a euro sign or a replaced sequence takes one byte in 936 and
// three in UTF-8). Our buffers grow as needed, so those texts come out whole
// instead of cut short or empty.

Bytes toUtf16Bytes(const Text& text) {
  if (text.empty()) return Bytes();
  return decodeToUtf16(text, kCodePageGbk);
}

Text fromUtf16Bytes(const Bytes& data) {
  Text text;
  platform::wideToMultiByte(kCodePageGbk, unitsUpToZero(data), text, /*compositeCheck=*/true);
  return text;
}

Text addressFromUtf16Bytes(const Bytes& data) {
  const std::u16string units = unitsUpToZero(data);
  Text whole = gbkOf(units);
  if (holdsAll(units, whole)) return whole;  // every list that 936 holds reads as always
  Text text;
  text.reserve(whole.size() + whole.size() / 2);
  const std::u16string_view view(units);
  for (std::size_t at = 0; at < view.size();) {
    const std::size_t end = composedCharacterEnd(view, at);
    const std::u16string_view character = view.substr(at, end - at);
    const Text gbk = gbkOf(character);
    if (holdsAll(character, gbk)) {
      text += gbk;
    } else {
      // A base and mark that 936 cannot hold composed: each on its own.
      for (std::size_t k = at; k < end;) {
        const std::size_t length = characterLength(view, k);
        const std::u16string_view one = view.substr(k, length);
        const Text part = gbkOf(one);
        if (holdsAll(one, part)) {
          text += part;
        } else {
          appendEscapedUtf8(codePointAt(view, k, length), text);
        }
        k += length;
      }
    }
    at = end;
  }
  return text;
}

Bytes decodeToUtf16(const Text& text, int codePage) {
  std::u16string units;
  platform::multiByteToWide(codePage, upToNul(text), units);
  return terminatedBytes(units);
}

Text encodeFromUtf16(const Bytes& data, int codePage) {
  Text text;
  platform::wideToMultiByte(codePage, unitsUpToZero(data), text);
  // A Text holds no NUL; only the UTF-16 and UTF-32 forms could produce one.
  text.resize(std::string_view(text).find('\0') == std::string_view::npos ? text.size()
                                                                          : text.find('\0'));
  return text;
}

Text gbkToUtf8(std::string_view text) {
  const std::string_view gbk = upToNul(text);
  // ASCII reads the same in both; most addresses and captions are nothing else.
  if (std::all_of(gbk.begin(), gbk.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    return Text(gbk);
  }
  // A piece at a time, so that a long text is never held whole as UTF-16.
  // Pieces end where a character ends: a lead byte takes the byte after it
  // when that is a trail byte, and every other byte stands alone, as the
  // decoder reads them; no 936 character lies beyond the basic plane, so no
  // surrogate pair is ever split.
  constexpr std::size_t kPiece = std::size_t{1} << 16;
  Text utf8;
  utf8.reserve(gbk.size() + gbk.size() / 2);
  std::u16string units;
  for (std::size_t start = 0; start < gbk.size();) {
    std::size_t end = start;
    while (end < gbk.size() && end - start < kPiece) {
      end += isLeadByte(static_cast<unsigned char>(gbk[end])) && end + 1 < gbk.size() && isGbkTrailByte(gbk[end + 1]) ? 2 : 1;
    }
    units.clear();
    platform::multiByteToWide(kCodePageGbk, gbk.substr(start, end - start), units);
    platform::wideToMultiByte(kCodePageUtf8, units, utf8);
    start = end;
  }
  return utf8;
}

}  // namespace varnelo
