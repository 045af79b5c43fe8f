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

}  // namespace varnelo::platform
