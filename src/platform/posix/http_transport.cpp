#include "platform/http_transport.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <mutex>

namespace varnelo::platform {

namespace {

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;

// An easy handle and the multi handle that drives it. The live connections
// sit in the multi handle's cache, so the pair stays together in the pool.
struct Driver {
  MultiHandle multi;
  EasyHandle easy;
  explicit operator bool() const { return multi && easy; }
};

struct ShareDeleter {
  void operator()(CURLSH* share) const { curl_share_cleanup(share); }
};
using ShareHandle = std::unique_ptr<CURLSH, ShareDeleter>;

bool startsWithNoCase(const std::string& text, const char* prefix) {
  size_t n = std::char_traits<char>::length(prefix);
  if (text.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) !=
        std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}

// What every exchange of the process shares: libcurl's global state, a
// share object holding DNS answers and TLS sessions (one mutex per kind of
// data; libcurl does not support sharing connections or cookies between
// threads that run at once), and a pool of idle drivers, each used by one
// thread at a time, whose live connections survive between requests.
class TransportGlobals {
 public:
  TransportGlobals() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    share_.reset(curl_share_init());
    if (share_) {
      curl_share_setopt(share_.get(), CURLSHOPT_LOCKFUNC, &TransportGlobals::lock);
      curl_share_setopt(share_.get(), CURLSHOPT_UNLOCKFUNC, &TransportGlobals::unlock);
      curl_share_setopt(share_.get(), CURLSHOPT_USERDATA, this);
      curl_share_setopt(share_.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
      curl_share_setopt(share_.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
  }

  CURLSH* share() const { return share_.get(); }

  // An idle handle from the pool, or a new one; null when libcurl cannot
  // make one. Handles whose cookie engine was ever switched on are pooled
  // apart, so that no other request meets an engine that would keep
  // cookies across its redirects.
  Driver acquire(bool cookieEngine, bool& fresh) {
    fresh = false;
    {
      std::lock_guard guard(poolMutex_);
      std::vector<Driver>& idle = idle_[cookieEngine ? 1 : 0];
      if (!idle.empty()) {
        Driver driver = std::move(idle.back());
        idle.pop_back();
        return driver;
      }
    }
    fresh = true;
    return Driver{MultiHandle(curl_multi_init()), EasyHandle(curl_easy_init())};
  }

  // Returns a driver (its easy handle not attached to its multi handle) to
  // the pool with every option reset; its connections stay open for the
  // next request.
  void release(Driver driver, bool cookieEngine) {
    if (!driver) return;
    curl_easy_reset(driver.easy.get());
    std::lock_guard guard(poolMutex_);
    std::vector<Driver>& idle = idle_[cookieEngine ? 1 : 0];
    if (idle.size() < kMaxIdleHandles) idle.push_back(std::move(driver));
  }

 private:
  static constexpr size_t kMaxIdleHandles = 32;

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<TransportGlobals*>(self)->locks_[static_cast<size_t>(data)].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<TransportGlobals*>(self)->locks_[static_cast<size_t>(data)].unlock();
  }

  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks_;
  ShareHandle share_;
  std::mutex poolMutex_;
  std::array<std::vector<Driver>, 2> idle_;
};

TransportGlobals& globals() {
  static TransportGlobals instance;
  return instance;
}

// Switches the cookie engine of a fresh handle on, by adding and dropping a
// cookie: the engine outlives the reset between requests, and switching it
// on by an empty cookie file would leave libcurl a list that a reset loses.
void switchOnCookieEngine(CURL* easy) {
  curl_easy_setopt(easy, CURLOPT_COOKIELIST, "Set-Cookie: engine=on");
  curl_easy_setopt(easy, CURLOPT_COOKIELIST, "ALL");
}

// Cookie-file lines keyed by domain, path and name.
using CookieLines = std::map<std::string, std::string>;

// The process-wide cookie store of the picture requests that bring no
// cookies of their own. Cookies are kept as libcurl's cookie-file lines; a
// handle receives them before its exchange and gives back what the
// exchange changed, and is emptied before it returns to the pool.
class CookieStore {
 public:
  // Loads every stored cookie into `easy`'s cookie engine and returns the
  // lines loaded.
  CookieLines loadInto(CURL* easy, bool fresh) {
    if (fresh) switchOnCookieEngine(easy);
    std::lock_guard guard(mutex_);
    for (const auto& [key, line] : lines_) curl_easy_setopt(easy, CURLOPT_COOKIELIST, line.c_str());
    return lines_;
  }

  // Takes into the store what the exchange of `easy` changed against the
  // lines it was given (a cookie set anew or changed, a loaded cookie
  // removed) and empties the handle's engine. Only those changes are
  // written: a cookie that another exchange set meanwhile stays.
  void takeFrom(CURL* easy, const CookieLines& loaded) {
    curl_slist* list = nullptr;
    curl_easy_getinfo(easy, CURLINFO_COOKIELIST, &list);
    HeaderList owned(list);
    CookieLines now;
    for (curl_slist* item = list; item; item = item->next) now[keyOf(item->data)] = item->data;
    {
      std::lock_guard guard(mutex_);
      for (const auto& [key, line] : loaded)
        if (!now.count(key)) lines_.erase(key);
      for (auto& [key, line] : now) {
        auto before = loaded.find(key);
        if (before == loaded.end() || before->second != line) lines_[key] = line;
      }
    }
    curl_easy_setopt(easy, CURLOPT_COOKIELIST, "ALL");
  }

 private:
  // Domain, path and name: fields 1, 3 and 6 of a tab-separated line.
  static std::string keyOf(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
      size_t tab = line.find('\t', start);
      fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos
                                                                   : tab - start));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    if (fields.size() < 6) return line;
    return fields[0] + '\t' + fields[2] + '\t' + fields[5];
  }

  std::mutex mutex_;
  CookieLines lines_;
};

CookieStore& cookieStore() {
  static CookieStore store;
  return store;
}

std::mutex& limitsMutex() {
  static std::mutex mutex;
  return mutex;
}

TransferLimits& limitsInForce() {
  static TransferLimits limits = kDefaultTransferLimits;
  return limits;
}

// The smaller of two time-outs where 0 means none.
long tighter(long requested, long bound) {
  if (bound <= 0) return requested;
  if (requested <= 0) return bound;
  return std::min(requested, bound);
}

// What one exchange is held to: the caller's time-outs under the
// process-wide bounds.
struct EffectiveLimits {
  long connectMs = 0;
  long stallMs = 0;
  long lowSpeedWindowMs = 0;
  long lowSpeedBytes = 0;
  long totalMs = 0;
  unsigned long long bodyBytes = kMaxResponseBodyBytes;
};

EffectiveLimits effectiveLimits(const TransferRequest& request) {
  TransferLimits bounds = transferLimits();
  EffectiveLimits limits;
  limits.connectMs = tighter(request.connectTimeoutMs, bounds.maxConnectTimeoutMs);
  limits.stallMs = tighter(request.stallTimeoutMs, bounds.maxStallTimeoutMs);
  if (bounds.lowSpeedWindowMs > 0 && bounds.lowSpeedBytes > 0) {
    limits.lowSpeedWindowMs = std::max(bounds.lowSpeedWindowMs, limits.stallMs);
    limits.lowSpeedBytes = bounds.lowSpeedBytes;
  }
  if (bounds.totalTimeoutMs > 0)
    limits.totalMs = std::max(bounds.totalTimeoutMs, limits.connectMs + limits.stallMs);
  if (bounds.maxBodyBytes > 0) limits.bodyBytes = std::min<unsigned long long>(bounds.maxBodyBytes, kMaxResponseBodyBytes);
  return limits;
}

bool isBlankValue(const std::string& line) {
  size_t colon = line.find(':');
  return line.find_first_not_of(" \t", colon + 1) == std::string::npos;
}

// The header lines as libcurl items. libcurl treats an item with an empty
// value as "do not send", so such a line rides in the item of a neighbour,
// joined by CR LF, and reaches the wire as it stands; only a block made of
// such lines alone falls back to libcurl's "Name;" form, sent as "Name:".
// After them come empty items that keep libcurl from adding its own
// Accept, Expect, Content-Type and Proxy-Connection lines.
HeaderList buildHeaderList(const std::vector<std::string>& lines) {
  std::vector<std::string> items;
  std::string leadingBlank;
  std::vector<std::string> blankOnly;
  for (const std::string& line : lines) {
    if (isBlankValue(line)) {
      if (!items.empty()) {
        items.back() += "\r\n" + line;
      } else {
        leadingBlank += line + "\r\n";
        blankOnly.push_back(line.substr(0, line.find(':')) + ";");
      }
      continue;
    }
    items.push_back(leadingBlank + line);
    leadingBlank.clear();
    blankOnly.clear();
  }
  for (const std::string& item : blankOnly) items.push_back(item);
  for (const char* suppressed : {"Accept:", "Expect:", "Content-Type:", "Proxy-Connection:"})
    items.emplace_back(suppressed);

  curl_slist* list = nullptr;
  for (const std::string& item : items) {
    curl_slist* grown = curl_slist_append(list, item.c_str());
    if (!grown) {
      curl_slist_free_all(list);
      return HeaderList();
    }
    list = grown;
  }
  return HeaderList(list);
}

// Collects the header lines and the body of the exchange as they arrive.
struct Capture {
  bool followRedirects = true;
  bool stopAtFinalHeaders = false;  // a HEAD that sends a body: no body comes back
  std::string headers;       // current response's lines
  bool anyHeader = false;    // some response came back
  bool blockComplete = false;
  bool finalComplete = false;  // the final response's headers are all in
  bool endedAtHeaders = false;  // stopped on purpose after the final headers
  long code = 0;
  bool sawLocation = false;
  unsigned long long declaredLength = 0;
  Bytes body;
  bool tooLarge = false;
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

  // The low-speed rule: bytes of the response (headers and body) so far,
  // and the window that the first of them opened.
  using Clock = std::chrono::steady_clock;
  long lowSpeedWindowMs = 0;
  long lowSpeedBytes = 0;
  unsigned long long bytesReceived = 0;
  unsigned long long bytesAtWindowStart = 0;
  Clock::time_point windowStart{};
  bool windowOpen = false;

  void countReceived(size_t n) {
    if (!windowOpen) {
      windowOpen = true;
      windowStart = Clock::now();
    }
    bytesReceived += n;
  }

  // Called by libcurl about once a second and whenever data moves; true
  // when the response has been coming in too slowly and must end.
  bool tooSlowNow() {
    if (lowSpeedWindowMs <= 0 || !windowOpen) return false;
    Clock::time_point now = Clock::now();
    if (now - windowStart < std::chrono::milliseconds(lowSpeedWindowMs)) return false;
    if (bytesReceived - bytesAtWindowStart < static_cast<unsigned long long>(lowSpeedBytes))
      return true;
    windowStart = now;
    bytesAtWindowStart = bytesReceived;
    return false;
  }

  static int progressCallback(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Capture*>(self)->tooSlowNow() ? 1 : 0;
  }

  // True when the response just read is a redirect still to be followed.
  bool redirectPending() const { return blockComplete && !finalComplete && code >= 300; }

  static bool isFollowedRedirect(long status) {
    return status == 300 || status == 301 || status == 302 || status == 303 || status == 307 ||
           status == 308;
  }

  // Takes one header line; false stops the exchange.
  bool onHeaderLine(std::string line) {
    anyHeader = true;
    bool statusLine = line.compare(0, 5, "HTTP/") == 0;
    if (blockComplete && !statusLine) return true;  // trailers of a chunked body
    if (statusLine) {
      headers.clear();
      body.clear();
      blockComplete = finalComplete = sawLocation = false;
      declaredLength = 0;
      size_t space = line.find(' ');
      code = space == std::string::npos ? 0 : std::strtol(line.c_str() + space + 1, nullptr, 10);
    }
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    headers += line + "\r\n";
    if (!line.empty()) {
      // An empty or blank Location names no place to go: the response is final.
      if (startsWithNoCase(line, "location:") &&
          line.find_first_not_of(" \t", 9) != std::string::npos)
        sawLocation = true;
      if (startsWithNoCase(line, "content-length:"))
        declaredLength = std::strtoull(line.c_str() + 15, nullptr, 10);
      return true;
    }
    blockComplete = true;
    bool interim = code >= 100 && code < 200;
    finalComplete = !interim && !(followRedirects && sawLocation && isFollowedRedirect(code));
    if (!finalComplete) return true;
    if (declaredLength > bodyLimit) {
      tooLarge = true;
      return false;
    }
    if (stopAtFinalHeaders) {
      endedAtHeaders = true;
      return false;
    }
    if (!streaming) reserveDeclaredLength();
    return true;
  }

  // Makes room for the declared body at once, so that a large picture is
  // not copied again and again as it grows. A length that cannot be
  // reserved is simply not reserved: the body then grows as it arrives.
  void reserveDeclaredLength() {
    if (declaredLength == 0) return;
    try {
      body.reserve(static_cast<size_t>(declaredLength));
    } catch (const std::exception&) {
    }
  }

  // The body grown by `n` bytes of `data`; false (the body dropped) when
  // that would pass the limit or memory runs out.
  bool append(const char* data, size_t n) {
    if (body.size() + n > bodyLimit) {
      tooLarge = true;
    } else {
      try {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);  // copied as a block
        body.insert(body.end(), bytes, bytes + n);
        return true;
      } catch (const std::exception&) {
        tooLarge = true;
      }
    }
    body.clear();
    body.shrink_to_fit();
    return false;
  }

  size_t pendingBytes() const { return pending.size() - pendingOffset; }

  // Takes `n` bytes of `data` as they arrive while streaming; returns what
  // libcurl expects of a write callback. The body of a response that is not
  // the final one (a redirect followed) is dropped.
  size_t stream(const char* data, size_t n) {
    if (!finalComplete) return n;
    const size_t room = target ? targetSize - targetUsed : 0;
    if (room == 0 && pendingBytes() > 0 && pendingBytes() + n > kStreamBufferBytes) {
      paused = true;  // libcurl hands the same bytes again once unpaused
      return CURL_WRITEFUNC_PAUSE;
    }
    if (bodyBytes + n > bodyLimit) {
      tooLarge = true;
      return 0;
    }
    bodyBytes += n;
    const size_t taken = std::min(n, room);
    if (taken > 0) {
      std::memcpy(target + targetUsed, data, taken);
      targetUsed += taken;
    }
    if (taken < n) {
      if (pendingOffset > 0) {
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(pendingOffset));
        pendingOffset = 0;
      }
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);  // copied as a block
      pending.insert(pending.end(), bytes + taken, bytes + n);
    }
    return n;
  }

  // Moves up to `size` waiting bytes into `buffer`; how many.
  size_t takePending(std::uint8_t* buffer, size_t size) {
    const size_t n = std::min(size, pendingBytes());
    std::memcpy(buffer, pending.data() + pendingOffset, n);
    pendingOffset += n;
    if (pendingOffset == pending.size()) {
      pending.clear();
      pendingOffset = 0;
    }
    return n;
  }

  static size_t headerCallback(char* data, size_t size, size_t count, void* self) {
    auto* capture = static_cast<Capture*>(self);
    capture->countReceived(size * count);
    bool go = capture->onHeaderLine(std::string(data, size * count));
    return go ? size * count : 0;
  }

  static size_t bodyCallback(char* data, size_t size, size_t count, void* self) {
    auto* capture = static_cast<Capture*>(self);
    size_t n = size * count;
    if (capture->streaming) {
      const size_t taken = capture->stream(data, n);
      if (taken == n) capture->countReceived(n);
      return taken;  // 0 makes libcurl stop with a write error
    }
    capture->countReceived(n);
    return capture->append(data, n) ? n : 0;  // 0 makes libcurl stop with a write error
  }
};

bool isSendFailure(CURLcode code) {
  switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SEND_ERROR:
      return true;
    default:
      return false;
  }
}

// Where the exchange stopped, from libcurl's result and what arrived.
TransferOutcome classify(CURLcode code, const Capture& capture, CURL* easy) {
  if (code == CURLE_OK || capture.endedAtHeaders)
    return capture.finalComplete ? TransferOutcome::Complete : TransferOutcome::ReceiveFailed;
  if (capture.finalComplete) return TransferOutcome::ReadFailed;
  if (capture.anyHeader) return TransferOutcome::ReceiveFailed;
  if (isSendFailure(code)) return TransferOutcome::SendFailed;
  curl_off_t pretransfer = 0;
  curl_easy_getinfo(easy, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
  // A time-out before the connection stood means the request never left.
  return pretransfer == 0 ? TransferOutcome::SendFailed : TransferOutcome::ReceiveFailed;
}

// Sets the verb and the body. A HEAD without a body is libcurl's own, which
// expects no response body; a HEAD with one goes as a custom verb, and the
// exchange is ended once the final response's headers are in.
void applyMethodAndBody(CURL* easy, const TransferRequest& request, Capture& capture) {
  bool withBody = !request.body.empty() || request.alwaysSendLength;
  bool head = request.verb == "HEAD";
  if (withBody) {
    static const char kNothing[] = "";
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS,
                     request.body.empty() ? kNothing
                                          : reinterpret_cast<const char*>(request.body.data()));
  } else if (head) {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  }
  capture.stopAtFinalHeaders = head && withBody;
  bool natural = (head && !withBody) || (request.verb == "POST" && withBody) ||
                 (request.verb == "GET" && !withBody);
  if (!natural) curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.verb.c_str());
}

// The time-outs and the low-speed rule of one exchange.
void applyLimits(CURL* easy, const EffectiveLimits& limits, Capture& capture) {
  if (limits.connectMs > 0) curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, limits.connectMs);
  if (limits.stallMs > 0) {
    // libcurl measures stalls in whole seconds: "below one byte per second
    // for that long".
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, std::max(1L, (limits.stallMs + 999) / 1000));
  }
  if (limits.totalMs > 0) curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, limits.totalMs);
  capture.bodyLimit = limits.bodyBytes;
  capture.lowSpeedWindowMs = limits.lowSpeedWindowMs;
  capture.lowSpeedBytes = limits.lowSpeedBytes;
  if (limits.lowSpeedWindowMs > 0) {
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Capture::progressCallback);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &capture);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  }
}

// How one call of libcurl runs: the first request exactly as built, then,
// for a redirect, the hops that follow as libcurl takes them.
struct HopPlan {
  bool firstHop = true;
  long redirectsLeft = 0;  // redirects libcurl may still follow itself
};

// libcurl's receive buffer: a small picture arrives in one read from the
// socket, a large one in a quarter of the reads of the default size.
constexpr long kReceiveBufferBytes = 64 * 1024;

void applyConnectionOptions(CURL* easy, const TransferRequest& request, const HopPlan& plan) {
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
  if (globals().share()) curl_easy_setopt(easy, CURLOPT_SHARE, globals().share());
  curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, request.httpVersion == "HTTP/1.0"
                                                   ? CURL_HTTP_VERSION_1_0
                                                   : CURL_HTTP_VERSION_1_1);
  curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, request.verifyPeer ? 1L : 0L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, request.verifyHost ? 2L : 0L);
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, plan.redirectsLeft > 0 ? 1L : 0L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, plan.redirectsLeft);
  // The system's proxy settings (libcurl's environment variables) are never
  // consulted: an empty proxy means a direct connection.
  if (request.proxy.empty()) {
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
  } else {
    std::string proxy = "http://" + request.proxy;
    curl_easy_setopt(easy, CURLOPT_PROXY, proxy.c_str());  // libcurl copies it
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "");
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  }
  if (!request.userName.empty() && !request.password.empty()) {
    curl_easy_setopt(easy, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
    curl_easy_setopt(easy, CURLOPT_USERNAME, request.userName.c_str());
    curl_easy_setopt(easy, CURLOPT_PASSWORD, request.password.c_str());
  }
  if (!request.proxy.empty() && !request.proxyUserName.empty() &&
      !request.proxyPassword.empty()) {
    curl_easy_setopt(easy, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
    curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, request.proxyUserName.c_str());
    curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, request.proxyPassword.c_str());
  }
}

// Redirects followed at most, the first hop's own included.
constexpr long kMaxRedirects = 10;

// The target of the first request line: the caller's bytes; through a
// proxy that does not tunnel, the absolute form with the scheme and the
// authority (without the scheme's default port), as a proxy wants it.
std::string firstHopTarget(const TransferRequest& request) {
  if (request.requestTarget.empty() || request.proxy.empty() ||
      startsWithNoCase(request.url, "https://"))
    return request.requestTarget;
  size_t authorityEnd = request.url.find_first_of("/?#", 7);
  std::string origin = request.url.substr(0, authorityEnd);
  if (origin.size() > 3 && origin.compare(origin.size() - 3, 3, ":80") == 0)
    origin.resize(origin.size() - 3);
  return origin + request.requestTarget;
}

// The line of `lines` named Cookie (any letter case), taken out of them;
// empty when there is none.
std::string takeCookieLine(std::vector<std::string>& lines) {
  for (auto line = lines.begin(); line != lines.end(); ++line) {
    if (!startsWithNoCase(*line, "cookie:")) continue;
    std::string value = line->substr(7);
    value.erase(0, value.find_first_not_of(" \t"));
    lines.erase(line);
    return value;
  }
  return std::string();
}

// What the hops after the first redirect send, as libcurl's own redirect
// rules have it: after a 301, 302 or 303 a body is not sent again and a
// POST becomes a GET; after a 307 or 308 the request goes again as it was.
TransferRequest followingHops(const TransferRequest& request, long status, const char* next) {
  TransferRequest following = request;
  following.url = next;
  following.requestTarget.clear();
  if (status == 301 || status == 302 || status == 303) {
    if (!following.body.empty() || following.alwaysSendLength) {
      following.body.clear();
      following.alwaysSendLength = false;
      if (following.verb == "POST") following.verb = "GET";
    }
  }
  return following;
}

// Sets every option of one call of libcurl; `headers` keeps the header
// list alive for the call. With cookies kept within the exchange, the
// caller's Cookie line of a later hop goes to libcurl's own cookie text, so
// that the cookies that earlier hops set and the caller's go out in one
// Cookie line.
CURLcode setUpHops(CURL* easy, const TransferRequest& request, const EffectiveLimits& limits,
                   Capture& capture, const HopPlan& plan, HeaderList& headers) {
  std::vector<std::string> lines = request.headerLines;
  std::string callerCookies;
  if (!plan.firstHop && request.cookiesWithinExchange) callerCookies = takeCookieLine(lines);
  headers = buildHeaderList(lines);
  if (!headers) return CURLE_OUT_OF_MEMORY;
  applyConnectionOptions(easy, request, plan);
  const std::string target = plan.firstHop ? firstHopTarget(request) : std::string();
  if (!target.empty()) curl_easy_setopt(easy, CURLOPT_REQUEST_TARGET, target.c_str());
  if (!callerCookies.empty()) curl_easy_setopt(easy, CURLOPT_COOKIE, callerCookies.c_str());
  applyLimits(easy, limits, capture);
  applyMethodAndBody(easy, request, capture);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Capture::headerCallback);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &capture);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Capture::bodyCallback);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &capture);
  return CURLE_OK;
}

// The plan of the first request of an exchange. When it carries a target
// of its own, libcurl would send that target on every redirect hop too,
// and when cookies are kept within the exchange the caller's Cookie line
// has to change after the first hop; so the first hop then stops at a
// redirect and the hops after it run as a call of their own.
HopPlan firstHopPlan(const TransferRequest& request) {
  const bool stopAtRedirect = !request.requestTarget.empty() || request.cookiesWithinExchange;
  const long redirects = request.followRedirects && !stopAtRedirect ? kMaxRedirects : 0;
  return HopPlan{.firstHop = true, .redirectsLeft = redirects};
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
// it grows; streaming, it holds a small buffer of it at most.
class TransferExchange {
 public:
  TransferExchange(TransferRequest request, bool streaming)
      : request_(std::move(request)),
        cookieEngine_(request_.useCookieStore || request_.cookiesWithinExchange),
        limits_(effectiveLimits(request_)) {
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
    return ended_ && outcome_ == TransferOutcome::Complete && !capture_.tooLarge;
  }

  // The result of an exchange run to its end.
  TransferResult result() {
    TransferResult result;
    result.outcome = outcome_;
    if (outcome_ == TransferOutcome::Complete || outcome_ == TransferOutcome::ReadFailed)
      result.rawHeaders = std::move(capture_.headers);
    if (!capture_.tooLarge && outcome_ != TransferOutcome::SendFailed &&
        outcome_ != TransferOutcome::ReceiveFailed)
      result.body = std::move(capture_.body);
    return result;
  }

 private:
  // Takes a driver and starts the first request; false (the exchange
  // ended) when that is not possible.
  bool start() {
    bool fresh = false;
    driver_ = globals().acquire(cookieEngine_, fresh);
    if (!driver_) {
      driver_ = Driver();
      ended_ = true;
      return false;
    }
    for (const std::string& line : request_.headerLines)
      if (!isSendableHeaderLine(line)) {
        close(CURLE_OK, false);
        outcome_ = TransferOutcome::SendFailed;
        return false;
      }
    CURL* easy = driver_.easy.get();
    if (request_.useCookieStore)
      loadedCookies_ = cookieStore().loadInto(easy, fresh);
    else if (request_.cookiesWithinExchange && fresh)
      switchOnCookieEngine(easy);
    started_ = std::chrono::steady_clock::now();
    return attach(setUpHops(easy, request_, limits_, capture_, firstHopPlan(request_), headers_));
  }

  // Adds the easy handle, set up with `setUp`, to the multi handle.
  bool attach(CURLcode setUp) {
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

  // When libcurl's call has ended: the next hops of a redirect start, or
  // the exchange ends. True when a call ended.
  bool takeFinishedCall() {
    int left = 0;
    CURLMsg* message = nullptr;
    while ((message = curl_multi_info_read(driver_.multi.get(), &left))) {
      if (message->msg != CURLMSG_DONE || message->easy_handle != driver_.easy.get()) continue;
      const CURLcode code = message->data.result;
      curl_multi_remove_handle(driver_.multi.get(), driver_.easy.get());
      attached_ = false;
      if (!followRedirect(code)) close(code, true);
      return true;
    }
    return false;
  }

  // After a first hop that stopped at a redirect, starts the hops that
  // follow as a call of their own; false when there are none.
  bool followRedirect(CURLcode code) {
    if (!firstCall_ || code != CURLE_OK || !capture_.redirectPending()) return false;
    firstCall_ = false;
    CURL* easy = driver_.easy.get();
    char* next = nullptr;
    curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &next);
    if (!next) return false;
    following_ = followingHops(request_, capture_.code, next);
    EffectiveLimits rest = limits_;
    if (rest.totalMs > 0) {
      const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::steady_clock::now() - started_);
      rest.totalMs = std::max(1L, rest.totalMs - static_cast<long>(spent.count()));
    }
    curl_easy_reset(easy);  // keeps the connections and the cookies of the first hop
    attach(setUpHops(easy, following_, rest, capture_,
                     HopPlan{.firstHop = false, .redirectsLeft = kMaxRedirects - 1}, headers_));
    return true;
  }

  // Ends the exchange: detaches the handle, hands the cookies over, sets the
  // outcome (when `classifyIt`) and returns the driver to the pool.
  void close(CURLcode code, bool classifyIt) {
    ended_ = true;
    CURL* easy = driver_.easy.get();
    if (attached_) {
      curl_multi_remove_handle(driver_.multi.get(), easy);
      attached_ = false;
    }
    if (request_.useCookieStore)
      cookieStore().takeFrom(easy, loadedCookies_);
    else if (request_.cookiesWithinExchange)
      curl_easy_setopt(easy, CURLOPT_COOKIELIST, "ALL");
    if (classifyIt) outcome_ = classify(code, capture_, easy);
    headers_.reset();
    globals().release(std::move(driver_), cookieEngine_);
    driver_ = Driver();
  }

  TransferRequest request_;
  TransferRequest following_;  // the request of the hops after a redirect
  const bool cookieEngine_;
  const EffectiveLimits limits_;
  Capture capture_;
  Driver driver_;
  HeaderList headers_;
  CookieLines loadedCookies_;
  std::chrono::steady_clock::time_point started_{};
  bool attached_ = false;
  bool firstCall_ = true;
  bool ended_ = false;
  TransferOutcome outcome_ = TransferOutcome::SendFailed;
};

void initialiseHttpTransport() { globals(); }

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

TransferResult performTransfer(const TransferRequest& request) {
  TransferExchange exchange(request, false);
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
