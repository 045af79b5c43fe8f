#include "http/address_resolution.h"

#include <cstddef>
#include <string>
#include <vector>

#include "text/text_ops.h"

namespace varnelo {

namespace {

// The index of the character after the one at `i`: a lead byte and the byte
// after it are one character.
std::size_t nextCharacter(const Text& text, std::size_t i) {
  return isLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size() ? i + 2 : i + 1;
}

// The index of the first character at or after `from` that is one of
// `stops` (single bytes), or text.size() when none is.
std::size_t findAnyOf(const Text& text, std::size_t from, const char* stops) {
  for (std::size_t i = from; i < text.size(); i = nextCharacter(text, i)) {
    for (const char* stop = stops; *stop != '\0'; ++stop) {
      if (text[i] == *stop) return i;
    }
  }
  return text.size();
}

// The index just past the last "/" of `path`, walking forward; 0 without one.
std::size_t pastLastSlash(const Text& path) {
  std::size_t past = 0;
  for (std::size_t i = 0; i < path.size(); i = nextCharacter(path, i)) {
    if (path[i] == '/') past = i + 1;
  }
  return past;
}

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// True when `text` is a scheme: an ASCII letter, then letters, digits, "+",
// "-" or ".".
bool isScheme(const Text& text) {
  if (text.empty() || !isAsciiLetter(text[0])) return false;
  for (char c : text) {
    if (!isAsciiLetter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

// RFC 3986 section 5.2.3.
Text mergePaths(const AddressParts& base, const Text& referencePath) {
  if (base.authority && base.path.empty()) return "/" + referencePath;
  return base.path.substr(0, pastLastSlash(base.path)) + referencePath;
}

}  // namespace

AddressParts splitAddress(const Text& reference) {
  AddressParts parts;
  std::size_t at = 0;
  const std::size_t colon = findAnyOf(reference, 0, ":/?#");
  if (colon < reference.size() && reference[colon] == ':' && isScheme(reference.substr(0, colon))) {
    parts.scheme = reference.substr(0, colon);
    at = colon + 1;
  }
  if (reference.compare(at, 2, "//") == 0) {
    const std::size_t end = findAnyOf(reference, at + 2, "/?#");
    parts.authority = reference.substr(at + 2, end - at - 2);
    at = end;
  }
  const std::size_t pathEnd = findAnyOf(reference, at, "?#");
  parts.path = reference.substr(at, pathEnd - at);
  at = pathEnd;
  if (at < reference.size() && reference[at] == '?') {
    const std::size_t end = findAnyOf(reference, at + 1, "#");
    parts.query = reference.substr(at + 1, end - at - 1);
    at = end;
  }
  if (at < reference.size()) parts.fragment = reference.substr(at + 1);
  return parts;
}

Text joinAddress(const AddressParts& parts) {
  Text address;
  if (parts.scheme) address += *parts.scheme + ":";
  if (parts.authority) address += "//" + *parts.authority;
  address += parts.path;
  if (parts.query) address += "?" + *parts.query;
  if (parts.fragment) address += "#" + *parts.fragment;
  return address;
}

Text removeDotSegments(const Text& path) {
  Text output;
  // Where each piece moved to the output begins, so that a ".." takes the
  // last one off in constant time.
  std::vector<std::size_t> pieces;
  auto dropLastPiece = [&] {
    if (pieces.empty()) return;
    output.resize(pieces.back());
    pieces.pop_back();
  };
  auto appendPiece = [&](const Text& piece) {
    pieces.push_back(output.size());
    output += piece;
  };
  const std::size_t size = path.size();
  std::size_t at = 0;
  auto rest = [&](const char* part) { return path.compare(at, Text::npos, part) == 0; };
  auto startsWith = [&](const char* part) {
    return path.compare(at, std::char_traits<char>::length(part), part) == 0;
  };
  while (at < size) {
    if (startsWith("../")) {
      at += 3;
    } else if (startsWith("./")) {
      at += 2;
    } else if (startsWith("/./")) {
      at += 2;  // leaves "/..." in the input
    } else if (rest("/.")) {
      appendPiece("/");
      at = size;
    } else if (startsWith("/../")) {
      at += 3;
      dropLastPiece();
    } else if (rest("/..")) {
      dropLastPiece();
      appendPiece("/");
      at = size;
    } else if (rest(".") || rest("..")) {
      at = size;
    } else {
      const std::size_t end = findAnyOf(path, path[at] == '/' ? at + 1 : at, "/");
      appendPiece(path.substr(at, end - at));
      at = end;
    }
  }
  return output;
}

Text resolveAddress(const Text& base, const Text& reference) {
  const AddressParts b = splitAddress(base);
  AddressParts r = splitAddress(reference);
  if (r.scheme && b.scheme && textLower(*r.scheme) == textLower(*b.scheme)) r.scheme.reset();
  AddressParts t;
  if (r.scheme) {
    t.scheme = r.scheme;
    t.authority = r.authority;
    t.path = removeDotSegments(r.path);
    t.query = r.query;
  } else {
    if (r.authority) {
      t.authority = r.authority;
      t.path = removeDotSegments(r.path);
      t.query = r.query;
    } else {
      if (r.path.empty()) {
        t.path = b.path;
        t.query = r.query ? r.query : b.query;
      } else {
        t.path = removeDotSegments(r.path[0] == '/' ? r.path : mergePaths(b, r.path));
        t.query = r.query;
      }
      t.authority = b.authority;
    }
    t.scheme = b.scheme;
  }
  t.fragment = r.fragment;
  return joinAddress(t);
}

}  // namespace varnelo
