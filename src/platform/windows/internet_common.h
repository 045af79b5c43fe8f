// What the WinHttp and WinINet owners share: texts between code page 936
// and the services' UTF-16, the raw-header copy, the bounds that hold for
// every exchange, the calls that give up at a deadline, and what a failed
// call of either service means.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/http_transport.h"
#include "platform/transfer_failure.h"

namespace varnelo::platform::windows {

using Clock = std::chrono::steady_clock;

// `text` (code page 936) as UTF-16 for a W entry point.
std::wstring wideFrom936(std::string_view text);

// UTF-16 from a W entry point as code page 936; what 936 cannot hold
// becomes "?".
std::string text936FromWide(std::wstring_view wide);

// The value of a header that holds a decimal number (a status code, a
// content length); -1 for an empty text, any other byte or a number past
// 2^50.
long long decimalHeaderValue(const std::string& text);

// True when the service says `available` bytes are at hand where no body
// can hold them: 2 GiB or more.
bool isImpossibleCount(unsigned long available);

// How many bytes the next read of a body asks for: what the service says
// is at hand, at most one piece, and never past the declared length
// (`declaredLength`, -1 when none) after `bodyBytes` already read: a server
// that sends more than it announced gets only what it announced read.
unsigned long readSize(unsigned long available, long long declaredLength, unsigned long long bodyBytes);

// True when a body of `declaredLength` (-1: none) is whole after
// `bodyBytes`: nothing more is read, whatever else came.
bool reachedDeclaredLength(long long declaredLength, unsigned long long bodyBytes);

// A connect or stall time-out made no longer than the test bound in force
// (0 and below: none, then the bound alone).
long boundedTimeoutMs(long timeoutMs, long boundMs);

// Redirects an exchange follows at most, the first hop's own included.
inline constexpr int kMaxRedirects = 10;

// The body of a response is read in pieces of this size, whatever the
// service says is at hand.
inline constexpr std::size_t kReadChunkBytes = 64 * 1024;

// What one exchange is held to, the caller's time-outs under the bounds of
// TransferLimits, as on every platform: name lookup, connection and TLS
// handshake within connectMs; no silence longer than stallMs; the response
// headers whole within headerMs of the request going out, the stall
// time-out (the services show no header byte as it comes, so a silence
// before the headers cannot be told from a trickle of them), else one
// low-speed window; fewer than
// lowSpeedBytes within one lowSpeedWindowMs of the body ends it; and the
// whole exchange, redirects included, within totalMs. 0: no such bound.
struct ExchangeLimits {
  long connectMs = 0;
  long stallMs = 0;
  long headerMs = 0;
  long lowSpeedWindowMs = 0;
  long lowSpeedBytes = 0;
  long totalMs = 0;
  std::size_t bodyBytes = kMaxResponseBodyBytes;
};

// The limits of an exchange whose caller asked for `connectMs` and
// `stallMs` (0 and below: none), with bodies of at most `bodyBound` bytes.
ExchangeLimits exchangeLimits(long connectMs, long stallMs, std::size_t bodyBound);

// The time-out to give the service itself for a wait that the program
// bounds at `deadlineMs`: a little longer, so that the program's deadline
// comes first and decides what the failure was (Wine's services, timed
// out, have been seen to report an empty HTTP/0.9 answer or a body that
// ended). 0 stays 0 (none).
long serviceTimeoutMs(long deadlineMs);

// The moment `ms` from `start`; the far future for 0 and below.
Clock::time_point deadlineAfter(Clock::time_point start, long ms);

// Counts the body bytes of one response as they are read and says when the
// exchange must end: more than the body bound, or fewer than the low-speed
// floor within one window. Checked after every read.
class BodyBounds {
 public:
  explicit BodyBounds(const ExchangeLimits& limits);
  // False once the body must be given up; `bytes` more were just read.
  // `tooLarge` tells which bound it was.
  bool accept(std::size_t bytes, bool& tooLarge);

 private:
  ExchangeLimits limits_;
  Clock::time_point windowStart_;
  std::size_t total_ = 0;
  std::size_t inWindow_ = 0;
};

// Runs the blocking calls of one exchange on a helper thread, so that the
// calling thread can give up at a deadline whatever the service does: a
// call still under way then has its handle closed (which ends it on
// Windows) and is left to end on its own (Wine's services go on waiting
// until their own time-outs or the server close the connection; the job
// does not wait for them). After a call was given up, the exchange's
// handle belongs to nobody any more: the owner must not use or close it.
class CallRunner;

class BoundedCalls {
 public:
  // `closeHandle` closes the exchange's handle; called at most once, on the
  // owner's thread, only while a call is under way.
  explicit BoundedCalls(std::function<void()> closeHandle);
  ~BoundedCalls();
  BoundedCalls(const BoundedCalls&) = delete;
  BoundedCalls& operator=(const BoundedCalls&) = delete;

  // Runs `call` (which must hold nothing of its caller's that could go
  // away: a given-up call goes on running) and returns its result, with
  // its thread's last error set on this thread too. False with
  // gaveUp() true when `deadline` (which moveDeadline may change) came
  // first; every later run then fails at once.
  bool run(std::function<bool()> call, Clock::time_point deadline);

  // Moves the deadline of the call under way. The mover may be called
  // from the call itself (a status callback of the service on the helper
  // thread), also after this object is gone, when it does nothing.
  std::function<void(Clock::time_point)> deadlineMover() const;

  bool gaveUp() const { return gaveUp_; }

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
  std::shared_ptr<CallRunner> runner_;  // the helper, from the first call on
  std::function<void()> closeHandle_;
  bool gaveUp_ = false;
};

// What the status callback of one exchange needs: the call under way
// learns that the request went out, and its deadline becomes the response
// headers'. It lives as long as the request handles can call back: after
// a call was given up, for good.
struct PhaseWatch {
  std::function<void(Clock::time_point)> moveDeadline;
  long headerMs = 0;
  Clock::time_point total;
  std::atomic<bool> sent{false};
  // A new connection was made for this try (none was kept for its host).
  std::atomic<bool> connected{false};
  // The bytes the service took in while waiting for the response headers,
  // as its status callback tells them; -1 until it does.
  std::atomic<long long> answerBytes{-1};

  // Called when the request has gone out.
  void requestSent() {
    sent = true;
    if (moveDeadline) moveDeadline(std::min(deadlineAfter(Clock::now(), headerMs), total));
  }
};

// Runs `close` (closing a request handle with much of its body unread) on
// a helper thread and returns at once: Wine's services read the rest of a
// body of known length before they close, a kilobyte at a time (300 MB
// take over half a minute), which no request waits for. A short rest is
// read in a moment: such a handle is closed as usual.
void closeInBackground(std::function<void()> close);
inline constexpr std::size_t kLongRemainderBytes = std::size_t{1} << 20;

// The failure a call of WinHttp or WinINet that failed with `error` stands
// for; `sent` says whether the request had gone out. none for an error
// that names no failure of the exchange.
TransferFailure failureOfError(unsigned long error, bool sent);

// `failure` as the exchange begun at `start` notes it: a time-out once the
// whole exchange's bound (`totalMs`) has passed is that bound's, whichever
// phase's wait it ended, so that its reason names the time it waited.
TransferFailure failureWithinWhole(TransferFailure failure, Clock::time_point start, long totalMs);

// The host and port of an absolute http or https address, lower-cased
// host, for telling whether a redirect goes to another host.
std::string originOf(const std::string& url);

// `location` made absolute against `base` (an absolute http or https
// address); empty when it is not an http or https address in the end.
std::string resolveLocation(const std::string& base, const std::string& location);

// True when a request that got no answer at all (the connection closed or
// was reset before any byte of a response) is sent once more on a new
// connection, as browsers do: a kept-alive connection the server had
// closed. Only a verb that may be sent twice with the same effect
// (GET, HEAD, PUT, DELETE, OPTIONS, TRACE), only when the try went out
// on a connection kept from an earlier exchange (not `newConnection`:
// a new one that got nothing says the server gives nothing), and once
// per exchange (`alreadyResent`); `failure` is the one the try ended with.
bool mayResend(const std::string& verb, TransferFailure failure, bool alreadyResent, bool newConnection);

// True for a status whose Location is followed.
bool isFollowedRedirect(long status);

// The caller's header block without its Cookie and Authorization lines
// (any letter case), for a hop that goes to another host.
std::string withoutCredentialLines(const std::string& block);

}  // namespace varnelo::platform::windows
