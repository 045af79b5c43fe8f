#include "platform/code_page_conversion.h"

#include <windows.h>

#include <algorithm>
#include <climits>
#include <cstdint>

#include "platform/code_page_composition.h"

// The conversions over MultiByteToWideChar and WideCharToMultiByte. The
// system decides what each byte sequence means; what stands in for a
// sequence that does not decode is decided here, the same way the Linux
// build decides it, so both builds give the same units for the same bytes.
// Code page 936 is always named by number: the process's ANSI code page
// may be anything (Wine's is 1252 unless a Chinese locale is set up).

namespace varnelo::platform {

namespace {

enum class Family { singleByte, gbk, doubleByte, gb18030, utf8, utf16, utf32, stateful };

struct CodePage {
  int number;
  Family family;
  bool bigEndian = false;  // UTF-16 and UTF-32 only
};

constexpr CodePage kCodePages[] = {
    {37, Family::singleByte},     {437, Family::singleByte},    {500, Family::singleByte},
    {850, Family::singleByte},    {866, Family::singleByte},    {874, Family::singleByte},
    {932, Family::doubleByte},    {936, Family::gbk},           {949, Family::doubleByte},
    {950, Family::doubleByte},    {1200, Family::utf16, false}, {1201, Family::utf16, true},
    {1250, Family::singleByte},   {1251, Family::singleByte},   {1252, Family::singleByte},
    {1253, Family::singleByte},   {1254, Family::singleByte},   {1255, Family::singleByte},
    {1256, Family::singleByte},   {1257, Family::singleByte},   {1258, Family::singleByte},
    {1361, Family::doubleByte},   {10000, Family::singleByte},  {10007, Family::singleByte},
    {12000, Family::utf32, false}, {12001, Family::utf32, true}, {20127, Family::singleByte},
    {20866, Family::singleByte},  {20932, Family::doubleByte},  {20936, Family::doubleByte},
    {21866, Family::singleByte},  {28591, Family::singleByte},  {28592, Family::singleByte},
    {28593, Family::singleByte},  {28594, Family::singleByte},  {28595, Family::singleByte},
    {28596, Family::singleByte},  {28597, Family::singleByte},  {28598, Family::singleByte},
    {28599, Family::singleByte},  {28603, Family::singleByte},  {28605, Family::singleByte},
    {38598, Family::singleByte},  {50220, Family::stateful},    {50225, Family::stateful},
    {51932, Family::doubleByte},  {51936, Family::doubleByte},  {51949, Family::doubleByte},
    {54936, Family::gb18030},     {65000, Family::stateful},    {65001, Family::utf8},
};

bool isUnicodeForm(Family family) {
  return family == Family::utf8 || family == Family::utf16 || family == Family::utf32;
}

// The code pages that this system converts: those of the table that the
// system has (the Unicode forms are converted here).
const CodePage* findCodePage(int number) {
  for (const CodePage& page : kCodePages) {
    if (page.number != number) continue;
    if (page.family == Family::utf16 || page.family == Family::utf32) return &page;
    return ::IsValidCodePage(static_cast<UINT>(number)) ? &page : nullptr;
  }
  return nullptr;
}

bool isHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }
bool isSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }

void appendCodePoint(char32_t point, std::u16string& output) {
  if (point < 0x10000) {
    output.push_back(static_cast<char16_t>(point));
  } else if (point <= 0x10FFFF) {
    point -= 0x10000;
    output.push_back(static_cast<char16_t>(0xD800 + (point >> 10)));
    output.push_back(static_cast<char16_t>(0xDC00 + (point & 0x3FF)));
  } else {
    output.push_back(kReplacementUnit);
  }
}

// ---------------------------------------------------------------------------
// Multi-byte to wide

// Where a sequence starts and how long it is. `broken` marks one that does
// not decode whatever the system's tables say (a lead byte without its
// trail byte, a malformed UTF-8 sequence); `skip` is then how many bytes
// one U+FFFD stands for.
struct Sequence {
  std::size_t length = 1;
  bool broken = false;
};

bool isGbkLead(unsigned char byte) { return byte >= 0x81 && byte <= 0xFE; }
bool isGbkTrail(unsigned char byte) { return byte >= 0x40 && byte <= 0xFE && byte != 0x7F; }

// Length of the maximal start of a UTF-8 sequence at the front of `rest`,
// and whether it is a whole character.
Sequence utf8Sequence(std::string_view rest) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(rest[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return {1, false};
  std::size_t continuation;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    continuation = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    continuation = 2;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    continuation = 3;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {1, true};
  }
  std::size_t length = 1;
  while (length <= continuation && length < rest.size()) {
    const unsigned char next = byte(length);
    const bool fits = length == 1 ? (next >= low && next <= high) : (next >= 0x80 && next <= 0xBF);
    if (!fits) break;
    ++length;
  }
  return {length, length != continuation + 1};
}

// The sequence at the front of `rest` in a code page of `page`'s family
// (not the UTF-16 and UTF-32 forms, which are read elsewhere).
Sequence sequenceAt(const CodePage& page, std::string_view rest) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(rest[i]); };
  switch (page.family) {
    case Family::gbk:
      // 0x80 is the euro sign; 0xFF and a lead byte without a trail byte
      // decode to nothing (the byte after a lead byte is then read alone).
      if (byte(0) <= 0x80) return {1, false};
      if (isGbkLead(byte(0)) && rest.size() >= 2 && isGbkTrail(byte(1))) return {2, false};
      return {1, true};
    case Family::doubleByte:
      if (::IsDBCSLeadByteEx(static_cast<UINT>(page.number), byte(0))) {
        return rest.size() >= 2 ? Sequence{2, false} : Sequence{1, true};
      }
      return {1, false};
    case Family::gb18030:
      if (byte(0) < 0x81 || byte(0) == 0xFF) return {1, byte(0) >= 0x80};
      if (rest.size() >= 4 && byte(1) >= 0x30 && byte(1) <= 0x39) return {4, false};
      return rest.size() >= 2 ? Sequence{2, false} : Sequence{1, true};
    case Family::utf8:
      return utf8Sequence(rest);
    default:
      return {1, false};
  }
}

// How many bytes one U+FFFD stands for when the system rejects the
// sequence at the front of `rest`.
std::size_t rejectedLength(const CodePage& page, std::string_view rest) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(rest[i]); };
  if (page.family == Family::gbk || page.family == Family::doubleByte ||
      page.family == Family::gb18030) {
    return byte(0) >= 0x81 && rest.size() >= 2 && byte(1) >= 0x40 ? 2 : 1;
  }
  if (page.family == Family::utf8) return utf8Sequence(rest).length;
  return 1;
}

// Appends `bytes` decoded by the system; false, appending nothing, when the
// system finds a sequence it cannot decode (with `strict`) or fails.
bool systemDecode(int codePage, std::string_view bytes, bool strict, std::u16string& output) {
  if (bytes.empty()) return true;
  if (bytes.size() > INT_MAX / 2) return false;
  const DWORD flags = strict ? MB_ERR_INVALID_CHARS : 0;
  const int length = static_cast<int>(bytes.size());
  const int needed = ::MultiByteToWideChar(static_cast<UINT>(codePage), flags, bytes.data(), length,
                                           nullptr, 0);
  if (needed <= 0) return false;
  const std::size_t used = output.size();
  output.resize(used + static_cast<std::size_t>(needed));
  const int written = ::MultiByteToWideChar(static_cast<UINT>(codePage), flags, bytes.data(), length,
                                            reinterpret_cast<wchar_t*>(output.data() + used), needed);
  if (written <= 0) {
    output.resize(used);
    return false;
  }
  output.resize(used + static_cast<std::size_t>(written));
  return true;
}

// Appends a run of whole sequences: in one call when the system decodes all
// of it, else sequence by sequence, a rejected one becoming U+FFFD.
void decodeRun(const CodePage& page, std::string_view run, std::u16string& output) {
  if (systemDecode(page.number, run, true, output)) return;
  while (!run.empty()) {
    const std::size_t length = std::min(sequenceAt(page, run).length, run.size());
    if (systemDecode(page.number, run.substr(0, length), true, output)) {
      run.remove_prefix(length);
    } else {
      output.push_back(kReplacementUnit);
      run.remove_prefix(std::min(rejectedLength(page, run), run.size()));
    }
  }
}

// Runs no longer than this go to the system in one call, which bounds the
// work redone when a run holds a sequence the system rejects.
constexpr std::size_t kRunLimit = 4096;

void decodeBytes(const CodePage& page, std::string_view input, std::u16string& output) {
  std::size_t runStart = 0;
  std::size_t at = 0;
  while (at < input.size()) {
    const Sequence sequence = sequenceAt(page, input.substr(at));
    if (sequence.broken) {
      decodeRun(page, input.substr(runStart, at - runStart), output);
      output.push_back(kReplacementUnit);
      at += sequence.length;
      runStart = at;
      continue;
    }
    at += sequence.length;
    if (at - runStart >= kRunLimit) {
      decodeRun(page, input.substr(runStart, at - runStart), output);
      runStart = at;
    }
  }
  decodeRun(page, input.substr(runStart), output);
}

// UTF-16 and UTF-32 read by hand (the system's conversions do not take
// them): a lone surrogate and an incomplete last unit become U+FFFD.
void decodeWideForm(const CodePage& page, std::string_view input, std::u16string& output) {
  const std::size_t width = page.family == Family::utf16 ? 2 : 4;
  auto unitAt = [&](std::size_t at) {
    char32_t unit = 0;
    for (std::size_t k = 0; k < width; ++k) {
      const char32_t byte = static_cast<unsigned char>(input[at + k]);
      unit |= byte << (8 * (page.bigEndian ? width - 1 - k : k));
    }
    return unit;
  };
  std::size_t at = 0;
  for (; at + width <= input.size(); at += width) {
    const char32_t unit = unitAt(at);
    if (width == 4) {
      appendCodePoint(isSurrogate(unit) ? kReplacementUnit : unit, output);
    } else if (isHighSurrogate(unit) && at + 2 * width <= input.size() &&
               isLowSurrogate(unitAt(at + width))) {
      output.push_back(static_cast<char16_t>(unit));
      output.push_back(static_cast<char16_t>(unitAt(at + width)));
      at += width;
    } else {
      output.push_back(isSurrogate(unit) ? kReplacementUnit : static_cast<char16_t>(unit));
    }
  }
  if (at < input.size()) output.push_back(kReplacementUnit);
}

// ---------------------------------------------------------------------------
// Wide to multi-byte

// `input` with every character that `page` must not be asked for replaced
// by U+FFFD, so that the system never decides what becomes of it: a lone
// surrogate; in a code page without characters beyond the Basic
// Multilingual Plane, a surrogate pair (one default character, not two);
// in 936, U+F8F5, which the system would write as the lone byte 0xFF that
// reads back as nothing.
std::u16string withoutUnheldUnits(const CodePage& page, std::u16string_view input) {
  const bool holdsPairs = isUnicodeForm(page.family) || page.family == Family::gb18030 ||
                          page.family == Family::stateful;
  std::u16string out;
  out.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    const char16_t unit = input[i];
    if (isHighSurrogate(unit) && i + 1 < input.size() && isLowSurrogate(input[i + 1])) {
      if (holdsPairs) {
        out.push_back(unit);
        out.push_back(input[i + 1]);
      } else {
        out.push_back(kReplacementUnit);
      }
      ++i;
    } else if (isSurrogate(unit) || (page.family == Family::gbk && unit == 0xF8F5)) {
      out.push_back(kReplacementUnit);
    } else {
      out.push_back(unit);
    }
  }
  return out;
}

// Appends `units` encoded by the system. Characters the code page cannot
// hold become `defaultChar`; no "best fit" look-alikes are used (they would
// turn "à" into "a"). For the code pages that take no flags, the system's
// own default character stands in.
bool systemEncode(const CodePage& page, std::u16string_view units, std::string& output,
                  bool* usedDefault = nullptr) {
  if (units.empty()) return true;
  if (units.size() > INT_MAX / 4) return false;
  const bool plain = page.family == Family::utf8 || page.family == Family::stateful ||
                     page.family == Family::gb18030;
  const DWORD flags = plain ? 0 : WC_NO_BEST_FIT_CHARS;
  const char* defaultChar = plain ? nullptr : "?";
  BOOL defaulted = FALSE;
  BOOL* defaultedOut = plain ? nullptr : &defaulted;
  const auto* wide = reinterpret_cast<const wchar_t*>(units.data());
  const int length = static_cast<int>(units.size());
  const UINT codePage = static_cast<UINT>(page.number);
  const int needed =
      ::WideCharToMultiByte(codePage, flags, wide, length, nullptr, 0, defaultChar, defaultedOut);
  if (needed <= 0) return false;
  const std::size_t used = output.size();
  output.resize(used + static_cast<std::size_t>(needed));
  const int written = ::WideCharToMultiByte(codePage, flags, wide, length, output.data() + used,
                                            needed, defaultChar, defaultedOut);
  output.resize(used + static_cast<std::size_t>(written > 0 ? written : 0));
  if (usedDefault != nullptr) *usedDefault = defaulted != FALSE;
  return written > 0;
}

void encodeWideForm(const CodePage& page, std::u16string_view units, std::string& output) {
  const std::size_t width = page.family == Family::utf16 ? 2 : 4;
  auto put = [&](char32_t unit) {
    for (std::size_t k = 0; k < width; ++k) {
      const std::size_t shift = 8 * (page.bigEndian ? width - 1 - k : k);
      output.push_back(static_cast<char>((unit >> shift) & 0xFF));
    }
  };
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char32_t unit = units[i];
    if (width == 4 && isHighSurrogate(unit) && i + 1 < units.size() && isLowSurrogate(units[i + 1])) {
      put(0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else {
      put(unit);
    }
  }
}

// Whether `page` holds the character `unit` itself (no look-alike).
bool holdsCharacter(const CodePage& page, char16_t unit) {
  if (isUnicodeForm(page.family)) return true;
  std::string scratch;
  bool usedDefault = true;
  return systemEncode(page, std::u16string_view(&unit, 1), scratch, &usedDefault) && !usedDefault;
}

// `units` with base + non-spacing mark pairs composed where `page` holds the
// precomposed character. The composition table is our own, shared with the
// Linux build, rather than the system's composite check, so that both
// builds compose the same pairs.
std::u16string composeFor(const CodePage& page, std::u16string_view units) {
  std::u16string out;
  out.reserve(units.size());
  for (char16_t unit : units) {
    if (!out.empty()) {
      const char16_t composed = precomposedOf(out.back(), unit);
      if (composed != 0 && holdsCharacter(page, composed)) {
        out.back() = composed;
        continue;
      }
    }
    out.push_back(unit);
  }
  return out;
}

}  // namespace

bool isKnownCodePage(int codePage) { return findCodePage(codePage) != nullptr; }

bool multiByteToWide(int codePage, std::string_view input, std::u16string& output) {
  const CodePage* page = findCodePage(codePage);
  if (page == nullptr) return false;
  if (input.empty()) return true;
  if (page->family == Family::utf16 || page->family == Family::utf32) {
    decodeWideForm(*page, input, output);
  } else if (page->family == Family::stateful) {
    // Escape sequences switch the meaning of what follows: only the system
    // can cut such a text, and it takes no strict flag for these pages.
    systemDecode(page->number, input, false, output);
  } else {
    decodeBytes(*page, input, output);
  }
  return true;
}

bool wideToMultiByte(int codePage, std::u16string_view input, std::string& output,
                     bool compositeCheck) {
  const CodePage* page = findCodePage(codePage);
  if (page == nullptr) return false;
  if (input.empty()) return true;
  std::u16string units = withoutUnheldUnits(*page, input);
  if (compositeCheck) units = composeFor(*page, units);
  if (page->family == Family::utf16 || page->family == Family::utf32) {
    encodeWideForm(*page, units, output);
  } else {
    systemEncode(*page, units, output);
  }
  return true;
}

}  // namespace varnelo::platform
