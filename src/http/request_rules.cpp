/*
 * Small checks and cuts that a request applies to its address and header block before sending
 * them.
 */
#include "http/request_rules.h"

#include <algorithm>

#include "text/text_ops.h"

namespace varnelo {

bool holdsControlByte(const Text& text) {
  return std::any_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x20 || c == 0x7F; });
}

bool headerLineHoldsControlByte(const Text& block) {
  // After the split at CR LF, any lone CR or LF left inside a line is itself a control byte.
  const std::vector<Text> lines = textSplit(block, "\r\n");
  return std::any_of(lines.begin(), lines.end(), holdsControlByte);
}

// textFind counts from 1 here, with below 1 meaning none: for "/p#top", hash is 3 and the two
// bytes "/p" are kept.
Text withoutFragment(const Text& target) {
  const Pos hash = textFind(target, "#");
  return hash < 1 ? target : textLeft(target, hash - 1);
}

}  // namespace varnelo
