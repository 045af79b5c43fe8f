// The bytes of a request target as they go on the wire, for both
// platforms' request objects.
#pragma once

#include <string>
#include <string_view>

namespace varnelo::platform {

// Which bytes of a target are written %XX (upper-case hex digits).
enum class TargetEscaping {
  // Spaces, control bytes and 0x7F, which may not stand in a request line;
  // every other byte, 0x80 and above included, goes as it stands.
  lineBreakers,
  // Those, and every byte of 0x80 and above too.
  lineBreakersAndHighBytes,
};

// `target` with the bytes that `escaping` names written %XX; an escape
// already in it stays as it is.
std::string escapeRequestTarget(std::string_view target, TargetEscaping escaping);

}  // namespace varnelo::platform
