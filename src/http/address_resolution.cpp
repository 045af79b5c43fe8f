/*
 * Parses http and https addresses, absolute or relative to a base address, into WebAddress parts,
 * and writes them back as text. parseWebAddress cleans the input and reads an optional scheme. It
 * then either parses an authority through parseHost and reads the path and query after it, or
 * takes host and port from the base and resolves the path against the base's segments. Paths are
 * kept as already-escaped segments, with "." and ".." applied as they are read. Non-ASCII queries
 * are re-encoded by the caller's QueryEncoder before escaping. User info and fragments are
 * dropped.
 */
#include "http/address_resolution.h"

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/host_names.h"

namespace varnelo {

namespace {

bool isAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool isSlash(char c) { return c == '/' || c == '\\'; }  // "\" is "/" in http(s)

// -1 marks a non-hex byte; ipv4Number also uses the value for decimal and octal digits by
// comparing it with the radix.
int hexValue(char c) {
  if (isAsciiDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Only A to Z change, so the bytes of UTF-8 characters pass through as they are.
char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

std::string lowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lowerAscii(c);
  return out;
}

// Callers pass only "http" or "https".
int defaultPort(std::string_view scheme) { return scheme == "https" ? 443 : 80; }

// Byte 0xE4 gives "%E4", a space gives "%20".
void percentEncode(std::string& out, unsigned char byte) {
  static const char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[byte >> 4];
  out += kHex[byte & 15];
}

// The bytes a path segment escapes: controls, space, '"', "#", "<", ">",
// "?", "`", "{", "}" and everything beyond ASCII.
bool pathEscapes(unsigned char c) {
  if (c < 0x21 || c > 0x7E) return true;
  // '%' is not escaped, so an escape already written, such as "%2F", stays as written.
  switch (c) {
    case '"': case '#': case '<': case '>': case '?': case '`': case '{': case '}':
      return true;
    default:
      return false;
  }
}

// The bytes an http(s) query escapes: controls, space, '"', "#", "<", ">",
// "'" and everything beyond ASCII.
bool queryEscapes(unsigned char c) {
  if (c < 0x21 || c > 0x7E) return true;
  // Unlike in paths, "?", "`", "{" and "}" stay, while "'" is escaped.
  return c == '"' || c == '#' || c == '<' || c == '>' || c == '\'';
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  }
  return true;
}

// Case is ignored, so "%2E" counts as a dot too.
bool isSingleDot(std::string_view segment) { return segment == "." || equalsIgnoringCase(segment, "%2e"); }

bool isDoubleDot(std::string_view segment) {
  return segment == ".." || equalsIgnoringCase(segment, ".%2e") || equalsIgnoringCase(segment, "%2e.") ||
         equalsIgnoringCase(segment, "%2e%2e");
}

// Adds the path written in `input` (up to its "?" or "#") to `path`, segment
// by segment; returns where the path ends in `input`.
std::size_t parsePath(std::string_view input, std::vector<std::string>& path) {
  // buffer collects the current segment, already escaped, until a slash or the end closes it.
  std::string buffer;
  std::size_t i = 0;
  for (;; ++i) {
    // The bounds test comes first, so input[i] is never read at the end.
    const bool atEnd = i >= input.size() || input[i] == '?' || input[i] == '#';
    if (atEnd || isSlash(input[i])) {
      const bool slash = !atEnd;
      // When ".." is the last segment, an empty one is pushed so the path keeps its trailing "/":
      // "a/b/.." gives ["a", ""], written "/a/"; "a/../c" gives ["c"].
      if (isDoubleDot(buffer)) {
        if (!path.empty()) path.pop_back();
        if (!slash) path.emplace_back();
      } else if (isSingleDot(buffer)) {
        // "a/." gives ["a", ""], written "/a/".
        if (!slash) path.emplace_back();
      } else {
        // Empty segments stay: "a//b" gives ["a", "", "b"], and empty input gives [""], written
        // "/".
        path.push_back(buffer);
      }
      buffer.clear();
      // i is the index of the "?" or "#", or the input's size.
      if (atEnd) return i;
    } else {
      const auto c = static_cast<unsigned char>(input[i]);
      if (pathEscapes(c)) {
        percentEncode(buffer, c);
      } else {
        buffer += static_cast<char>(c);
      }
    }
  }
}

// The query written in `input` (from after its "?" up to its "#"), in the
// page's encoding and escaped.
std::string parseQuery(std::string_view input, const QueryEncoder& encodeQuery) {
  bool ascii = true;
  for (char c : input) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  // The encoder is called only when a byte is non-ASCII and an encoder was given; otherwise the
  // UTF-8 bytes are escaped as they are.
  const std::string bytes = ascii || !encodeQuery ? std::string(input) : encodeQuery(input);
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (queryEscapes(byte)) {
      percentEncode(out, byte);
    } else {
      out += c;
    }
  }
  return out;
}

// Takes the query or nothing that `input` holds from `at` on.
void parseRest(std::string_view input, std::size_t at, WebAddress& address, const QueryEncoder& encodeQuery) {
  // When `at` is a "#" or the end, the query is left unchanged; the fragment is never kept.
  if (at < input.size() && input[at] == '?') {
    const std::size_t hash = input.find('#', at + 1);
    // For "?a=1#x" with at 0, hash is 4 and the length is 4 - 0 - 1 = 3, giving "a=1"; npos as the
    // length reads to the end.
    address.query = parseQuery(input.substr(at + 1, hash == std::string_view::npos ? hash : hash - at - 1),
                               encodeQuery);
  }
}

// ---- IPv4 and IPv6 literals ----

// The number an IPv4 part stands for (decimal, "0x" hex or "0" octal);
// std::nullopt when it is none.
std::optional<std::uint64_t> ipv4Number(std::string_view part) {
  // "0x" alone empties the part and gives 0; "010" is octal 8; "09" fails, since 9 is no octal
  // digit.
  if (part.empty()) return std::nullopt;
  int radix = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    radix = 16;
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == '0') {
    radix = 8;
    part.remove_prefix(1);
  }
  std::uint64_t value = 0;
  for (char c : part) {
    const int digit = hexValue(c);
    if (digit < 0 || digit >= radix) return std::nullopt;
    value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
    // Capping at 2^32 keeps a long run of digits from overflowing while staying too big for any
    // part.
    if (value > 0xFFFFFFFFull) value = 0x100000000ull;  // too big whatever follows
  }
  return value;
}

// True when the last label of `host` (a trailing empty one set aside) is a
// number, which makes the host an IPv4 address or a failure.
bool endsInANumber(std::string_view host) {
  // "1.2.3.4." is judged on "4".
  if (!host.empty() && host.back() == '.') host.remove_suffix(1);
  const std::size_t dot = host.rfind('.');
  std::string_view last = dot == std::string_view::npos ? host : host.substr(dot + 1);
  // "a.." becomes "a.", whose last label is empty, so it is no number.
  if (last.empty()) return false;
  bool digits = true;
  for (char c : last) digits = digits && isAsciiDigit(c);
  if (digits) return true;
  // "0x" with no digits after it also counts as a number.
  if (last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X')) {
    for (char c : last.substr(2)) {
      if (hexValue(c) < 0) return false;
    }
    return true;
  }
  return false;
}

std::optional<std::string> parseIpv4(std::string_view host) {
  std::vector<std::string_view> parts;
  std::size_t from = 0;
  for (;;) {
    const std::size_t dot = host.find('.', from);
    // With no dot left, npos as the length takes the rest.
    parts.push_back(host.substr(from, dot == std::string_view::npos ? dot : dot - from));
    if (dot == std::string_view::npos) break;
    from = dot + 1;
  }
  // Only one trailing empty part is dropped; an empty part anywhere else fails in ipv4Number.
  if (parts.size() > 1 && parts.back().empty()) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (std::string_view part : parts) {
    const std::optional<std::uint64_t> number = ipv4Number(part);
    if (!number) return std::nullopt;
    numbers.push_back(*number);
  }
  // Every part but the last is one byte.
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  // The last part fills the bytes the others leave: with n parts it must be below 2^(8*(5-n)), so
  // 2^32 for one part and 256 for four.
  if (numbers.back() >= (1ull << (8 * (5 - numbers.size())))) return std::nullopt;
  std::uint64_t value = numbers.back();
  // "1.65536": (1 << 24) + 65536 gives the bytes 1.1.0.0.
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) value += numbers[i] << (8 * (3 - i));
  return std::to_string((value >> 24) & 255) + "." + std::to_string((value >> 16) & 255) + "." +
         std::to_string((value >> 8) & 255) + "." + std::to_string(value & 255);
}

std::optional<std::string> parseIpv6(std::string_view input) {
  std::array<std::uint16_t, 8> pieces{};
  std::size_t pieceIndex = 0;
  std::optional<std::size_t> compress;
  std::size_t i = 0;
  const auto at = [&](std::size_t k) { return k < input.size() ? input[k] : '\0'; };
  // A leading "::" reserves piece 0 as zero and sets compress to 1; a single leading ':' fails.
  if (at(0) == ':') {
    if (at(1) != ':') return std::nullopt;
    i = 2;
    compress = ++pieceIndex;
  }
  while (i < input.size()) {
    // A ninth piece fails.
    if (pieceIndex == 8) return std::nullopt;
    // A ':' at the start of a piece is the second of "::"; a second "::" fails.
    if (input[i] == ':') {
      if (compress) return std::nullopt;
      ++i;
      compress = ++pieceIndex;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    // Reads at most four hex digits; at() returns '\0' past the end, which stops the loop.
    while (length < 4 && hexValue(at(i)) >= 0) {
      value = value * 16 + static_cast<unsigned>(hexValue(at(i)));
      ++i;
      ++length;
    }
    // A '.' shows that the digits just read start an IPv4 tail, so i rewinds to read them as
    // decimal.
    if (at(i) == '.') {
      // The last 32 bits written as an IPv4 address.
      if (length == 0) return std::nullopt;
      i -= length;
      // The tail fills two pieces, so it may start no later than piece 6.
      if (pieceIndex > 6) return std::nullopt;
      int numbersSeen = 0;
      while (i < input.size()) {
        int ipv4Piece = -1;
        if (numbersSeen > 0) {
          if (input[i] == '.' && numbersSeen < 4) {
            ++i;
          } else {
            return std::nullopt;
          }
        }
        // Each number is 0 to 255 without a leading zero: "01" fails at the second digit.
        if (!isAsciiDigit(at(i))) return std::nullopt;
        while (isAsciiDigit(at(i))) {
          const int number = at(i) - '0';
          if (ipv4Piece == -1) {
            ipv4Piece = number;
          } else if (ipv4Piece == 0) {
            return std::nullopt;
          } else {
            ipv4Piece = ipv4Piece * 10 + number;
          }
          if (ipv4Piece > 255) return std::nullopt;
          ++i;
        }
        pieces[pieceIndex] = static_cast<std::uint16_t>(pieces[pieceIndex] * 0x100 + ipv4Piece);
        ++numbersSeen;
        if (numbersSeen == 2 || numbersSeen == 4) ++pieceIndex;
      }
      if (numbersSeen != 4) return std::nullopt;
      break;
    }
    // A ':' that ends the input fails, and so does any other character after a piece.
    if (at(i) == ':') {
      ++i;
      if (i >= input.size()) return std::nullopt;
    } else if (i < input.size()) {
      return std::nullopt;
    }
    pieces[pieceIndex++] = static_cast<std::uint16_t>(value);
  }
  // Moves the pieces after the "::" to the end: "1::2" reads pieces [1, 2] with compress 2, and
  // one swap puts the 2 into piece 7, giving 1:0:0:0:0:0:0:2.
  if (compress) {
    std::size_t swaps = pieceIndex - *compress;
    pieceIndex = 7;
    while (pieceIndex != 0 && swaps > 0) {
      std::swap(pieces[pieceIndex], pieces[*compress + swaps - 1]);
      --pieceIndex;
      --swaps;
    }
  } else if (pieceIndex != 8) {
    return std::nullopt;
  }
  // Written with the first longest run of two or more zero pieces as "::".
  std::size_t runStart = 8, runLength = 0;
  for (std::size_t k = 0; k < 8;) {
    if (pieces[k] != 0) {
      ++k;
      continue;
    }
    std::size_t end = k;
    while (end < 8 && pieces[end] == 0) ++end;
    // Only a strictly longer run replaces the first one found, and a single zero stays "0".
    if (end - k > runLength && end - k >= 2) {
      runStart = k;
      runLength = end - k;
    }
    k = end;
  }
  static const char kHex[] = "0123456789abcdef";
  std::string out = "[";
  for (std::size_t k = 0; k < 8; ++k) {
    // Inside the text the previous piece has already written its ':', so one more makes "::":
    // "1:0:0:0:0:0:0:2" gives "1::2", and [1, 0, ...] gives "[1::]".
    if (k == runStart) {
      out += k == 0 ? "::" : ":";
      k += runLength - 1;
      continue;
    }
    std::string piece;
    unsigned value = pieces[k];
    // Lower-case hex without leading zeros; zero is written "0".
    do {
      piece.insert(piece.begin(), kHex[value & 15]);
      value >>= 4;
    } while (value != 0);
    out += piece;
    if (k != 7) out += ':';
  }
  return out + "]";
}

// True for the code points no domain may hold.
bool isForbiddenInDomain(unsigned char c) {
  // Applied after mapping and lower-casing, so it judges the final ASCII host.
  if (c <= 0x20 || c == 0x7F) return true;
  switch (c) {
    case '#': case '%': case '/': case ':': case '<': case '>': case '?': case '@': case '[': case '\\':
    case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

std::string percentDecode(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    // An invalid escape such as "%zz" is kept as it is.
    if (input[i] == '%' && i + 2 < input.size() && hexValue(input[i + 1]) >= 0 && hexValue(input[i + 2]) >= 0) {
      out += static_cast<char>(hexValue(input[i + 1]) * 16 + hexValue(input[i + 2]));
      i += 2;
    } else {
      out += input[i];
    }
  }
  return out;
}

// Where the authority that starts `input` ends: at the first "/", "\", "?"
// or "#".
std::size_t authorityEnd(std::string_view input) {
  for (std::size_t i = 0; i < input.size(); ++i) {
    if (isSlash(input[i]) || input[i] == '?' || input[i] == '#') return i;
  }
  return input.size();
}

// Reads the authority at the start of `input` (slashes already skipped),
// then the path and query after it, into `address`; false when it fails.
bool parseAuthorityAndRest(std::string_view input, WebAddress& address, const QueryEncoder& encodeQuery) {
  const std::size_t end = authorityEnd(input);
  std::string_view authority = input.substr(0, end);
  // User name and password go: the host is what is asked.
  const std::size_t at = authority.rfind('@');
  if (at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view hostText = authority;
  std::string_view portText;
  bool hasPort = false;
  // Only ':' may follow the ']': "[::1]x" fails.
  if (!authority.empty() && authority[0] == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return false;
    hostText = authority.substr(0, close + 1);
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return false;
      hasPort = true;
      portText = after.substr(1);
    }
  } else {
    // Outside brackets, the first ':' splits host from port.
    const std::size_t colon = authority.find(':');
    if (colon != std::string_view::npos) {
      hostText = authority.substr(0, colon);
      hasPort = true;
      portText = authority.substr(colon + 1);
    }
  }
  const std::optional<std::string> host = parseHost(hostText);
  if (!host) return false;
  address.host = *host;
  // -1 means no port is written.
  address.port = -1;
  // "host:" with nothing after the colon is the same as no port.
  if (hasPort && !portText.empty()) {
    long port = 0;
    for (char c : portText) {
      if (!isAsciiDigit(c)) return false;
      port = port * 10 + (c - '0');
      if (port > 65535) return false;
    }
    if (port != defaultPort(address.scheme)) address.port = static_cast<int>(port);
  }
  std::string_view rest = input.substr(end);
  if (!rest.empty() && isSlash(rest[0])) rest.remove_prefix(1);
  address.path.clear();
  const std::size_t pathEnd = parsePath(rest, address.path);
  parseRest(rest, pathEnd, address, encodeQuery);
  return true;
}

// `input` without the controls and spaces at either end, and without every
// tab, line feed and carriage return inside.
std::string cleaned(std::string_view input) {
  // Bytes up to 0x20 are trimmed only at the ends; inside, only tab, LF and CR go.
  std::size_t first = 0;
  std::size_t last = input.size();
  while (first < last && static_cast<unsigned char>(input[first]) <= 0x20) ++first;
  while (last > first && static_cast<unsigned char>(input[last - 1]) <= 0x20) --last;
  std::string out;
  out.reserve(last - first);
  for (std::size_t i = first; i < last; ++i) {
    if (input[i] != '\t' && input[i] != '\n' && input[i] != '\r') out += input[i];
  }
  return out;
}

}  // namespace

std::string WebAddress::pathText() const {
  std::string out;
  for (const std::string& segment : path) out += "/" + segment;
  // [] and [""] both give "/"; ["a", ""] gives "/a/".
  return out.empty() ? "/" : out;
}

std::string WebAddress::text() const {
  std::string out = scheme + "://" + host;
  // A non-default port is the only one kept, so a default one never shows.
  if (port >= 0) out += ":" + std::to_string(port);
  out += pathText();
  if (query) out += "?" + *query;
  return out;
}

std::optional<std::string> parseHost(std::string_view input) {
  if (input.empty()) return std::nullopt;
  if (input[0] == '[') {
    // A '[' without a closing ']' fails; parseIpv6 receives the text inside the brackets and adds
    // them back.
    if (input.back() != ']') return std::nullopt;
    return parseIpv6(input.substr(1, input.size() - 2));
  }
  // Decoding comes first, so "%41" becomes "A" and is then lowered to "a".
  const std::string domain = percentDecode(input);
  bool ascii = true;
  for (char c : domain) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  std::string host;
  if (ascii) {
    host = lowerAscii(domain);
  } else {
    std::optional<std::string> mapped = platform::domainToAscii(domain);
    // A domain that platform::domainToAscii cannot map makes the whole host fail.
    if (!mapped) return std::nullopt;
    host = lowerAscii(*mapped);
  }
  if (host.empty()) return std::nullopt;
  for (char c : host) {
    if (isForbiddenInDomain(static_cast<unsigned char>(c))) return std::nullopt;
  }
  // A host whose last label is a number must be a valid IPv4 address: "a.1" fails on the "a".
  if (endsInANumber(host)) return parseIpv4(host);
  return host;
}

std::optional<WebAddress> parseWebAddress(std::string_view rawInput, const WebAddress* base,
                                          const QueryEncoder& encodeQuery) {
  const std::string input = cleaned(rawInput);
  std::string_view rest = input;
  std::optional<std::string> scheme;
  // A scheme is a letter followed by letters, digits, '+', '-' or '.', ending at a ':'; without
  // the ':' the whole input is treated as relative.
  if (!rest.empty() && isAsciiAlpha(rest[0])) {
    std::size_t i = 1;
    while (i < rest.size() && (isAsciiAlpha(rest[i]) || isAsciiDigit(rest[i]) || rest[i] == '+' ||
                               rest[i] == '-' || rest[i] == '.'))
      ++i;
    if (i < rest.size() && rest[i] == ':') {
      scheme = lowerAscii(rest.substr(0, i));
      rest.remove_prefix(i + 1);
    }
  }
  WebAddress address;
  if (scheme) {
    // Any scheme other than http or https fails.
    if (*scheme != "http" && *scheme != "https") return std::nullopt;
    address.scheme = *scheme;
    const bool sameAsBase = base && base->scheme == *scheme;
    const bool twoSlashes = rest.size() >= 2 && isSlash(rest[0]) && isSlash(rest[1]);
    if (!sameAsBase || twoSlashes) {
      while (!rest.empty() && isSlash(rest[0])) rest.remove_prefix(1);
      if (!parseAuthorityAndRest(rest, address, encodeQuery)) return std::nullopt;
      return address;
    }
  } else {
    // Without a scheme, a base is required.
    if (!base) return std::nullopt;
    address.scheme = base->scheme;
  }
  // Relative to the base.
  if (rest.size() >= 2 && isSlash(rest[0]) && isSlash(rest[1])) {
    while (!rest.empty() && isSlash(rest[0])) rest.remove_prefix(1);
    // "//host/x" takes the base's scheme but its own host.
    if (!parseAuthorityAndRest(rest, address, encodeQuery)) return std::nullopt;
    return address;
  }
  address.host = base->host;
  address.port = base->port;
  // An empty input or a bare fragment gives back the base's path and query.
  if (rest.empty() || rest[0] == '#') {
    address.path = base->path;
    address.query = base->query;
    return address;
  }
  // "?q" keeps the base's path and replaces its query.
  if (rest[0] == '?') {
    address.path = base->path;
    parseRest(rest, 0, address, encodeQuery);
    return address;
  }
  if (isSlash(rest[0])) {
    rest.remove_prefix(1);
  } else {
    // A relative path replaces the base's last segment: with base ["a", "b"], "c" gives ["a", "c"]
    // and "../c" gives ["c"].
    address.path = base->path;
    if (!address.path.empty()) address.path.pop_back();
  }
  const std::size_t pathEnd = parsePath(rest, address.path);
  parseRest(rest, pathEnd, address, encodeQuery);
  return address;
}

}  // namespace varnelo
