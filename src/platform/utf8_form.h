// The UTF-8 form of one code point, for every piece that writes UTF-8 by
// hand: the page decoders of both platforms, character references and
// address escapes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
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

}  // namespace varnelo::platform
