// Which failed requests are worth making again, and the waits before them.
#include "app/retry_policy.h"

#include <gtest/gtest.h>

namespace varnelo {
namespace {

using std::chrono::milliseconds;

// The same raw header block builder: status line, CRLF-ended lines, then the closing empty line.
Text answer(const std::string& statusLine, const std::string& lines = "") {
  return statusLine + "\r\n" + lines + "\r\n";
}

TEST(RetryPolicy, PassingStatusesAreExactlyTheMomentaryOnes) {
  // Every status from 100 to 599 is checked, so adding or dropping any passing code breaks this
  // test.
  for (int code = 100; code <= 599; ++code) {
    const bool passing = code == 408 || code == 429 || code == 500 || code == 502 || code == 503 || code == 504;
    EXPECT_EQ(isPassingStatus(code), passing) << code;
  }
}

// The wait is backoffBase times 2^(retry−1), so retry 10 gives 1000·512 = 512000 ms. A Retry-After
// in whole seconds, matched in any letter case and capped at a minute, replaces it. A date, a
// negative number or status-line text falls back to doubling.
TEST(RetryPolicy, WaitsDoubleUnlessTheServerSaysHowLong) {
  RetryPolicy policy;
  policy.backoffBase = milliseconds(1000);
  const struct {
    const char* what;
    int retry;
    Text headers;
    milliseconds wait;
  } cases[] = {
      {"first", 1, "", milliseconds(1000)},
      {"second", 2, answer("HTTP/1.1 503 x"), milliseconds(2000)},
      {"third", 3, "", milliseconds(4000)},
      {"tenth", 10, "", milliseconds(512000)},
      {"Retry-After seconds", 1, answer("HTTP/1.1 429 x", "Retry-After: 7\r\n"), milliseconds(7000)},
      {"any letter case", 3, answer("HTTP/1.1 503 x", "retry-after:0\r\n"), milliseconds(0)},
      {"longer than a minute is cut to one", 1, answer("HTTP/1.1 503 x", "Retry-After: 3600\r\n"),
       milliseconds(60000)},
      {"the date form is not followed", 2,
       answer("HTTP/1.1 503 x", "Retry-After: Wed, 21 Oct 2026 07:28:00 GMT\r\n"), milliseconds(2000)},
      {"a negative number is no number", 1, answer("HTTP/1.1 503 x", "Retry-After: -5\r\n"),
       milliseconds(1000)},
      {"in the status line it is no header", 1, answer("HTTP/1.1 503 Retry-After: 9"), milliseconds(1000)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(retryDelay(policy, c.retry, c.headers), c.wait) << c.what;
  }
  policy.backoffBase = milliseconds(2);
  policy.retryAfterCap = milliseconds(5);
  // The cap bounds only the server's wait: 2 ms doubled twice is 8 ms, which exceeds 5 ms and
  // stays 8 ms, while Retry-After: 1 is cut to 5 ms.
  EXPECT_EQ(retryDelay(policy, 3, ""), milliseconds(8));
  EXPECT_EQ(retryDelay(policy, 1, answer("HTTP/1.1 503 x", "Retry-After: 1\r\n")), milliseconds(5));
}

}  // namespace
}  // namespace varnelo
