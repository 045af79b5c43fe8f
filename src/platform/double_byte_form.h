// The byte ranges of the double-byte character sets that pages declare, by
// form alone: whether a lead byte and the byte after it make one character,
// whether or not the set's table maps that character. Both platforms' page
// decoders use it, so a pair that the table leaves empty is one "?" on
// either, never a "?" followed by its second byte read on its own.
#pragma once

#include <cstdint>

namespace varnelo::platform {

enum class DoubleByteForm { none, big5, shiftJis, unifiedHangul, gbk, euc };

// True when `lead` and `trail` form a two-byte character of `form`; false
// for every pair of DoubleByteForm::none.
bool isTwoByteCharacter(DoubleByteForm form, std::uint8_t lead, std::uint8_t trail);

}  // namespace varnelo::platform
