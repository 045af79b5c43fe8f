#include "app/picture_address.h"

#include <cstddef>
#include <string>

#include "http/address_resolution.h"
#include "text/text_ops.h"

namespace varnelo {

namespace {

constexpr std::size_t kMaxPictureAddress = 10000;

// The index of the character after the one at `i`: a lead byte and the byte
// after it are one character.
std::size_t nextCharacter(const Text& text, std::size_t i) {
  return isLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size() ? i + 2 : i + 1;
}

bool isWhiteSpace(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

bool endsAnAddress(char c) {
  switch (c) {
    case '"': case '\'': case '<': case '>': case '(': case ')': case '`':
      return true;
    default:
      return isWhiteSpace(c);
  }
}

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAttributeNameByte(char c) { return isAsciiLetter(c) || isDigit(c) || c == '-' || c == '_' || c == ':'; }

int hexValue(char c) {
  if (isDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The numeric reference "&#N;" or "&#xH;" that starts at `at` in `text`:
// its length in `*length` and its code in `*code` (capped, so that any code
// beyond the range is known as such); false when none starts there.
bool numericReference(const Text& text, std::size_t at, std::size_t* length, long* code) {
  std::size_t i = at + 2;  // after "&#"
  const bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
  if (hex) ++i;
  const std::size_t digitsStart = i;
  long value = 0;
  for (; i < text.size(); ++i) {
    const int digit = hex ? hexValue(text[i]) : (isDigit(text[i]) ? text[i] - '0' : -1);
    if (digit < 0) break;
    value = value * (hex ? 16 : 10) + digit;
    if (value > 0x10FFFF) value = 0x110000;
  }
  if (i == digitsStart || i >= text.size() || text[i] != ';') return false;
  *length = i + 1 - at;
  *code = value;
  return true;
}

bool isHttpAddress(const AddressParts& parts) {
  if (!parts.scheme) return false;
  const Text scheme = textLower(*parts.scheme);
  return (scheme == "http" || scheme == "https") && parts.authority && !parts.authority->empty();
}

// The value of the first href attribute of the tag whose attributes start at
// `at` (just after "<base"); false when the tag ends without one, or when the
// page ends inside the tag. `*end` is where the tag ends (after its ">").
bool hrefOfTag(const Text& page, std::size_t at, Text* href, std::size_t* end) {
  const std::size_t size = page.size();
  std::size_t i = at;
  for (;;) {
    while (i < size && (isWhiteSpace(page[i]) || page[i] == '/')) ++i;
    if (i >= size) return false;
    if (page[i] == '>') {
      *end = i + 1;
      return false;
    }
    const std::size_t nameStart = i;
    while (i < size && !isWhiteSpace(page[i]) && page[i] != '/' && page[i] != '>' && page[i] != '=')
      i = nextCharacter(page, i);
    const Text name = textLower(page.substr(nameStart, i - nameStart));
    while (i < size && isWhiteSpace(page[i])) ++i;
    Text value;
    bool hasValue = false;
    if (i < size && page[i] == '=') {
      ++i;
      while (i < size && isWhiteSpace(page[i])) ++i;
      if (i >= size) return false;
      hasValue = true;
      if (page[i] == '"' || page[i] == '\'') {
        const char quote = page[i++];
        const std::size_t valueStart = i;
        while (i < size && page[i] != quote) i = nextCharacter(page, i);
        if (i >= size) return false;
        value = page.substr(valueStart, i - valueStart);
        ++i;
      } else {
        const std::size_t valueStart = i;
        while (i < size && !isWhiteSpace(page[i]) && page[i] != '>') i = nextCharacter(page, i);
        value = page.substr(valueStart, i - valueStart);
      }
    }
    if (name == "href") {
      // The rest of the tag is not needed; `end` is only a place to go on from.
      *href = hasValue ? value : Text();
      *end = i;
      return true;
    }
  }
}

// `text` without ASCII white space at either end; a space that is the
// second byte of a two-byte character stays.
Text trimWhiteSpace(const Text& text) {
  std::size_t first = 0;
  while (first < text.size() && isWhiteSpace(text[first])) ++first;
  std::size_t last = first;  // just past the last character that is no white space
  for (std::size_t i = first; i < text.size(); i = nextCharacter(text, i)) {
    if (!isWhiteSpace(text[i])) last = nextCharacter(text, i);
  }
  return text.substr(first, last - first);
}

}  // namespace

Text addressToken(const Text& prefix) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < prefix.size(); i = nextCharacter(prefix, i)) {
    if (endsAnAddress(prefix[i])) start = i + 1;
  }
  return prefix.substr(start);
}

Text unescapeScriptSlashes(const Text& text) { return textReplace(text, "\\/", "/"); }

Text addressStart(const Text& token) {
  const Pos http = textFindLast(token, "http://", -1, true);
  const Pos https = textFindLast(token, "https://", -1, true);
  const Pos at = http > https ? http : https;
  if (at > 0) return token.substr(static_cast<std::size_t>(at - 1));
  std::size_t i = 0;
  while (i < token.size() && isAttributeNameByte(token[i])) ++i;
  if (i > 0 && i < token.size() && token[i] == '=') return token.substr(i + 1);
  return token;
}

Text decodeCharacterReferences(const Text& text) {
  Text decoded;
  decoded.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '&') {
      if (textLower(text.substr(i, 5)) == "&amp;") {
        decoded += '&';
        i += 5;
        continue;
      }
      std::size_t length = 0;
      long code = 0;
      if (i + 1 < text.size() && text[i + 1] == '#' && numericReference(text, i, &length, &code) &&
          code >= 0x21 && code <= 0x7E) {
        decoded += static_cast<char>(code);
        i += length;
        continue;
      }
    }
    const std::size_t next = nextCharacter(text, i);
    decoded.append(text, i, next - i);
    i = next;
  }
  return decoded;
}

Text pageBaseAddress(const Text& page, const Text& pageAddress) {
  Pos from = 1;
  for (;;) {
    const Pos at = textFind(page, "<base", from, true);
    if (at < 0) return pageAddress;
    const std::size_t after = static_cast<std::size_t>(at - 1) + 5;
    from = static_cast<Pos>(after) + 1;
    if (after < page.size() && !isWhiteSpace(page[after]) && page[after] != '/' && page[after] != '>')
      continue;  // <basefont>, <base-x>: another element
    Text href;
    std::size_t end = after;
    if (hrefOfTag(page, after, &href, &end)) {
      const Text value = trimWhiteSpace(decodeCharacterReferences(unescapeScriptSlashes(href)));
      return resolveAddress(pageAddress, value);
    }
    if (end > after) from = static_cast<Pos>(end) + 1;
  }
}

Text resolvedPictureAddress(const Text& prefix, const Text& base) {
  const Text token = addressToken(prefix);
  if (token.empty()) return Text();
  const Text reference = decodeCharacterReferences(addressStart(unescapeScriptSlashes(token)));
  if (reference.empty()) return Text();
  const Text address = resolveAddress(base, reference);
  if (!isHttpAddress(splitAddress(address))) return Text();
  return address.size() > kMaxPictureAddress ? address.substr(0, kMaxPictureAddress) : address;
}

}  // namespace varnelo
