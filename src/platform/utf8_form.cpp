/*
 * Encodes one code point as UTF-8, and converts UTF-8 text one character at a time into another
 * encoding, escaping each character that the encoding cannot hold.
 */
#include "platform/utf8_form.h"

namespace varnelo::platform {

Utf8Form utf8FormOf(char32_t code) {
  if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
  if (code < 0x80) return {{static_cast<unsigned char>(code)}, 1};
  if (code < 0x800)
    return {{static_cast<unsigned char>(0xC0 | (code >> 6)), static_cast<unsigned char>(0x80 | (code & 0x3F))}, 2};
  if (code < 0x10000)
    return {{static_cast<unsigned char>(0xE0 | (code >> 12)), static_cast<unsigned char>(0x80 | ((code >> 6) & 0x3F)),
             static_cast<unsigned char>(0x80 | (code & 0x3F))},
            3};
  return {{static_cast<unsigned char>(0xF0 | (code >> 18)), static_cast<unsigned char>(0x80 | ((code >> 12) & 0x3F)),
           static_cast<unsigned char>(0x80 | ((code >> 6) & 0x3F)), static_cast<unsigned char>(0x80 | (code & 0x3F))},
          4};
}

std::string convertEachOrEscape(std::string_view utf8,
                                const std::function<bool(std::string_view, std::string&)>& convert) {
  std::string out;
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    // The length comes from the lead byte alone; substr clamps it at the end of the text, and
    // advancing by the clamped size always moves forward.
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    const std::string_view character = utf8.substr(i, length);
    i += character.size();
    if (convert(character, out)) continue;
    // The lead byte's value bits are joined with six bits from each following byte, so C3 A9 gives
    // (3<<6)|0x29 = 233 and the output "%26%23233%3B".
    std::uint32_t code = lead < 0x80 ? lead : lead < 0xE0 ? lead & 0x1F : lead < 0xF0 ? lead & 0x0F : lead & 0x07;
    for (std::size_t k = 1; k < character.size(); ++k)
      code = (code << 6) | (static_cast<unsigned char>(character[k]) & 0x3F);
    out += "%26%23" + std::to_string(code) + "%3B";
  }
  return out;
}

}  // namespace varnelo::platform
