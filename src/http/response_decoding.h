// Turning a response body into Text in code page 936, and into the page's
// own characters.
#pragma once

#include <string>

#include "text/regex_object.h"
#include "text/types.h"

namespace varnelo {

// The body up to its first zero byte, unless its first 1024 bytes declare a
// character set other than "gbk" / "gb2312" in a meta tag; then the whole
// body re-decoded from that character set. A body that opens with the
// byte order mark of UTF-16 is read as UTF-16 (a browser reads it so,
// whatever it declares). `regex` is the caller's object.
Text decodeResponseText(const Bytes& body, RegexObject& regex);

// A page with every character it holds.
struct PageCharacters {
  // The whole body in UTF-8: read from the character set it was written in,
  // as decodeResponseText reads it, but without losing what code page 936
  // cannot hold, and never cut at a zero byte (one stays a zero byte).
  std::string text;
  // The character set the page's addresses write their queries in: "utf-8"
  // for a UTF-8 or UTF-16 page, else the name it declares ("gbk" without
  // one that the decoder knows).
  std::string charset;
};

// `body` as PageCharacters: a byte order mark (UTF-8, UTF-16 in either
// order) decides first, then the declaration decodeResponseText follows,
// then code page 936. `regex` is the caller's object.
PageCharacters decodePageCharacters(const Bytes& body, RegexObject& regex);

}  // namespace varnelo
