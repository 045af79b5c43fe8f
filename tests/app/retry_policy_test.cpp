// Which failed requests are worth making again, and the waits before them.
#include "app/retry_policy.h"

#include <gtest/gtest.h>

#include "http/winhttp_request.h"

namespace varnelo {
namespace {

using std::chrono::milliseconds;

Text answer(const std::string& statusLine, const std::string& lines = "") {
  return statusLine + "\r\n" + lines + "\r\n";
}

TEST(RetryPolicy, PassingStatusesAreExactlyTheMomentaryOnes) {
  for (int code = 100; code <= 599; ++code) {
    const bool passing = code == 408 || code == 429 || code == 500 || code == 502 || code == 503 || code == 504;
    EXPECT_EQ(isPassingStatus(code), passing) << code;
  }
}

TEST(RetryPolicy, PageFailures) {
  const struct {
    const char* what;
    Text statusText;
    Text headers;
    bool mayPass;
  } cases[] = {
      {"no connection", kMessage711, "", true},
      {"no response", kMessage712, "", true},
      {"body cut short", kMessage713, answer("HTTP/1.1 200 OK", "Content-Length: 9\r\n"), true},
      {"503", "503 Service Unavailable", answer("HTTP/1.1 503 Service Unavailable"), true},
      {"429", "429 Too Many Requests", answer("HTTP/1.1 429 Too Many Requests"), true},
      {"408", "408", answer("HTTP/1.1 408 Request Timeout"), true},
      {"504 over HTTP/2", "504", answer("HTTP/2 504"), true},
      {"404 never", "404 Not Found", answer("HTTP/1.1 404 Not Found"), false},
      {"403", "403", answer("HTTP/1.1 403 Forbidden"), false},
      {"501", "501", answer("HTTP/1.1 501 Not Implemented"), false},
      {"bad address", kMessage701, "", false},
      {"empty 200", "200 OK", answer("HTTP/1.1 200 OK", "Content-Length: 0\r\n"), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pageFailureMayPass(c.statusText, c.headers), c.mayPass) << c.what;
  }
}

TEST(RetryPolicy, PictureFailures) {
  const struct {
    const char* what;
    Text address;
    Text headers;
    std::size_t bodySize;
    bool mayPass;
  } cases[] = {
      {"no answer", "http://h/a.jpg", "", 0, true},
      {"no answer: the header buffer as it was", "http://h/a.jpg", Text(5000, ' '), 0, true},
      {"a header too long for the buffer, but a body", "http://h/a.jpg", Text(5000, ' '), 10, false},
      {"no address: no request was made", "", "", 0, false},
      {"502", "http://h/a.jpg", answer("HTTP/1.1 502 Bad Gateway"), 10, true},
      {"404 never", "http://h/a.jpg", answer("HTTP/1.1 404 Not Found"), 10, false},
      {"announced body that never came", "http://h/a.jpg",
       answer("HTTP/1.1 200 OK", "content-length:  2048 \r\n"), 0, true},
      {"an empty picture is no failure", "http://h/a.jpg",
       answer("HTTP/1.1 200 OK", "Content-Length: 0\r\n"), 0, false},
      {"no length said", "http://h/a.jpg", answer("HTTP/1.1 200 OK"), 0, false},
      {"a whole body", "http://h/a.jpg", answer("HTTP/1.1 200 OK", "Content-Length: 3\r\n"), 3, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pictureFailureMayPass(c.address, c.headers, c.bodySize), c.mayPass) << c.what;
  }
}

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
  EXPECT_EQ(retryDelay(policy, 3, ""), milliseconds(8));
  EXPECT_EQ(retryDelay(policy, 1, answer("HTTP/1.1 503 x", "Retry-After: 1\r\n")), milliseconds(5));
}

}  // namespace
}  // namespace varnelo
