// The UTF-8 form of one code point, for every piece that writes UTF-8 by
// hand: the page decoders of both platforms, character references and
// address escapes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace varnelo::platform {

struct Utf8Form {
  unsigned char bytes[4];
  std::size_t size;
};

// `code` in UTF-8; a surrogate or a value past U+10FFFF becomes U+FFFD.
Utf8Form utf8FormOf(char32_t code);

inline void appendUtf8(char32_t code, std::string& out) {
  const Utf8Form form = utf8FormOf(code);
  out.append(reinterpret_cast<const char*>(form.bytes), form.size);
}

inline void appendUtf8(char32_t code, std::vector<std::uint8_t>& out) {
  const Utf8Form form = utf8FormOf(code);
  out.insert(out.end(), form.bytes, form.bytes + form.size);
}

// `utf8` in another encoding, a character at a time: `convert` appends one
// character (given as its UTF-8 bytes) in that encoding to its second
// argument and says whether the encoding holds it. A character it does not
// hold is written "%26%23N%3B", its "&#N;" escaped, as browsers write it
// into a query.
std::string convertEachOrEscape(std::string_view utf8,
                                const std::function<bool(std::string_view, std::string&)>& convert);

}  // namespace varnelo::platform
