#include "platform/charset_decoder.h"

#include <windows.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>

#include "platform/double_byte_form.h"
#include "platform/utf8_form.h"

// The page's declared character set is looked up in a table of the names
// pages use and read by MultiByteToWideChar; the characters are then written
// by WideCharToMultiByte into code page 936. What stands in for bytes that
// do not decode, and for characters that 936 does not hold, follows the
// Linux build: one "?" for each byte that starts no character, one "?" for a
// character cut short by the end of the body, one "?" for each character
// that 936 cannot hold.

namespace varnelo::platform {

namespace {

constexpr UINT kGbk = 936;
constexpr UINT kUtf8 = CP_UTF8;
constexpr std::size_t kLongestName = 40;

struct Alias {
  std::string_view label;
  UINT codePage;
};

// Labels that pages use, in lower case, and the code page that reads them.
// Where a label has a common superset (the Windows code pages behind
// Shift_JIS, EUC-KR and Big5), the superset reads it, as browsers do;
// ISO-8859-1 and ASCII read as Windows-1252 for the same reason.
constexpr Alias kAliases[] = {
    {"utf-8", kUtf8},           {"utf8", kUtf8},           {"unicode-1-1-utf-8", kUtf8},
    {"x-unicode20utf8", kUtf8}, {"gbk", kGbk},             {"gb2312", kGbk},
    {"gb_2312", kGbk},          {"gb_2312-80", kGbk},      {"csgb2312", kGbk},
    {"cp936", kGbk},            {"ms936", kGbk},           {"windows-936", kGbk},
    {"x-gbk", kGbk},            {"chinese", kGbk},         {"euc-cn", kGbk},
    {"gb18030", 54936},         {"big5", 950},             {"cn-big5", 950},
    {"x-x-big5", 950},          {"csbig5", 950},           {"cp950", 950},
    {"big5-hkscs", 950},        {"shift_jis", 932},        {"shift-jis", 932},
    {"sjis", 932},              {"x-sjis", 932},           {"ms_kanji", 932},
    {"csshiftjis", 932},        {"windows-31j", 932},      {"cp932", 932},
    {"ms932", 932},             {"euc-jp", 20932},         {"x-euc-jp", 20932},
    {"euc-kr", 949},            {"ks_c_5601-1987", 949},   {"ksc5601", 949},
    {"korean", 949},            {"cp949", 949},            {"windows-949", 949},
    {"iso-2022-jp", 50220},     {"iso-8859-1", 1252},      {"iso8859-1", 1252},
    {"iso_8859-1", 1252},       {"latin1", 1252},          {"l1", 1252},
    {"us-ascii", 1252},         {"ascii", 1252},           {"windows-1252", 1252},
    {"cp1252", 1252},           {"x-cp1252", 1252},        {"windows-1250", 1250},
    {"cp1250", 1250},           {"windows-1251", 1251},    {"cp1251", 1251},
    {"windows-1253", 1253},     {"cp1253", 1253},          {"windows-1254", 1254},
    {"cp1254", 1254},           {"windows-1255", 1255},    {"cp1255", 1255},
    {"windows-1256", 1256},     {"cp1256", 1256},          {"windows-1257", 1257},
    {"cp1257", 1257},           {"windows-1258", 1258},    {"cp1258", 1258},
    {"windows-874", 874},       {"cp874", 874},            {"tis-620", 874},
    {"iso-8859-2", 28592},      {"iso-8859-3", 28593},     {"iso-8859-4", 28594},
    {"iso-8859-5", 28595},      {"iso-8859-6", 28596},     {"iso-8859-7", 28597},
    {"iso-8859-8", 28598},      {"iso-8859-8-i", 38598},   {"iso-8859-9", 28599},
    {"iso-8859-13", 28603},     {"iso-8859-15", 28605},    {"koi8-r", 20866},
    {"koi8-u", 21866},          {"ibm866", 866},           {"cp866", 866},
    {"macintosh", 10000},       {"x-mac-cyrillic", 10007},
};

// Wide encodings. A declaration that was readable byte by byte cannot stand
// in a page written in one of them, so the page reads as UTF-8.
constexpr std::string_view kWidePrefixes[] = {"utf-16", "utf16", "utf-32", "utf32",
                                              "ucs-2",  "ucs2",  "ucs-4",  "ucs4"};
constexpr std::string_view kWideNames[] = {"unicode", "unicodefffe", "iso-10646-ucs-2"};

bool isNameByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// The code page that reads `charsetName`, or 0 when none does.
UINT codePageOf(std::string_view charsetName) {
  std::string name(charsetName);
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  if (name.empty() || name.size() > kLongestName) return 0;
  for (char c : name) {
    if (!isNameByte(c)) return 0;
  }
  for (std::string_view prefix : kWidePrefixes) {
    if (name.starts_with(prefix)) return kUtf8;
  }
  for (std::string_view wide : kWideNames) {
    if (wide == name) return kUtf8;
  }
  for (const Alias& alias : kAliases) {
    if (alias.label == name) return ::IsValidCodePage(alias.codePage) ? alias.codePage : 0;
  }
  return 0;
}

bool isStateful(UINT codePage) { return codePage >= 50220 && codePage <= 50229; }

// The length of the character that starts `rest`, and whether the body ends
// before that character does. Only the form of the bytes is looked at; the
// system then says whether they mean a character.
struct Extent {
  std::size_t length = 1;
  bool cutShort = false;
  // A whole sequence of the old, longer UTF-8 form for a value beyond
  // U+10FFFF: one character that no code page holds (as on Linux).
  bool beyondUnicode = false;
};

// The longest start of a UTF-8 character at the front of `rest` (at least
// one byte) and whether the body ends inside it. As the Linux decoder does,
// only the range 80-BF is asked of the bytes after the first when telling a
// character cut short by the end of the body.
Extent utf8Extent(std::string_view rest) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(rest[i]); };
  const unsigned char lead = byte(0);
  // F8-FD open the five- and six-byte forms of old: never a character, but
  // at the very end they too count as cut short, as on Linux.
  const std::size_t length = lead < 0xC0   ? 1
                             : lead < 0xE0 ? 2
                             : lead < 0xF0 ? 3
                             : lead < 0xF8 ? 4
                             : lead < 0xFC ? 5
                             : lead < 0xFE ? 6
                                           : 1;
  if (length == 1) return {1, false};
  std::size_t k = 1;
  while (k < length && k < rest.size() && byte(k) >= 0x80 && byte(k) <= 0xBF) ++k;
  const unsigned char second = rest.size() > 1 ? byte(1) : 0;
  const bool beyond = (lead == 0xF4 && second >= 0x90) || (lead >= 0xF5 && lead <= 0xF7) ||
                      (lead >= 0xF8 && lead <= 0xFB && second >= 0x88) || (lead >= 0xFC && second >= 0x84);
  return {k, k < length && k == rest.size(), beyond && k == length};
}

Extent extentAt(UINT codePage, std::string_view rest) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(rest[i]); };
  if (codePage == kUtf8) return utf8Extent(rest);
  if (codePage == 54936) {
    if (byte(0) < 0x81 || byte(0) == 0xFF) return {1, false};
    if (rest.size() < 2) return {1, true};
    if (byte(1) >= 0x30 && byte(1) <= 0x39) return rest.size() >= 4 ? Extent{4, false} : Extent{rest.size(), true};
    return {2, false};
  }
  if (::IsDBCSLeadByteEx(codePage, byte(0))) return rest.size() >= 2 ? Extent{2, false} : Extent{1, true};
  return {1, false};
}

// Appends `bytes` decoded by the system; false, appending nothing, when it
// finds a sequence that does not decode (with `strict`).
bool systemDecode(UINT codePage, std::string_view bytes, bool strict, std::wstring& units) {
  if (bytes.empty()) return true;
  if (bytes.size() > INT_MAX / 2) return false;
  const DWORD flags = strict ? MB_ERR_INVALID_CHARS : 0;
  const int length = static_cast<int>(bytes.size());
  const int needed = ::MultiByteToWideChar(codePage, flags, bytes.data(), length, nullptr, 0);
  if (needed <= 0) return false;
  const std::size_t used = units.size();
  units.resize(used + static_cast<std::size_t>(needed));
  const int written = ::MultiByteToWideChar(codePage, flags, bytes.data(), length, units.data() + used, needed);
  units.resize(used + static_cast<std::size_t>(written > 0 ? written : 0));
  return written > 0;
}

// Stands for a byte that starts no character; it becomes "?" in 936.
constexpr wchar_t kUndecodable = 0xFFFD;

// True when the system reads the user-defined cells of `codePage` as
// private-use characters, which the Linux decoder does not know: such a
// cell counts as bytes that do not decode, the same on both platforms.
bool userCellsUndecodable(UINT codePage) { return codePage == kGbk || codePage == 949 || codePage == 950; }

bool isPrivateUse(wchar_t unit) { return unit >= 0xE000 && unit <= 0xF8FF; }

// Appends `bytes` decoded by the system when every character in them is
// one the Linux decoder reads too; false, appending nothing, otherwise.
bool decodeWhole(UINT codePage, std::string_view bytes, std::wstring& units) {
  const std::size_t used = units.size();
  if (!systemDecode(codePage, bytes, true, units)) return false;
  if (userCellsUndecodable(codePage)) {
    for (std::size_t i = used; i < units.size(); ++i) {
      if (isPrivateUse(units[i])) {
        units.resize(used);
        return false;
      }
    }
  }
  return true;
}

// The double-byte form of `codePage`; none for every other code page.
DoubleByteForm doubleByteFormOf(UINT codePage) {
  switch (codePage) {
    case 950: return DoubleByteForm::big5;
    case 932: return DoubleByteForm::shiftJis;
    case 949: return DoubleByteForm::unifiedHangul;
    case kGbk: case 54936: return DoubleByteForm::gbk;
    case 20932: case 51936: case 51949: return DoubleByteForm::euc;
    default: return DoubleByteForm::none;
  }
}

// True when `rest` starts with a lead byte and a trail byte of `codePage`'s
// double-byte form.
bool isWellFormedPair(UINT codePage, std::string_view rest) {
  return rest.size() >= 2 && isTwoByteCharacter(doubleByteFormOf(codePage), static_cast<std::uint8_t>(rest[0]),
                                                static_cast<std::uint8_t>(rest[1]));
}

// Runs no longer than this go to the system in one call, which bounds the
// work redone when a run holds a sequence that does not decode.
constexpr std::size_t kRunLimit = 4096;

// Decodes like the Linux decoder: a byte that starts no character becomes
// one U+FFFD and reading goes on at the next byte (which may then start a
// character that straddles the old boundaries); a character cut short by
// the end of the body becomes one U+FFFD. Runs of whole characters go to the
// system in one call; only a run the system rejects is read one sequence at
// a time.
std::wstring decodeBody(UINT codePage, std::string_view body) {
  std::wstring units;
  units.reserve(body.size());
  if (isStateful(codePage)) {
    // Escape sequences change what follows; only the system can cut such a
    // text, and it takes no strict flag for it.
    systemDecode(codePage, body, false, units);
    return units;
  }
  std::size_t at = 0;
  while (at < body.size()) {
    std::size_t end = at;
    while (end < body.size() && end - at < kRunLimit) {
      const Extent extent = extentAt(codePage, body.substr(end));
      if (extent.cutShort) break;
      end += extent.length;
    }
    if (end > at && decodeWhole(codePage, body.substr(at, end - at), units)) {
      at = end;
      continue;
    }
    const std::size_t stop = std::max(end, at + 1);
    while (at < stop && at < body.size()) {
      const Extent extent = extentAt(codePage, body.substr(at));
      if (extent.cutShort) {
        units.push_back(kUndecodable);
        return units;
      }
      if (extent.beyondUnicode) {
        units.push_back(kUndecodable);
        at += extent.length;
        continue;
      }
      if (decodeWhole(codePage, body.substr(at, extent.length), units)) {
        at += extent.length;
      } else {
        // A well-formed pair that the table does not map is one character;
        // any other byte that starts no character is skipped alone.
        units.push_back(kUndecodable);
        at += isWellFormedPair(codePage, body.substr(at)) ? 2 : 1;
      }
    }
  }
  return units;
}

// Characters that 936 must not take: a character beyond the Basic
// Multilingual Plane (a surrogate pair, one "?"), a lone surrogate, and the
// private-use characters that the system's 936 maps to its user-defined
// cells (a page in another character set means no such cell by them).
void markUnheld(std::wstring& units) {
  std::size_t out = 0;
  for (std::size_t i = 0; i < units.size(); ++i) {
    wchar_t unit = units[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      ++i;
      unit = kUndecodable;
    } else if ((unit >= 0xD800 && unit <= 0xDFFF) || (unit >= 0xE000 && unit <= 0xF8FF)) {
      unit = kUndecodable;
    }
    units[out++] = unit;
  }
  units.resize(out);
}

void encodeGbk(const std::wstring& units, Bytes& out) {
  if (units.empty() || units.size() > INT_MAX / 4) return;
  const int length = static_cast<int>(units.size());
  BOOL defaulted = FALSE;
  const int needed = ::WideCharToMultiByte(kGbk, WC_NO_BEST_FIT_CHARS, units.data(), length, nullptr, 0, "?",
                                           &defaulted);
  if (needed <= 0) return;
  std::string bytes(static_cast<std::size_t>(needed), '\0');
  const int written = ::WideCharToMultiByte(kGbk, WC_NO_BEST_FIT_CHARS, units.data(), length, bytes.data(),
                                            needed, "?", &defaulted);
  if (written > 0) out.assign(bytes.begin(), bytes.begin() + written);
}

// Appends the UTF-16 `units` to `out` in UTF-8; a lone surrogate becomes
// U+FFFD.
void appendUtf8(const std::wstring& units, Bytes& out) {
  out.reserve(out.size() + units.size() * 3);
  for (std::size_t i = 0; i < units.size(); ++i) {
    std::uint32_t code = units[i];
    if (code >= 0xD800 && code <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      code = 0x10000 + ((code - 0xD800) << 10) + (static_cast<std::uint32_t>(units[i + 1]) - 0xDC00);
      ++i;
    } else if (code >= 0xD800 && code <= 0xDFFF) {
      code = 0xFFFD;
    }
    platform::appendUtf8(code, out);
  }
}

}  // namespace

bool isKnownCharset(std::string_view charsetName) { return codePageOf(charsetName) != 0; }

std::optional<Bytes> decodeCharsetToGbk(const Bytes& body, std::string_view charsetName) {
  const UINT codePage = codePageOf(charsetName);
  if (codePage == 0) return std::nullopt;
  std::string_view bytes(reinterpret_cast<const char*>(body.data()), body.size());
  if (codePage == kUtf8 && bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  std::wstring units = decodeBody(codePage, bytes);
  markUnheld(units);
  Bytes out;
  encodeGbk(units, out);
  return out;
}

std::optional<Bytes> decodeCharsetToUtf8(const Bytes& body, std::string_view charsetName) {
  const UINT codePage = codePageOf(charsetName);
  if (codePage == 0) return std::nullopt;
  std::string_view bytes(reinterpret_cast<const char*>(body.data()), body.size());
  if (codePage == kUtf8 && bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  Bytes out;
  appendUtf8(decodeBody(codePage, bytes), out);
  return out;
}

std::string encodeForQuery(std::string_view utf8, std::string_view charsetName) {
  const UINT codePage = codePageOf(charsetName);
  if (codePage == 0 || codePage == kUtf8) return std::string(utf8);
  // GB18030 holds every character; the ISO-2022 forms take no flags.
  const bool checked = codePage != 54936 && !isStateful(codePage);
  return convertEachOrEscape(utf8, [codePage, checked](std::string_view character, std::string& out) {
    wchar_t units[4];
    const int unitCount = ::MultiByteToWideChar(CP_UTF8, 0, character.data(), static_cast<int>(character.size()),
                                                units, 4);
    char buffer[16];
    BOOL defaulted = FALSE;
    const int written =
        unitCount <= 0 ? 0
                       : ::WideCharToMultiByte(codePage, checked ? WC_NO_BEST_FIT_CHARS : 0, units, unitCount, buffer,
                                               sizeof buffer, nullptr, checked ? &defaulted : nullptr);
    if (written <= 0 || defaulted) return false;
    out.append(buffer, static_cast<std::size_t>(written));
    return true;
  });
}

}  // namespace varnelo::platform
