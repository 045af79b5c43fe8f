// Resolving an address reference against a base address as RFC 3986 section
// 5.2 does, on Text: every search steps over two-byte characters, so a trail
// byte is never taken for a "/", ":", "?" or "#".
#pragma once

#include <optional>

#include "text/types.h"

namespace varnelo {

// The five parts of an address reference. A part that is absent differs from
// one that is present and empty ("http://h/a?" has an empty query).
struct AddressParts {
  std::optional<Text> scheme;     // without its ":"
  std::optional<Text> authority;  // without its "//"
  Text path;
  std::optional<Text> query;     // without its "?"
  std::optional<Text> fragment;  // without its "#"
};

// `reference` split into its parts. A scheme is taken only when what stands
// before the first ":" is one (an ASCII letter, then letters, digits, "+",
// "-" or "."), and only when no "/", "?" or "#" comes before that ":";
// otherwise the reference is relative ("中:a.jpg" is a path).
AddressParts splitAddress(const Text& reference);

// The parts put back together (RFC 3986 section 5.3).
Text joinAddress(const AddressParts& parts);

// `path` without its "." and ".." segments (RFC 3986 section 5.2.4); a ".."
// above the root goes nowhere.
Text removeDotSegments(const Text& path);

// `reference` resolved against the absolute address `base` (RFC 3986 section
// 5.2.2, with its allowance for older parsers that browsers follow too: a
// reference whose scheme is the base's, in any letter case, counts as
// relative, so "http:a.jpg" against "http://h/p/" is "http://h/p/a.jpg").
// A reference with another scheme stands as it is, dot segments removed.
Text resolveAddress(const Text& base, const Text& reference);

}  // namespace varnelo
