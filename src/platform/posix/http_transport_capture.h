// One hop of an exchange as libcurl runs it: the options it is set up
// with, and what its callbacks collect (the final response's header lines,
// its body, held whole or handed on as it streams, and the low-speed rule).
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/http_transport.h"
#include "platform/posix/http_transport_pool.h"

namespace varnelo::platform {

// libcurl's receive buffer: a small picture arrives in one read from the
// socket, a large one in a quarter of the reads of the default size.
inline constexpr long kReceiveBufferBytes = 64 * 1024;

// What one exchange is held to: the caller's time-outs and body limit
// under the process-wide bounds.
struct EffectiveLimits {
  long connectMs = 0;
  long stallMs = 0;
  long lowSpeedWindowMs = 0;
  long lowSpeedBytes = 0;
  long totalMs = 0;
  unsigned long long bodyBytes = kMaxResponseBodyBytes;
};

EffectiveLimits effectiveLimits(const TransferRequest& request);

// True when `text` begins with `prefix`, ASCII letters in either case.
bool startsWithNoCase(const std::string& text, const char* prefix);

// Collects what the hops of an exchange send back as it arrives.
struct Capture {
  bool followRedirects = true;
  bool stopAtFinalHeaders = false;  // a HEAD that sends a body: no body comes back
  std::string headers;        // the current response's lines
  bool anyHeader = false;     // some response came back on some hop
  bool blockComplete = false;
  bool finalComplete = false;   // the final response's headers are all in
  bool endedAtHeaders = false;  // stopped on purpose after the final headers
  long code = 0;
  std::string location;        // the first non-blank Location value of the response
  bool redirectTaken = false;  // stopped on purpose after a redirect's headers
  std::vector<std::string> setCookies;  // the Set-Cookie values of the response
  // Called with the Set-Cookie values of every response whose headers are
  // all in (not for interim ones), before its body.
  std::function<void(const std::vector<std::string>&)> cookiesArrived;
  unsigned long long declaredLength = 0;
  bool lengthDeclared = false;
  // Two Content-Length values that differ: which one tells the end of the
  // body cannot be known, so the answer is none (as HTTP says).
  bool conflictingLengths = false;
  Bytes body;
  bool tooLarge = false;
  bool tooSlow = false;
  unsigned long long bodyLimit = kMaxResponseBodyBytes;

  // Streaming: the final response's body goes to the caller's buffer of
  // the read under way (`target`), and what does not fit there waits in
  // `pending`, which never grows much beyond kStreamBufferBytes: once it is
  // full, libcurl is paused until the caller has read it.
  bool streaming = false;
  std::uint8_t* target = nullptr;
  size_t targetSize = 0;
  size_t targetUsed = 0;
  Bytes pending;
  size_t pendingOffset = 0;
  bool paused = false;
  unsigned long long bodyBytes = 0;

  // The stall rule: no byte of the response (headers or body) nor of the
  // request's body for stallMs once the connection stands ends the hop.
  // libcurl's own rule counts body bytes only, so a header block that keeps
  // coming would end as a stall.
  CURL* easy = nullptr;
  long stallMs = 0;
  bool stallClockRunning = false;
  curl_off_t bytesSent = 0;
  std::chrono::steady_clock::time_point lastByteAt{};

  // The low-speed rule: bytes of the response (headers and body) so far,
  // and the window that the first of them opened.
  using Clock = std::chrono::steady_clock;
  long lowSpeedWindowMs = 0;
  long lowSpeedBytes = 0;
  unsigned long long bytesReceived = 0;
  unsigned long long bytesAtWindowStart = 0;
  Clock::time_point windowStart{};
  bool windowOpen = false;

  void countReceived(size_t n);
  bool tooSlowNow(curl_off_t sent);
  static int progressCallback(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow);

  // Takes one header line; false stops the hop.
  bool onHeaderLine(std::string line);
  void reserveDeclaredLength();
  bool append(const char* data, size_t n);
  size_t pendingBytes() const { return pending.size() - pendingOffset; }
  size_t stream(const char* data, size_t n);
  size_t takePending(std::uint8_t* buffer, size_t size);

  static size_t headerCallback(char* data, size_t size, size_t count, void* self);
  static size_t bodyCallback(char* data, size_t size, size_t count, void* self);
};

// How one hop runs: the request exactly as built, no redirect followed by
// libcurl itself.
struct HopPlan {
  bool firstHop = true;
  // The cookies of the store or of the exchange's earlier hops for this
  // hop, sent in a Cookie line right after Host (empty: none).
  std::string storedCookies;
  // The caller's Cookie line joins that line, after the stored cookies.
  bool mergeCallerCookies = false;
  // False on a hop to another host or port than the caller's: its Cookie
  // and Authorization lines and its Basic credentials stay behind.
  bool callerCredentials = true;
};

// Sets every option of one hop; `headers` keeps the header list alive for
// it.
CURLcode setUpHop(CURL* easy, const TransferRequest& request, const EffectiveLimits& limits,
                  Capture& capture, const HopPlan& plan, HeaderList& headers);

}  // namespace varnelo::platform
