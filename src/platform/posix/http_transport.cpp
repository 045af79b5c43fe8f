// One exchange: its hops, each a call of libcurl on a pooled handle, with
// the redirects, cookies and credentials between them; and the functions
// of http_transport.h around it.
#include "platform/http_transport.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>

#include "platform/posix/http_transport_capture.h"
#include "platform/posix/http_transport_cookies.h"
#include "platform/posix/http_transport_failures.h"
#include "platform/posix/http_transport_pool.h"
#include "platform/posix/http_transport_redirects.h"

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

// The buffer of a streamed body's waiting bytes, kept by each thread between
// its exchanges, so that a picture costs no allocation of it.
constexpr size_t kStreamBufferCapacity = kStreamBufferBytes + kReceiveBufferBytes;

Bytes& spareStreamBuffer() {
  thread_local Bytes spare;
  return spare;
}

}  // namespace

// One exchange, driven through its driver's multi handle so that a caller
// can pull the body as it arrives. Collecting, it keeps the whole body as
// it grows; streaming, it holds a small buffer of it at most. Each hop is a
// call of its own: redirects are followed here, under one rule for every
// hop, so that the caller's credentials stay with the host they were given
// for and no redirect's body is read.
class TransferExchange {
 public:
  TransferExchange(TransferRequest request, bool streaming)
      : request_(std::move(request)), limits_(effectiveLimits(request_)) {
    capture_.streaming = streaming;
    capture_.followRedirects = request_.followRedirects;
    if (streaming) {
      capture_.pending = std::move(spareStreamBuffer());
      capture_.pending.clear();
      capture_.pending.reserve(kStreamBufferCapacity);
    }
  }

  ~TransferExchange() {
    if (!ended_) close(CURLE_ABORTED_BY_CALLBACK, false);
    if (capture_.streaming && capture_.pending.capacity() <= kStreamBufferCapacity) {
      capture_.pending.clear();
      spareStreamBuffer() = std::move(capture_.pending);
    }
  }

  TransferExchange(const TransferExchange&) = delete;
  TransferExchange& operator=(const TransferExchange&) = delete;

  // Sends the request and runs until the final response's headers are in
  // or the exchange has ended.
  void runToHeaders() {
    if (!start()) return;
    drive([this] { return capture_.finalComplete; });
  }

  void runToEnd() {
    if (!start()) return;
    drive([] { return false; });
  }

  bool headersIn() const { return capture_.finalComplete; }
  const std::string& rawHeaders() const { return capture_.headers; }
  const std::string& finalUrl() const { return redirected_ ? finalUrl_ : request_.url; }

  // Why the exchange failed so far: none while it runs well or after it
  // ended whole.
  TransferFailure failure() const { return ended_ ? end_.failure : TransferFailure::none; }
  // The address of the hop under way when the exchange failed.
  std::string failureUrl() const {
    return ended_ && end_.failure != TransferFailure::none ? hop().url : std::string();
  }

  // The next bytes of a streamed body; see TransferStream::read.
  bool read(std::uint8_t* buffer, std::size_t size, std::size_t& read) {
    read = 0;
    if (!capture_.streaming || !capture_.finalComplete) return false;
    if (size == 0) return true;
    if (capture_.pendingBytes() > 0) {
      read = capture_.takePending(buffer, size);
      return true;
    }
    capture_.target = buffer;
    capture_.targetSize = size;
    capture_.targetUsed = 0;
    if (capture_.paused && attached_) {
      capture_.paused = false;
      curl_easy_pause(driver_.easy.get(), CURLPAUSE_CONT);
    }
    drive([this] { return capture_.targetUsed > 0 || capture_.pendingBytes() > 0; });
    capture_.target = nullptr;
    read = capture_.targetUsed;
    if (read == 0 && capture_.pendingBytes() > 0) read = capture_.takePending(buffer, size);
    if (read > 0) return true;
    return ended_ && end_.outcome == TransferOutcome::Complete && !capture_.tooLarge;
  }

  // The result of an exchange run to its end.
  TransferResult result() {
    TransferResult result;
    result.outcome = end_.outcome;
    result.failure = end_.failure;
    result.failureUrl = failureUrl();
    if (end_.outcome == TransferOutcome::Complete || end_.outcome == TransferOutcome::ReadFailed) {
      result.rawHeaders = std::move(capture_.headers);
      result.finalUrl = finalUrl();
    }
    if (!capture_.tooLarge && end_.outcome != TransferOutcome::SendFailed &&
        end_.outcome != TransferOutcome::ReceiveFailed)
      result.body = std::move(capture_.body);
    return result;
  }

 private:
  // Takes a driver and starts the first hop; false (the exchange ended)
  // when that is not possible.
  bool start() {
    driver_ = acquireDriver();
    if (!driver_) {
      driver_ = Driver();
      endWith(TransferOutcome::SendFailed, TransferFailure::notSent);
      return false;
    }
    for (const std::string& line : request_.headerLines)
      if (!isSendableHeaderLine(line)) {
        close(CURLE_OK, false);
        endWith(TransferOutcome::SendFailed, TransferFailure::notSent);
        return false;
      }
    if (request_.useCookieStore || request_.cookiesWithinExchange)
      capture_.cookiesArrived = [this](const std::vector<std::string>& values) { keepCookies(values); };
    started_ = std::chrono::steady_clock::now();
    return startHop(true);
  }

  // The cookies a response of the current hop set, into the store or the
  // exchange's own jar.
  void keepCookies(const std::vector<std::string>& values) {
    if (values.empty() || !hopOriginKnown_) return;
    if (request_.useCookieStore) {
      processCookieStore().take(values, hopOrigin_);
      return;
    }
    const std::time_t now = std::time(nullptr);
    for (const std::string& value : values) exchangeJar_.take(value, hopOrigin_, now);
  }

  // The request of the hop under way: the caller's own until a redirect
  // is followed.
  const TransferRequest& hop() const { return redirected_ ? hop_ : request_; }

  // Sets the handle up for the hop of hop() and adds it to the multi
  // handle; false (the exchange ended) when that fails.
  bool startHop(bool first) {
    hopOriginKnown_ = (request_.useCookieStore || request_.cookiesWithinExchange) &&
                      cookieOriginOf(hop().url, hopOrigin_);
    HopPlan plan;
    plan.firstHop = first;
    plan.callerCredentials = first || sameHostAndPort(hop().url, request_.url);
    plan.mergeCallerCookies = !first && request_.cookiesWithinExchange;
    if (hopOriginKnown_) {
      if (request_.useCookieStore)
        plan.storedCookies = processCookieStore().cookieTextFor(hopOrigin_);
      else if (request_.cookiesWithinExchange)
        plan.storedCookies = exchangeJar_.cookieTextFor(hopOrigin_, std::time(nullptr));
    }
    EffectiveLimits rest = limits_;
    if (rest.totalMs > 0 && !first) {
      const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::steady_clock::now() - started_);
      rest.totalMs = std::max(1L, rest.totalMs - static_cast<long>(spent.count()));
    }
    hopTotalMs_ = rest.totalMs;
    const CURLcode setUp = setUpHop(driver_.easy.get(), hop(), rest, capture_, plan, headers_);
    if (setUp == CURLE_OK &&
        curl_multi_add_handle(driver_.multi.get(), driver_.easy.get()) == CURLM_OK) {
      attached_ = true;
      return true;
    }
    close(setUp == CURLE_OK ? CURLE_FAILED_INIT : setUp, true);
    return false;
  }

  // Runs libcurl until `satisfied` holds or the exchange has ended; waits
  // for the network in between without spinning.
  template <typename Condition>
  void drive(Condition satisfied) {
    while (!ended_ && !satisfied()) {
      int running = 0;
      if (curl_multi_perform(driver_.multi.get(), &running) != CURLM_OK) {
        close(CURLE_OUT_OF_MEMORY, true);
        return;
      }
      if (takeFinishedCall() || ended_ || satisfied()) continue;
      curl_multi_poll(driver_.multi.get(), nullptr, 0, 1000, nullptr);
    }
  }

  // When the hop's call has ended: the next hop of a redirect starts, or
  // the exchange ends. True when a call ended.
  bool takeFinishedCall() {
    int left = 0;
    CURLMsg* message = nullptr;
    while ((message = curl_multi_info_read(driver_.multi.get(), &left))) {
      if (message->msg != CURLMSG_DONE || message->easy_handle != driver_.easy.get()) continue;
      const CURLcode code = message->data.result;
      curl_multi_remove_handle(driver_.multi.get(), driver_.easy.get());
      attached_ = false;
      if (capture_.redirectTaken)
        followRedirect();
      else
        close(code, true);
      return true;
    }
    return false;
  }

  // Starts the hop that the redirect just read asks for, or ends the
  // exchange when there may be no more hops or the Location names no
  // http or https address.
  void followRedirect() {
    capture_.redirectTaken = false;
    std::string next;
    if (redirects_ >= kMaxRedirects) {
      close(CURLE_OK, false);
      endWith(TransferOutcome::ReceiveFailed, TransferFailure::tooManyRedirects);
      return;
    }
    if (!resolveLocation(hop().url, capture_.location, next)) {
      close(CURLE_OK, false);
      endWith(TransferOutcome::ReceiveFailed, TransferFailure::badResponse);
      return;
    }
    ++redirects_;
    hop_ = followingHop(hop(), capture_.code, next);
    redirected_ = true;
    finalUrl_ = displayedUrl(next);
    curl_easy_reset(driver_.easy.get());  // keeps the handle's live connections
    startHop(false);
  }

  // True when libcurl's time-out that ended the hop was the whole
  // exchange's bound (the hop's share of it), not the connection's: the
  // stall and low-speed rules are the capture's own, so once the
  // connection stood it can only be the whole bound; before, it is the
  // one of the two that was shorter for this hop.
  bool pastWholeBound() const {
    if (capture_.tooSlow || hopTotalMs_ <= 0) return false;
    if (end_.failure == TransferFailure::timedOut) return true;
    return end_.failure == TransferFailure::connectTimeout &&
           (limits_.connectMs <= 0 || hopTotalMs_ < limits_.connectMs);
  }

  void endWith(TransferOutcome outcome, TransferFailure failure) {
    ended_ = true;
    end_ = {outcome, failure};
  }

  // Ends the exchange: detaches the handle, sets the outcome (when
  // `classifyIt`) and returns the driver to the pool.
  void close(CURLcode code, bool classifyIt) {
    ended_ = true;
    CURL* easy = driver_.easy.get();
    if (attached_) {
      curl_multi_remove_handle(driver_.multi.get(), easy);
      attached_ = false;
    }
    if (classifyIt && easy) {
      end_ = classifyEnd(code, capture_, easy);
      if (code == CURLE_OPERATION_TIMEDOUT && pastWholeBound()) end_.failure = TransferFailure::overTime;
    }
    headers_.reset();
    releaseDriver(std::move(driver_));
    driver_ = Driver();
  }

  const TransferRequest request_;
  TransferRequest hop_;  // the request of the hop under way, once redirected
  bool redirected_ = false;
  const EffectiveLimits limits_;
  Capture capture_;
  Driver driver_;
  HeaderList headers_;
  CookieJar exchangeJar_;  // cookies kept within the exchange
  CookieOrigin hopOrigin_;
  bool hopOriginKnown_ = false;
  std::string finalUrl_;
  int redirects_ = 0;
  long hopTotalMs_ = 0;  // the whole bound's share the hop under way has
  std::chrono::steady_clock::time_point started_{};
  bool attached_ = false;
  bool ended_ = false;
  ExchangeEnd end_;
};

void initialiseHttpTransport() { initialiseTransportPool(); }

void setTransferLimitsForTesting(const TransferLimits& limits) {
  std::lock_guard guard(limitsMutex());
  limitsInForce() = limits;
}

TransferLimits transferLimits() {
  std::lock_guard guard(limitsMutex());
  return limitsInForce();
}

bool isSendableHeaderLine(const std::string& line) {
  size_t colon = line.find(':');
  if (colon == std::string::npos || colon == 0) return false;
  for (size_t i = 0; i < colon; ++i) {
    unsigned char c = static_cast<unsigned char>(line[i]);
    if (c <= 0x20 || c >= 0x7F) return false;
  }
  return std::none_of(line.begin(), line.end(), [](unsigned char c) { return c < 0x20 || c == 0x7F; });
}

std::string proxyForScheme(const std::string& proxyList, const std::string& scheme) {
  std::string fallback;
  size_t start = 0;
  while (start < proxyList.size()) {
    size_t end = proxyList.find_first_of("; \t", start);
    if (end == std::string::npos) end = proxyList.size();
    std::string entry = proxyList.substr(start, end - start);
    start = end + 1;
    if (entry.empty()) continue;
    size_t equals = entry.find('=');
    std::string entryScheme;
    if (equals != std::string::npos) {
      entryScheme = entry.substr(0, equals);
      entry.erase(0, equals + 1);
    }
    if (startsWithNoCase(entry, "http://")) entry.erase(0, 7);
    while (!entry.empty() && entry.back() == '/') entry.pop_back();
    if (entry.empty()) continue;
    std::transform(entryScheme.begin(), entryScheme.end(), entryScheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (entryScheme == scheme) return entry;
    if (entryScheme.empty() && fallback.empty()) fallback = entry;
  }
  return fallback;
}

TransferResult performTransfer(TransferRequest request) {
  TransferExchange exchange(std::move(request), false);
  exchange.runToEnd();
  return exchange.result();
}

TransferStream::TransferStream() = default;
TransferStream::~TransferStream() = default;
TransferStream::TransferStream(TransferStream&&) noexcept = default;
TransferStream& TransferStream::operator=(TransferStream&&) noexcept = default;

bool TransferStream::open(TransferRequest request) {
  exchange_ = std::make_unique<TransferExchange>(std::move(request), true);
  exchange_->runToHeaders();
  return exchange_->headersIn();
}

const std::string& TransferStream::rawHeaders() const {
  static const std::string kNone;
  return exchange_ && exchange_->headersIn() ? exchange_->rawHeaders() : kNone;
}

bool TransferStream::read(std::uint8_t* buffer, std::size_t size, std::size_t& read) {
  read = 0;
  return exchange_ && exchange_->read(buffer, size, read);
}

void TransferStream::close() { exchange_.reset(); }

TransferFailure TransferStream::failure() const {
  return exchange_ ? exchange_->failure() : TransferFailure::none;
}

std::string TransferStream::failureUrl() const {
  return exchange_ ? exchange_->failureUrl() : std::string();
}

const std::string& TransferStream::finalUrl() const {
  static const std::string kNone;
  return exchange_ && exchange_->headersIn() ? exchange_->finalUrl() : kNone;
}

bool copyRawHeaderText(const std::string& headers, char* buffer, std::size_t& bufferLength) {
  if (!buffer || bufferLength < headers.size() + 1) {
    bufferLength = headers.size() + 1;
    return false;
  }
  std::memcpy(buffer, headers.c_str(), headers.size() + 1);
  bufferLength = headers.size();
  return true;
}

}  // namespace varnelo::platform
