// Parsing a page's address references as a browser does (the URL standard's
// parser, for http and https): white space dropped or escaped, "\" read as
// "/", dot segments removed, the path escaped as UTF-8 and the query in the
// page's own encoding, host names lower-cased, beyond ASCII in punycode, IPv4
// and IPv6 literals in their one written form. The text is UTF-8.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnelo {

// An http or https address as a browser sends it: every part ASCII.
struct WebAddress {
  std::string scheme;  // "http" or "https"
  std::string host;    // lower case, punycode, dotted IPv4 or "[IPv6]"
  int port = -1;       // -1: the scheme's own (80, 443), never written
  std::vector<std::string> path;  // the segments, percent-encoded
  std::optional<std::string> query;  // without its "?", percent-encoded

  // "scheme://host[:port]/path[?query]": the fragment is never sent.
  std::string text() const;
  // The path as sent: "/" and the segments joined by "/".
  std::string pathText() const;
};

// Turns the characters of a query (UTF-8) into the bytes of the page's
// encoding; a character that encoding cannot hold comes out as
// "%26%23N%3B" (its "&#N;" escaped), as browsers send it. Empty: UTF-8.
using QueryEncoder = std::function<std::string(std::string_view utf8)>;

// `input` parsed as a browser parses an address written in a page, against
// `base` (null: none): std::nullopt when the result is no http or https
// address, or when the browser would fail it (a bad port, host or IPv6
// literal; a relative reference without a base). A reference with a scheme
// that is the base's counts as relative ("http:a.jpg").
std::optional<WebAddress> parseWebAddress(std::string_view input, const WebAddress* base,
                                          const QueryEncoder& encodeQuery = {});

// The host `input` (UTF-8, percent escapes not yet decoded) as a browser
// writes it for an http or https address; std::nullopt when it fails.
std::optional<std::string> parseHost(std::string_view input);

}  // namespace varnelo
