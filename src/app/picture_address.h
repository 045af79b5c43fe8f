// Picture addresses cut out of a page as a browser resolves them: the
// address written before a mention is taken whole (relative to the page, to
// its scheme or to its host, inside a script string, after an unquoted
// attribute name) and resolved against the page's base address. Every
// search steps over two-byte characters, so a trail byte is never taken for
// a delimiter, a "\", an "h" of "http", a "/" or an "&".
#pragma once

#include "text/types.h"

namespace varnelo {

// The longest tail of `prefix` that holds none of the bytes that end an
// address in a page: ASCII white space (tab, LF, FF, CR, space), '"', "'",
// "<", ">", "(", ")" and "`". A vertical tab is no such byte.
Text addressToken(const Text& prefix);

// `text` with every "\/" (a slash escaped in a script string) made "/".
Text unescapeScriptSlashes(const Text& text);

// Where the address in `token` starts: at the last "http://" or "https://"
// (any letter case) when it holds one; else after a leading attribute-like
// "name=" (one or more ASCII letters, digits, "-", "_" or ":" before the
// first "="); else the whole token.
Text addressStart(const Text& token);

// `text` with its character references decoded in one pass from left to
// right: "&amp;" (any letter case) becomes "&", "&#N;" and "&#xH;" (hex
// digits and "x" in either case) become their character when its code is
// 0x21 to 0x7E; every other "&" stays as written.
Text decodeCharacterReferences(const Text& text);

// The address every picture mention of `page` is resolved against: the href
// of the first <base> element that has one (tag and attribute names in any
// letter case, "<base" followed by white space, "/" or ">"; the value quoted
// with '"' or "'", or unquoted up to white space or ">"; script slashes and
// character references decoded, white space at either end dropped), itself
// resolved against `pageAddress`; `pageAddress` without one.
Text pageBaseAddress(const Text& page, const Text& pageAddress);

// The address to fetch for the mention that ends `prefix` (which ends with
// the extension), resolved against `base` (see pageBaseAddress): empty when
// the result is not an http or https address with a host; cut to its first
// 10000 bytes.
Text resolvedPictureAddress(const Text& prefix, const Text& base);

}  // namespace varnelo
