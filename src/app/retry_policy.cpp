/*
 * Works out the waits between retries: isPassingStatus picks the statuses worth another try,
 * retryDelay takes a numeric Retry-After header when one is present (capped by the policy) and
 * otherwise doubles the base wait, and waitBeforeRetry spends the wait through the policy's hook
 * or by sleeping.
 */
#include "app/retry_policy.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string_view>
#include <thread>


namespace varnelo {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

bool sameLetters(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// The value of the first header line named `name` (any letter case) in a raw
// response header block, without the blanks around it; false when there is none.
bool responseHeader(const Text& block, std::string_view name, std::string_view* value) {
  const std::string_view all(block);
  // Lines are searched from the first CRLF on, so the status line is never read as a header; a
  // block with no CRLF has no headers at all.
  std::size_t lineStart = all.find("\r\n");  // the status line is no header
  while (lineStart != std::string_view::npos) {
    lineStart += 2;
    const std::size_t lineEnd = std::min(all.find("\r\n", lineStart), all.size());
    const std::string_view line = all.substr(lineStart, lineEnd - lineStart);
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos && sameLetters(line.substr(0, colon), name)) {
      std::string_view v = line.substr(colon + 1);
      while (!v.empty() && isBlank(v.front())) v.remove_prefix(1);
      while (!v.empty() && isBlank(v.back())) v.remove_suffix(1);
      *value = v;
      return true;
    }
    // A last line without a closing CRLF ends the search.
    if (lineEnd >= all.size()) break;
    lineStart = lineEnd;
  }
  return false;
}

// `text` as a whole number of at most 9 digits; false for anything else.
bool smallNumber(std::string_view text, std::int64_t* number) {
  // Nine digits keep the number below 10^9, so seconds * 1000 cannot overflow.
  if (text.empty() || text.size() > 9) return false;
  std::int64_t n = 0;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    n = n * 10 + (c - '0');
  }
  *number = n;
  return true;
}

}  // namespace

bool isPassingStatus(int statusCode) {
  switch (statusCode) {
    case 408: case 429: case 500: case 502: case 503: case 504:
      return true;
    default:
      return false;
  }
}

std::chrono::milliseconds retryDelay(const RetryPolicy& policy, int retry,
                                     const Text& responseHeaders) {
  std::string_view retryAfter;
  std::int64_t seconds = 0;
  // "Retry-After: 120" gives 120000 ms, cut to 60000 by the default cap; an HTTP date fails
  // smallNumber and falls through to doubling.
  if (responseHeader(responseHeaders, "Retry-After", &retryAfter) && smallNumber(retryAfter, &seconds)) {
    return std::min(std::chrono::milliseconds(seconds * 1000), policy.retryAfterCap);
  }
  // Retry 3 with a 1000 ms base gives 1000 << 2 = 4000 ms; a retry of 0 or less counts as the
  // first, and the doublings stop at kMaxRetries.
  const int doublings = std::clamp(retry - 1, 0, kMaxRetries);
  return policy.backoffBase * (std::int64_t{1} << doublings);
}

void waitBeforeRetry(const RetryPolicy& policy, std::chrono::milliseconds delay) {
  if (policy.wait) {
    policy.wait(delay);
  } else {
    std::this_thread::sleep_for(delay);
  }
}

}  // namespace varnelo
