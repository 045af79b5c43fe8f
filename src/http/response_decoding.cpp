#include "http/response_decoding.h"

#include <cstddef>

#include "http/character_references.h"
#include "platform/charset_decoder.h"
#include "platform/utf8_form.h"
#include "text/code_page.h"
#include "text/text_ops.h"

namespace varnelo {

namespace {

// "<meta", the shortest run of anything but a line feed, "charset=", at most
// one non-word character (a quote, as a rule), then the name.
const Text kCharsetPattern = "<meta.+?charset=[^\\w]?([-\\w]+)";
constexpr Pos kDetectionWindow = 1024;

// True for the names that mean the system code page itself, written exactly
// so; "GBK" or "GB2312" in capitals are re-decoded like any other name.
bool isSystemCodePageName(const Text& name) { return name == "gbk" || name == "gb2312"; }

// The order of a UTF-16 byte order mark that opens `body`: 1 little-endian,
// 2 big-endian, 0 none.
int utf16Order(const Bytes& body) {
  if (body.size() >= 2 && body[0] == 0xFF && body[1] == 0xFE) return 1;
  if (body.size() >= 2 && body[0] == 0xFE && body[1] == 0xFF) return 2;
  return 0;
}

// The body after its UTF-16 byte order mark, as little-endian units.
Bytes utf16LittleEndian(const Bytes& body, int order) {
  Bytes units(body.begin() + 2, body.end());
  if (order == 2) {
    for (std::size_t i = 0; i + 1 < units.size(); i += 2) std::swap(units[i], units[i + 1]);
  }
  return units;
}

bool isUtf8Marked(const Bytes& body) {
  return body.size() >= 3 && body[0] == 0xEF && body[1] == 0xBB && body[2] == 0xBF;
}

// The character set the first 1024 bytes of `body` declare, when the
// decoder knows it and it is not the system code page; empty otherwise.
Text declaredCharset(const Bytes& body, RegexObject& regex) {
  const Text text = textLeft(textOf(body), kDetectionWindow);
  if (!regex.execute(kCharsetPattern, text)) return Text();
  const Text declared = regex.subMatchText(1, 1);
  if (declared.empty() || isSystemCodePageName(declared) || !platform::isKnownCharset(declared)) return Text();
  return declared;
}

// True for the names of wide encodings, which read the body as UTF-8 (see
// decodeCharsetToGbk).
bool isWideName(const Text& name) {
  for (const char* prefix : {"utf-16", "utf16", "utf-32", "utf32", "ucs-2", "ucs2", "ucs-4", "ucs4"}) {
    if (name.rfind(prefix, 0) == 0) return true;
  }
  return name == "unicode" || name == "unicodefffe" || name == "iso-10646-ucs-2";
}

std::string asString(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// UTF-16LE `units` (an odd last byte dropped) in UTF-8; a lone surrogate
// becomes U+FFFD.
std::string utf8OfUtf16(const Bytes& units) {
  std::string out;
  out.reserve(units.size() * 3 / 2);
  const std::size_t count = units.size() / 2;
  const auto unitAt = [&](std::size_t k) { return static_cast<char32_t>(units[2 * k] | (units[2 * k + 1] << 8)); };
  for (std::size_t k = 0; k < count; ++k) {
    char32_t code = unitAt(k);
    if (code >= 0xD800 && code <= 0xDBFF && k + 1 < count && unitAt(k + 1) >= 0xDC00 && unitAt(k + 1) <= 0xDFFF) {
      code = 0x10000 + ((code - 0xD800) << 10) + (unitAt(k + 1) - 0xDC00);
      ++k;
    } else if (code >= 0xD800 && code <= 0xDFFF) {
      code = 0xFFFD;
    }
    platform::appendUtf8(code, out);
  }
  return out;
}

// Code-page-936 `body` in UTF-8, as the saved page has always written it,
// with each zero byte kept in its place.
std::string utf8OfGbk(const Bytes& body) {
  std::string out;
  out.reserve(body.size() * 3 / 2);
  std::size_t from = 0;
  for (;;) {
    std::size_t zero = from;
    while (zero < body.size() && body[zero] != 0) ++zero;
    if (zero > from) out += gbkToUtf8(std::string_view(reinterpret_cast<const char*>(body.data()) + from, zero - from));
    if (zero >= body.size()) return out;
    out += '\0';
    from = zero + 1;
  }
}

}  // namespace

Text decodeResponseText(const Bytes& body, RegexObject& regex) {
  if (const int order = utf16Order(body)) return fromUtf16Bytes(utf16LittleEndian(body, order));
  Text text = textOf(body);
  if (!regex.execute(kCharsetPattern, textLeft(text, kDetectionWindow))) return text;
  const Text declared = regex.subMatchText(1, 1);
  if (declared.empty() || isSystemCodePageName(declared)) return text;
  // A name the decoder does not know leaves the body as it came: the page is
  // most likely close to the system code page or ASCII, and its markup and
  // picture addresses stay readable.
  std::optional<Bytes> decoded = platform::decodeCharsetToGbk(body, declared);
  if (!decoded) return text;
  // Text holds no zero byte: like the body text itself, the decoded text ends
  // at its first one.
  return textOf(*decoded);
}

PageCharacters decodePageCharacters(const Bytes& body, RegexObject& regex) {
  if (const int order = utf16Order(body)) return {utf8OfUtf16(utf16LittleEndian(body, order)), "utf-8"};
  if (isUtf8Marked(body)) return {asString(*platform::decodeCharsetToUtf8(body, "utf-8")), "utf-8"};
  const Text declared = declaredCharset(body, regex);
  if (!declared.empty()) {
    if (std::optional<Bytes> decoded = platform::decodeCharsetToUtf8(body, declared)) {
      return {asString(*decoded), isWideName(textLower(declared)) ? "utf-8" : textLower(declared)};
    }
  }
  return {utf8OfGbk(body), "gbk"};
}

}  // namespace varnelo
