/*
 * Decides by byte ranges alone, with no character table, whether a lead byte and the byte after it
 * form one two-byte character of the given form.
 */
#include "platform/double_byte_form.h"

namespace varnelo::platform {

namespace {

bool inRange(std::uint8_t byte, std::uint8_t low, std::uint8_t high) { return byte >= low && byte <= high; }

}  // namespace

bool isTwoByteCharacter(DoubleByteForm form, std::uint8_t lead, std::uint8_t trail) {
  switch (form) {
    case DoubleByteForm::big5:
      return inRange(lead, 0x81, 0xFE) && (inRange(trail, 0x40, 0x7E) || inRange(trail, 0xA1, 0xFE));
    case DoubleByteForm::shiftJis:
      // Shift JIS lead bytes skip 0xA0 to 0xDF, and 0x7F is never a trail byte here.
      return (inRange(lead, 0x81, 0x9F) || inRange(lead, 0xE0, 0xFC)) &&
             (inRange(trail, 0x40, 0x7E) || inRange(trail, 0x80, 0xFC));
    case DoubleByteForm::unifiedHangul:
      return inRange(lead, 0x81, 0xFE) &&
             (inRange(trail, 0x41, 0x5A) || inRange(trail, 0x61, 0x7A) || inRange(trail, 0x81, 0xFE));
    case DoubleByteForm::gbk:
      return inRange(lead, 0x81, 0xFE) && (inRange(trail, 0x40, 0x7E) || inRange(trail, 0x80, 0xFE));
    case DoubleByteForm::euc:
      return inRange(lead, 0xA1, 0xFE) && inRange(trail, 0xA1, 0xFE);
    // A form of none, and any value outside the listed forms, falls through to false.
    case DoubleByteForm::none:
      break;
  }
  return false;
}

}  // namespace varnelo::platform
