// When a failed page or picture request is worth making again, and how long
// to wait before it.
#pragma once

#include <chrono>
#include <functional>

#include "text/types.h"

namespace varnelo {

struct RetryPolicy {
  // How many times a request that failed for a passing reason is made again
  // (0: never, as the window does).
  int retries = 0;
  // The first wait; each later one doubles it (1 s, 2 s, 4 s, ...).
  std::chrono::milliseconds backoffBase{1000};
  // The longest wait a Retry-After header is followed for.
  std::chrono::milliseconds retryAfterCap{60000};
  // What the pictures of one page may wait for retries in all; a failure
  // whose wait would pass what is left is final.
  std::chrono::milliseconds pictureWaitBudget{5 * 60 * 1000};
  // Waits `delay` on the calling thread; null: std::this_thread::sleep_for.
  // Tests put a recorder here instead of a clock.
  std::function<void(std::chrono::milliseconds delay)> wait;
};

inline constexpr int kMaxRetries = 10;

// True for the statuses that tell of a server busy or down for a moment:
// 408, 429, 500, 502, 503, 504. Never for 404 or any other status.
bool isPassingStatus(int statusCode);

// The wait before retry number `retry` (1 for the first): the seconds of a
// Retry-After header in `responseHeaders` (delta-seconds form) when there is
// one, at most policy.retryAfterCap; otherwise backoffBase * 2^(retry - 1).
// A Retry-After in the HTTP-date form is not followed (it depends on two
// clocks agreeing); the doubling wait is used instead.
std::chrono::milliseconds retryDelay(const RetryPolicy& policy, int retry,
                                     const Text& responseHeaders);

// Waits `delay` through policy.wait, or by sleeping when that is null.
void waitBeforeRetry(const RetryPolicy& policy, std::chrono::milliseconds delay);

}  // namespace varnelo
