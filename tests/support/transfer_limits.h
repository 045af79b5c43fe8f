// The process-wide transfer limits as tests shorten them.
#pragma once

#include "platform/http_transport.h"

namespace varnelo::testing {

// Two seconds for every wait, a byte a second is too slow after two, and
// no exchange lasts beyond fifteen.
inline constexpr platform::TransferLimits kShortTransferLimits = {.maxConnectTimeoutMs = 2000,
                                                                  .maxStallTimeoutMs = 2000,
                                                                  .lowSpeedWindowMs = 2000,
                                                                  .lowSpeedBytes = 1024,
                                                                  .totalTimeoutMs = 15000};

// Sets the process-wide transfer limits for one test and restores them.
class ScopedTransferLimits {
 public:
  explicit ScopedTransferLimits(const platform::TransferLimits& limits) : saved_(platform::transferLimits()) {
    platform::setTransferLimitsForTesting(limits);
  }
  ~ScopedTransferLimits() { platform::setTransferLimitsForTesting(saved_); }
  ScopedTransferLimits(const ScopedTransferLimits&) = delete;
  ScopedTransferLimits& operator=(const ScopedTransferLimits&) = delete;

 private:
  platform::TransferLimits saved_;
};

}  // namespace varnelo::testing
