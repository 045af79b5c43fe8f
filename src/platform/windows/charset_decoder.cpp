#include "platform/charset_decoder.h"

#include <windows.h>

#include <climits>
#include <string>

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
};

Extent utf8Extent(std::string_view rest) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(rest[i]); };
  const unsigned char lead = byte(0);
  std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  if (length == 1) return {1, false};
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead == 0xE0) low = 0xA0;
  if (lead == 0xED) high = 0x9F;
  if (lead == 0xF0) low = 0x90;
  if (lead == 0xF4) high = 0x8F;
  // A sequence cut short counts only when every byte present could go on.
  for (std::size_t k = 1; k < length; ++k) {
    if (k >= rest.size()) return {rest.size(), true};
    const unsigned char next = byte(k);
    const bool fits = k == 1 ? (next >= low && next <= high) : (next >= 0x80 && next <= 0xBF);
    if (!fits) return {length, false};
  }
  return {length, false};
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

// Appends the characters of a run of whole sequences: in one call when the
// system decodes all of it, else one sequence at a time, a byte that starts
// none standing for itself alone.
void decodeRun(UINT codePage, std::string_view run, std::wstring& units) {
  if (systemDecode(codePage, run, true, units)) return;
  while (!run.empty()) {
    const std::size_t length = std::min(extentAt(codePage, run).length, run.size());
    if (systemDecode(codePage, run.substr(0, length), true, units)) {
      run.remove_prefix(length);
    } else {
      units.push_back(kUndecodable);
      run.remove_prefix(1);
    }
  }
}

constexpr std::size_t kRunLimit = 4096;

std::wstring decodeBody(UINT codePage, std::string_view body) {
  std::wstring units;
  units.reserve(body.size());
  if (isStateful(codePage)) {
    // Escape sequences change what follows; only the system can cut such a
    // text, and it takes no strict flag for it.
    systemDecode(codePage, body, false, units);
    return units;
  }
  std::size_t runStart = 0;
  std::size_t at = 0;
  while (at < body.size()) {
    const Extent extent = extentAt(codePage, body.substr(at));
    if (extent.cutShort) {
      decodeRun(codePage, body.substr(runStart, at - runStart), units);
      units.push_back(kUndecodable);  // one for the whole cut-short character
      return units;
    }
    at += extent.length;
    if (at - runStart >= kRunLimit) {
      decodeRun(codePage, body.substr(runStart, at - runStart), units);
      runStart = at;
    }
  }
  decodeRun(codePage, body.substr(runStart), units);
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

}  // namespace varnelo::platform
