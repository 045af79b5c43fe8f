// What both requests refuse to send, and what they cut off an address
// before it goes on the wire, whichever platform carries them.
#pragma once

#include <cstddef>

#include "platform/transfer_failure.h"
#include "text/types.h"

namespace varnelo {

// The longest address either request sends: 64 KiB, four times what the
// most lenient web servers read in a request line (most stop at 8 KiB), so
// nothing fetchable is refused. A longer address fails as one that cannot
// be sent, on both platforms alike, before any copy is made of it for the
// request: what one address costs stays small whatever a list holds.
inline constexpr std::size_t kLongestAddress = 64 * 1024;

// True when `text` holds a control byte (below 0x20, or 0x7F).
bool holdsControlByte(const Text& text);

// True when some line of `block`, cut at CR LF, holds a control byte: a
// lone CR or LF would start a header line of its own, and any other such
// byte is read differently by different servers.
bool headerLineHoldsControlByte(const Text& block);

// `target` without its fragment: the bytes from the first "#" on name a
// place inside the resource, which a browser never asks the server for.
Text withoutFragment(const Text& target);

// Hands a request's failure to its caller: clears the thread's last
// failure when made, and on leaving the request (every path) writes the
// failure noted since into `*out` (when not null).
class FailureReport {
 public:
  explicit FailureReport(platform::TransferFailure* out) : out_(out) {
    platform::clearTransferFailure();
  }
  ~FailureReport() {
    if (out_) *out_ = platform::lastTransferFailure();
  }
  FailureReport(const FailureReport&) = delete;
  FailureReport& operator=(const FailureReport&) = delete;

 private:
  platform::TransferFailure* out_;
};

}  // namespace varnelo
