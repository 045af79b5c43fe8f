// Character references in a page, decoded as the HTML parser decodes them:
// the whole table of named references, numeric references to any character.
// The text is UTF-8 (the page's own characters, whatever it was written in).
#pragma once

#include <string>
#include <string_view>

namespace varnelo {

// Where the text being decoded stands in the page: the parser treats an
// older name without ";" differently in an attribute value.
enum class ReferenceContext { text, attributeValue };

// `text` with every character reference decoded in one pass from left to
// right, as HTML decodes it:
// - "&name;" from the table of named references (letter case counts), and
//   the older names without ";" ("&amp", "&lt", "&eacute"): the longest
//   name that matches wins ("&notin;" is one character, "&notit;" is "¬it;").
//   In an attribute value an older name without ";" stays as written when a
//   letter, a digit or "=" follows it ("?a=1&copy=2" keeps its "&copy").
// - "&#N;" and "&#xH;" (the ";" may be missing): the character with that
//   code, except that 0, a surrogate and a code beyond U+10FFFF become
//   U+FFFD, and 0x80 to 0x9F are read as windows-1252 reads those bytes.
// Every other "&" stays as written.
std::string decodeCharacterReferencesUtf8(std::string_view text, ReferenceContext context);

}  // namespace varnelo
