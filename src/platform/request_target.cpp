/*
 * Writes a request target with the bytes the chosen escaping names turned into %XX, and copies
 * every other byte unchanged.
 */
#include "platform/request_target.h"

namespace varnelo::platform {

std::string escapeRequestTarget(std::string_view target, TargetEscaping escaping) {
  static const char kHex[] = "0123456789ABCDEF";
  const bool highBytes = escaping == TargetEscaping::lineBreakersAndHighBytes;
  std::string escaped;
  escaped.reserve(target.size());
  for (unsigned char c : target) {
    // A space (0x20) becomes "%20"; '%' (0x25) is never escaped, so existing escapes survive.
    if (c <= 0x20 || c == 0x7F || (c >= 0x80 && highBytes)) {
      escaped += '%';
      escaped += kHex[c >> 4];
      escaped += kHex[c & 15];
    } else {
      escaped += static_cast<char>(c);
    }
  }
  return escaped;
}

}  // namespace varnelo::platform
