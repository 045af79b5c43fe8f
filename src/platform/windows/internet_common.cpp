/*
 * Shared groundwork for the HTTP exchanges over WinHttp and WinINet. exchangeLimits caps a
 * caller's time-outs and body bound by the process-wide transferLimits, and BodyBounds checks
 * every body read against the result for size and low speed. BoundedCalls runs each blocking call
 * on a pooled helper thread and waits only until a movable deadline; past it, the handle is
 * closed, the helper let go and every later call fails with the time-out error. The rest maps
 * error numbers to TransferFailure values and handles addresses and header text for redirects.
 */
#include "platform/windows/internet_common.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/ascii_case.h"
#include "platform/code_page_conversion.h"

namespace varnelo::platform {

namespace {

std::mutex& limitsMutex() {
  static std::mutex mutex;
  return mutex;
}

TransferLimits& limitsInForce() {
  static TransferLimits limits = kDefaultTransferLimits;
  return limits;
}

}  // namespace

void setTransferLimitsForTesting(const TransferLimits& limits) {
  std::lock_guard guard(limitsMutex());
  limitsInForce() = limits;
}

// A copy made under the lock, so a caller sees one whole set even while a test replaces it.
TransferLimits transferLimits() {
  std::lock_guard guard(limitsMutex());
  return limitsInForce();
}

// A null or short buffer gets nothing and bufferLength becomes the size needed with the
// terminator; success sets it to the length without. With 10 bytes of headers, 10 fails reporting
// 11, and 11 copies reporting 10.
bool copyRawHeaderText(const std::string& headers, char* buffer, std::size_t& bufferLength) {
  if (!buffer || bufferLength < headers.size() + 1) {
    bufferLength = headers.size() + 1;
    return false;
  }
  std::copy(headers.begin(), headers.end(), buffer);
  buffer[headers.size()] = '\0';
  bufferLength = headers.size();
  return true;
}

namespace windows {

std::wstring wideFrom936(std::string_view text) {
  std::u16string wide;
  multiByteToWide(936, text, wide);
  return std::wstring(wide.begin(), wide.end());
}

std::string text936FromWide(std::wstring_view wide) {
  std::string text;
  wideToMultiByte(936, std::u16string(wide.begin(), wide.end()), text);
  return text;
}

// Only a non-empty run of ASCII digits gives a value: "123" gives 123, while "-5" and "12a" give
// -1. Once the value passes 2^50, a further digit gives -1 instead of overflowing.
long long decimalHeaderValue(const std::string& text) {
  if (text.empty()) return -1;
  long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9' || value > (1LL << 50)) return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

bool isImpossibleCount(unsigned long available) { return available >= 0x80000000u; }

// At most what is available and kReadChunkBytes, and never past a declared length: with 5000
// declared and 4000 in, at most 1000, and 0 once it is reached. A negative declaredLength means
// none was given.
unsigned long readSize(unsigned long available, long long declaredLength, unsigned long long bodyBytes) {
  unsigned long long size = std::min<unsigned long long>(available, kReadChunkBytes);
  if (declaredLength >= 0) {
    const unsigned long long declared = static_cast<unsigned long long>(declaredLength);
    size = std::min(size, declared > bodyBytes ? declared - bodyBytes : 0);
  }
  return static_cast<unsigned long>(size);
}

bool reachedDeclaredLength(long long declaredLength, unsigned long long bodyBytes) {
  return declaredLength >= 0 && bodyBytes >= static_cast<unsigned long long>(declaredLength);
}

// Zero or less means no limit on that side: (0, 30000) and (60000, 30000) give 30000, and (45000,
// 0) gives 45000.
long boundedTimeoutMs(long timeoutMs, long boundMs) {
  if (boundMs <= 0) return timeoutMs;
  if (timeoutMs <= 0) return boundMs;
  return std::min(timeoutMs, boundMs);
}

// Negative caller times become 0 (no limit) before the caps. The low-speed window is never shorter
// than the stall time-out, and the total never ends before connect plus stall: 10000 with 5000 and
// 8000 becomes 13000.
ExchangeLimits exchangeLimits(long connectMs, long stallMs, std::size_t bodyBound) {
  const TransferLimits bounds = transferLimits();
  ExchangeLimits limits;
  limits.connectMs = boundedTimeoutMs(std::max(connectMs, 0L), bounds.maxConnectTimeoutMs);
  limits.stallMs = boundedTimeoutMs(std::max(stallMs, 0L), bounds.maxStallTimeoutMs);
  limits.headerMs = limits.stallMs;
  if (bounds.lowSpeedWindowMs > 0 && bounds.lowSpeedBytes > 0) {
    limits.lowSpeedWindowMs = std::max(bounds.lowSpeedWindowMs, limits.stallMs);
    limits.lowSpeedBytes = bounds.lowSpeedBytes;
    // Without a stall time-out, headers (far below the low-speed floor)
    // are whole within one window or the exchange ends.
    if (limits.stallMs <= 0) limits.headerMs = limits.lowSpeedWindowMs;
  }
  if (bounds.totalTimeoutMs > 0)
    limits.totalMs = std::max(bounds.totalTimeoutMs, limits.connectMs + limits.stallMs);
  limits.bodyBytes = std::min(bodyBound, kMaxResponseBodyBytes);
  if (bounds.maxBodyBytes > 0) limits.bodyBytes = std::min(limits.bodyBytes, bounds.maxBodyBytes);
  return limits;
}

// One second past the deadline, so the service's own time-out comes only after it; 0 stays 0, no
// time-out.
long serviceTimeoutMs(long deadlineMs) { return deadlineMs > 0 ? deadlineMs + 1000 : 0; }

Clock::time_point deadlineAfter(Clock::time_point start, long ms) {
  if (ms <= 0) return Clock::time_point::max();
  return start + std::chrono::milliseconds(ms);
}

BodyBounds::BodyBounds(const ExchangeLimits& limits) : limits_(limits), windowStart_(Clock::now()) {}

// False when the total passes bodyBytes (tooLarge set) or a finished window fell below the floor.
// With a window of 10000 ms and 1000 bytes, 1200 bytes arriving 15000 ms after the window began
// meet a floor of 1500 and fail.
bool BodyBounds::accept(std::size_t bytes, bool& tooLarge) {
  total_ += bytes;
  inWindow_ += bytes;
  tooLarge = total_ > limits_.bodyBytes;
  if (tooLarge) return false;
  const Clock::time_point now = Clock::now();
  // A read may have waited longer than one window: the floor then holds
  // for the whole time since the window began.
  const long long windowElapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(now - windowStart_).count();
  if (limits_.lowSpeedWindowMs > 0 && limits_.lowSpeedBytes > 0 &&
      windowElapsed >= limits_.lowSpeedWindowMs) {
    const long double floor = static_cast<long double>(limits_.lowSpeedBytes) * windowElapsed /
                              limits_.lowSpeedWindowMs;
    if (static_cast<long double>(inWindow_) < floor) return false;
    windowStart_ = now;
    inWindow_ = 0;
  }
  return true;
}

// One helper thread that runs the blocking calls of the exchange that
// holds it, one at a time. A helper whose call was given up is let go: it
// ends once that call returns.
class CallRunner {
 public:
  // The thread holds a shared_ptr to its runner, which so outlives a detached thread until its
  // loop returns.
  static std::shared_ptr<CallRunner> start() {
    auto runner = std::make_shared<CallRunner>();
    runner->thread_ = std::thread([runner] { runner->loop(); });
    return runner;
  }

  // One slot: a task posted before the loop takes the one there replaces it; BoundedCalls waits
  // for each call before posting the next.
  void post(std::function<void()> task) {
    {
      std::lock_guard lock(mutex_);
      task_ = std::move(task);
    }
    wake_.notify_one();
  }

  // Ends the thread after the task at hand, without waiting for it.
  void stop() {
    {
      std::lock_guard lock(mutex_);
      quit_ = true;
    }
    wake_.notify_one();
    thread_.detach();
  }

 private:
  void loop() {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return task_ || quit_; });
        if (!task_) return;
        task = std::move(task_);
        task_ = nullptr;
      }
      // Run outside the lock, so post and stop never wait for a call.
      task();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::function<void()> task_;
  bool quit_ = false;
  std::thread thread_;
};

namespace {

// Helpers waiting for work, shared by every exchange: an exchange takes one
// for its calls and gives it back when it ends, unless it gave a call up
// (that helper is let go). The pool is never destroyed: helpers are
// threads, which end with the process.
class RunnerPool {
 public:
  static RunnerPool& instance() {
    static RunnerPool* const pool = new RunnerPool;
    return *pool;
  }

  std::shared_ptr<CallRunner> take() {
    {
      std::lock_guard lock(mutex_);
      if (!idle_.empty()) {
        std::shared_ptr<CallRunner> runner = std::move(idle_.back());
        idle_.pop_back();
        return runner;
      }
    }
    return CallRunner::start();
  }

  void giveBack(std::shared_ptr<CallRunner> runner) {
    {
      std::lock_guard lock(mutex_);
      // At most kMaxIdle helpers wait; any more are stopped.
      if (idle_.size() < kMaxIdle) {
        idle_.push_back(std::move(runner));
        return;
      }
    }
    runner->stop();
  }

 private:
  // Twenty slots, each with a page or a picture under way at a time.
  static constexpr std::size_t kMaxIdle = 24;
  std::mutex mutex_;
  std::vector<std::shared_ptr<CallRunner>> idle_;
};

}  // namespace

// Returns at once; close runs on a pool helper whose task owns the runner and gives it back after
// close returns. The raw pointer is taken first because the runner is moved into the task in the
// same call.
void closeInBackground(std::function<void()> close) {
  std::shared_ptr<CallRunner> runner = RunnerPool::instance().take();
  CallRunner* helper = runner.get();
  helper->post([runner = std::move(runner), close = std::move(close)]() mutable {
    close();
    RunnerPool::instance().giveBack(std::move(runner));
  });
}

// The time-out error of both services, for a call given up.
constexpr DWORD kTimeoutError = 12002;

// Held by the exchange and the helper's task through shared_ptr, so a helper let go still has it
// after the BoundedCalls is gone; fields change only under mutex.
struct BoundedCalls::Shared {
  std::mutex mutex;
  std::condition_variable wake;
  Clock::time_point deadline;
  bool inCall = false;
  bool done = false;
  bool abandoned = false;
  bool result = false;
  DWORD error = 0;
};

BoundedCalls::BoundedCalls(std::function<void()> closeHandle)
    : shared_(std::make_shared<Shared>()), closeHandle_(std::move(closeHandle)) {}

// After a give-up runner_ is empty, so only a helper with no call outstanding returns to the pool.
BoundedCalls::~BoundedCalls() {
  if (runner_) RunnerPool::instance().giveBack(std::move(runner_));
}

// The deadline is read afresh each time the wait wakes, since deadlineMover may move it from
// another thread.
bool BoundedCalls::run(std::function<bool()> call, Clock::time_point deadline) {
  if (gaveUp_) {
    ::SetLastError(kTimeoutError);
    return false;
  }
  std::shared_ptr<Shared> shared = shared_;
  {
    std::lock_guard lock(shared->mutex);
    shared->deadline = deadline;
    shared->done = false;
  }
  if (!runner_) runner_ = RunnerPool::instance().take();
  runner_->post([shared, call = std::move(call)] {
    {
      std::lock_guard lock(shared->mutex);
      if (shared->abandoned) return;
      shared->inCall = true;
    }
    const bool result = call();
    // Read at once on the helper thread, since the last error is per thread; run sets it again on
    // the caller's thread.
    const DWORD error = ::GetLastError();
    {
      std::lock_guard lock(shared->mutex);
      shared->inCall = false;
      shared->done = true;
      shared->result = result;
      shared->error = error;
    }
    shared->wake.notify_all();
  });
  std::unique_lock lock(shared->mutex);
  while (!shared->done) {
    if (Clock::now() >= shared->deadline) {
      // Set under the lock, so the helper either sees it and never calls, or is already in the
      // call.
      shared->abandoned = true;
      lock.unlock();
      gaveUp_ = true;
      // Closing the handle ends the call on Windows; a call not yet begun
      // never begins. The helper is let go either way: the call may not
      // end soon.
      closeHandle_();
      runner_->stop();
      runner_.reset();
      ::SetLastError(kTimeoutError);
      return false;
    }
    shared->wake.wait_until(lock, shared->deadline);
  }
  ::SetLastError(shared->error);
  return shared->result;
}

// Captures only the shared state; the wake makes run check the new deadline at once and give up if
// it has passed.
std::function<void(Clock::time_point)> BoundedCalls::deadlineMover() const {
  return [shared = shared_](Clock::time_point deadline) {
    {
      std::lock_guard lock(shared->mutex);
      shared->deadline = deadline;
    }
    shared->wake.notify_all();
  };
}

// sent tells a failure before the request went out from one after: 12029 before sending is
// refused, after it no response.
TransferFailure failureOfError(unsigned long error, bool sent) {
  // The numbers are the same in WinHttp and WinINet.
  switch (error) {
    case 12007:  // name not resolved
      return TransferFailure::nameNotResolved;
    case 12029:  // cannot connect: refused and unreachable alike
      return sent ? TransferFailure::noResponse : TransferFailure::refused;
    case 12002:  // time-out
    case 12017:  // operation cancelled (a deadline closed the handle)
      return sent ? TransferFailure::timedOut : TransferFailure::connectTimeout;
    case 12163:  // disconnected
      return TransferFailure::unreachable;
    case 12030:  // connection aborted
    case 12031:  // connection reset
      return sent ? TransferFailure::noResponse : TransferFailure::refused;
    case 12152:  // invalid server response
    case 12150:  // header not found (no response to read one from)
      return TransferFailure::badResponse;
    case 12156:  // redirect failed
      return TransferFailure::tooManyRedirects;
    case 12005:  // invalid address
    case 12006:  // unrecognised scheme
      return TransferFailure::notSent;
    case 12037: case 12038: case 12044: case 12045: case 12055: case 12056: case 12057:
    case 12157: case 12169: case 12175: case 12179:  // certificate and TLS errors
      return TransferFailure::tlsFailed;
    case 0:
      return TransferFailure::none;
    default:
      return sent ? TransferFailure::noResponse : TransferFailure::unreachable;
  }
}

// A time-out after the whole-exchange deadline counts as overTime; totalMs of 0 or less sets no
// deadline.
TransferFailure failureWithinWhole(TransferFailure failure, Clock::time_point start, long totalMs) {
  const bool timeOut = failure == TransferFailure::timedOut || failure == TransferFailure::connectTimeout;
  return timeOut && Clock::now() >= deadlineAfter(start, totalMs) ? TransferFailure::overTime : failure;
}

namespace {

bool startsWithNoCase(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() && lowerAscii(text.substr(0, prefix.size())) == prefix;
}

// The end of the scheme and authority of an absolute address ("http://h:1").
std::size_t authorityEnd(const std::string& url) {
  const std::size_t start = url.find("://");
  if (start == std::string::npos) return std::string::npos;
  const std::size_t end = url.find_first_of("/?#", start + 3);
  return end == std::string::npos ? url.size() : end;
}

}  // namespace

std::string originOf(const std::string& url) {
  const std::size_t end = authorityEnd(url);
  if (end == std::string::npos) return std::string();
  const bool secure = startsWithNoCase(url, "https://");
  std::string authority = lowerAscii(url.substr(url.find("://") + 3, end - url.find("://") - 3));
  const std::size_t at = authority.rfind('@');
  if (at != std::string::npos) authority.erase(0, at + 1);
  const std::size_t close = authority.rfind(']');
  const std::size_t colon = authority.rfind(':');
  if (colon == std::string::npos || (close != std::string::npos && colon < close))
    authority += secure ? ":443" : ":80";
  return authority;
}

std::string resolveLocation(const std::string& base, const std::string& location) {
  std::string target = location;
  const std::size_t fragment = target.find('#');
  if (fragment != std::string::npos) target.resize(fragment);
  const std::size_t schemeEnd = target.find(':');
  const std::size_t firstSlash = target.find('/');
  if (schemeEnd != std::string::npos && (firstSlash == std::string::npos || schemeEnd < firstSlash) &&
      schemeEnd > 0 &&
      std::all_of(target.begin(), target.begin() + static_cast<std::ptrdiff_t>(schemeEnd),
                  [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.'; })) {
    return startsWithNoCase(target, "http://") || startsWithNoCase(target, "https://") ? target
                                                                                      : std::string();
  }
  const std::size_t end = authorityEnd(base);
  if (end == std::string::npos) return std::string();
  if (target.rfind("//", 0) == 0) return base.substr(0, base.find("://") + 1) + target;
  const std::string origin = base.substr(0, end);
  if (target.rfind("/", 0) == 0) return origin + target;
  std::string path = base.substr(end);
  const std::size_t query = path.find_first_of("?#");
  if (query != std::string::npos) path.resize(query);
  if (path.empty()) path = "/";
  if (target.empty()) return base;
  if (target[0] == '?') return origin + path + target;
  return origin + path.substr(0, path.rfind('/') + 1) + target;
}

// At most once, only after no response on a reused connection, and only for the listed methods,
// compared case-sensitively.
bool mayResend(const std::string& verb, TransferFailure failure, bool alreadyResent, bool newConnection) {
  if (alreadyResent || newConnection || failure != TransferFailure::noResponse) return false;
  for (const char* idempotent : {"GET", "HEAD", "PUT", "DELETE", "OPTIONS", "TRACE"})
    if (verb == idempotent) return true;
  return false;
}

bool isFollowedRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 ||
         status == 308;
}

// Drops Cookie and Authorization lines, names compared case-insensitively with trailing blanks
// removed; other lines keep their CRLF.
std::string withoutCredentialLines(const std::string& block) {
  std::string kept;
  std::size_t start = 0;
  while (start < block.size()) {
    std::size_t end = block.find("\r\n", start);
    const std::size_t next = end == std::string::npos ? block.size() : end + 2;
    if (end == std::string::npos) end = block.size();
    const std::string line = block.substr(start, end - start);
    std::string name = line.substr(0, line.find(':'));
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
    name = lowerAscii(name);
    if (name != "cookie" && name != "authorization")
      kept += block.substr(start, next - start);
    start = next;
  }
  return kept;
}

}  // namespace windows

}  // namespace varnelo::platform
