// What the WinHttp and WinINet owners share: texts between code page 936
// and the services' UTF-16, the raw-header copy, and the bounds that keep a
// trickling body from holding a worker for ever.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/http_transport.h"

namespace varnelo::platform::windows {

// `text` (code page 936) as UTF-16 for a W entry point.
std::wstring wideFrom936(std::string_view text);

// UTF-16 from a W entry point as code page 936; what 936 cannot hold
// becomes "?".
std::string text936FromWide(std::wstring_view wide);

// A connect or stall time-out made no longer than the test bound in force
// (0 and below: none, then the bound alone).
long boundedTimeoutMs(long timeoutMs, long boundMs);

// Counts the body bytes of one response as they are read and says when the
// exchange must end: more than kMaxResponseBodyBytes, fewer than the
// low-speed floor within one window, or the whole exchange over its total
// time. The services bound each silence themselves (receive time-out), not
// a trickle; this does, checked after every read.
class BodyBounds {
 public:
  BodyBounds();
  // False once the body must be given up; `bytes` more were just read.
  bool accept(std::size_t bytes);

 private:
  using Clock = std::chrono::steady_clock;
  TransferLimits limits_;
  Clock::time_point start_;
  Clock::time_point windowStart_;
  std::size_t total_ = 0;
  std::size_t inWindow_ = 0;
};

}  // namespace varnelo::platform::windows
