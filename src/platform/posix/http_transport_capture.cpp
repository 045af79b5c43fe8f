#include "platform/posix/http_transport_capture.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "platform/posix/http_transport_redirects.h"

namespace varnelo::platform {

namespace {

// The smaller of two time-outs where 0 means none.
long tighter(long requested, long bound) {
  if (bound <= 0) return requested;
  if (requested <= 0) return bound;
  return std::min(requested, bound);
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

// The value of the line of `lines` named Cookie (any letter case), taken
// out of them; empty when there is none.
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

// The time-outs and the low-speed rule of one hop.
void applyLimits(CURL* easy, const EffectiveLimits& limits, Capture& capture) {
  if (limits.connectMs > 0) curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, limits.connectMs);
  if (limits.totalMs > 0) curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, limits.totalMs);
  capture.bodyLimit = limits.bodyBytes;
  capture.easy = easy;
  capture.stallMs = limits.stallMs;
  capture.stallClockRunning = false;  // each hop connects anew
  capture.bytesSent = 0;
  capture.lowSpeedWindowMs = limits.lowSpeedWindowMs;
  capture.lowSpeedBytes = limits.lowSpeedBytes;
  if (limits.lowSpeedWindowMs > 0 || limits.stallMs > 0) {
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Capture::progressCallback);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &capture);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  }
}

void applyConnectionOptions(CURL* easy, const TransferRequest& request, bool credentials) {
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
  if (transportShare()) curl_easy_setopt(easy, CURLOPT_SHARE, transportShare());
  curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, request.httpVersion == "HTTP/1.0"
                                                   ? CURL_HTTP_VERSION_1_0
                                                   : CURL_HTTP_VERSION_1_1);
  curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, request.verifyPeer ? 1L : 0L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, request.verifyHost ? 2L : 0L);
  // Redirects are the exchange's to follow, hop by hop, under one rule.
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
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
  if (credentials && !request.userName.empty() && !request.password.empty()) {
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

}  // namespace

bool startsWithNoCase(const std::string& text, const char* prefix) {
  size_t n = std::char_traits<char>::length(prefix);
  if (text.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) !=
        std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}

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
  if (request.maxBodyBytes > 0)
    limits.bodyBytes = std::min<unsigned long long>(limits.bodyBytes, request.maxBodyBytes);
  if (bounds.maxBodyBytes > 0)
    limits.bodyBytes = std::min<unsigned long long>(limits.bodyBytes, bounds.maxBodyBytes);
  return limits;
}

void Capture::countReceived(size_t n) {
  const Clock::time_point now = Clock::now();
  if (!windowOpen) {
    windowOpen = true;
    windowStart = now;
  }
  bytesReceived += n;
  stallClockRunning = true;
  lastByteAt = now;
}

// Called by libcurl about once a second and whenever data moves; true when
// the response has been coming in too slowly, or not at all for the stall
// time-out, and must end. `sent`: bytes of the request body sent so far.
bool Capture::tooSlowNow(curl_off_t sent) {
  Clock::time_point now = Clock::now();
  if (stallMs > 0) {
    if (sent != bytesSent) {
      bytesSent = sent;
      lastByteAt = now;
    }
    if (!stallClockRunning) {
      // The clock starts once the connection (and its TLS handshake)
      // stands: until then the connect time-out holds.
      curl_off_t connected = 0;
      if (easy && curl_easy_getinfo(easy, CURLINFO_PRETRANSFER_TIME_T, &connected) == CURLE_OK &&
          connected > 0) {
        stallClockRunning = true;
        lastByteAt = now;
      }
    } else if (now - lastByteAt >= std::chrono::milliseconds(stallMs)) {
      tooSlow = true;
      return true;
    }
  }
  if (lowSpeedWindowMs <= 0 || !windowOpen) return false;
  if (now - windowStart < std::chrono::milliseconds(lowSpeedWindowMs)) return false;
  if (bytesReceived - bytesAtWindowStart < static_cast<unsigned long long>(lowSpeedBytes)) {
    tooSlow = true;
    return true;
  }
  windowStart = now;
  bytesAtWindowStart = bytesReceived;
  return false;
}

int Capture::progressCallback(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow) {
  return static_cast<Capture*>(self)->tooSlowNow(ulnow) ? 1 : 0;
}

bool Capture::onHeaderLine(std::string line) {
  anyHeader = true;
  bool statusLine = line.compare(0, 5, "HTTP/") == 0;
  if (blockComplete && !statusLine) return true;  // trailers of a chunked body
  if (statusLine) {
    headers.clear();
    body.clear();
    location.clear();
    setCookies.clear();
    blockComplete = finalComplete = false;
    declaredLength = 0;
    lengthDeclared = false;
    size_t space = line.find(' ');
    code = space == std::string::npos ? 0 : std::strtol(line.c_str() + space + 1, nullptr, 10);
  }
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  headers.append(line).append("\r\n");
  if (!line.empty()) {
    // An empty or blank Location names no place to go: the response is final.
    if (startsWithNoCase(line, "location:") && location.empty()) {
      const size_t start = line.find_first_not_of(" \t", 9);
      if (start != std::string::npos) location = line.substr(start, line.find_last_not_of(" \t") + 1 - start);
    }
    if (startsWithNoCase(line, "set-cookie:")) setCookies.push_back(line.substr(11));
    if (startsWithNoCase(line, "content-length:")) {
      // Each value of each line ("5, 5" is one length said twice).
      const std::string values = line.substr(15);
      for (std::size_t start = 0; start <= values.size();) {
        std::size_t end = values.find(',', start);
        if (end == std::string::npos) end = values.size();
        const unsigned long long value = std::strtoull(values.c_str() + start, nullptr, 10);
        if (lengthDeclared && value != declaredLength) {
          conflictingLengths = true;
          return false;
        }
        lengthDeclared = true;
        declaredLength = value;
        start = end + 1;
      }
    }
    return true;
  }
  blockComplete = true;
  if (code >= 100 && code < 200) return true;  // an interim response
  if (cookiesArrived) cookiesArrived(setCookies);
  if (followRedirects && !location.empty() && isFollowedRedirect(code)) {
    // The body of a redirect is not needed: the hop ends here, and its
    // connection with it.
    redirectTaken = true;
    return false;
  }
  finalComplete = true;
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

// Makes room for the declared body at once, so that a large picture is not
// copied again and again as it grows. A length that cannot be reserved is
// simply not reserved: the body then grows as it arrives.
void Capture::reserveDeclaredLength() {
  if (declaredLength == 0) return;
  try {
    body.reserve(static_cast<size_t>(declaredLength));
  } catch (const std::exception&) {
  }
}

// The body grown by `n` bytes of `data`; false (the body dropped) when that
// would pass the limit or memory runs out. Room grows by doubling, but
// never past the limit, so that a body near it is held about once.
bool Capture::append(const char* data, size_t n) {
  if (!finalComplete) return true;  // no body but the final response's is kept
  if (body.size() + n > bodyLimit) {
    tooLarge = true;
  } else {
    try {
      if (body.size() + n > body.capacity()) {
        const size_t wanted = std::max<size_t>({body.capacity() * 2, body.size() + n, 64 * 1024});
        body.reserve(static_cast<size_t>(std::min<unsigned long long>(wanted, bodyLimit)));
      }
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

// Takes `n` bytes of `data` as they arrive while streaming; returns what
// libcurl expects of a write callback.
size_t Capture::stream(const char* data, size_t n) {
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
size_t Capture::takePending(std::uint8_t* buffer, size_t size) {
  const size_t n = std::min(size, pendingBytes());
  std::memcpy(buffer, pending.data() + pendingOffset, n);
  pendingOffset += n;
  if (pendingOffset == pending.size()) {
    pending.clear();
    pendingOffset = 0;
  }
  return n;
}

size_t Capture::headerCallback(char* data, size_t size, size_t count, void* self) {
  auto* capture = static_cast<Capture*>(self);
  capture->countReceived(size * count);
  bool go = capture->onHeaderLine(std::string(data, size * count));
  return go ? size * count : 0;
}

size_t Capture::bodyCallback(char* data, size_t size, size_t count, void* self) {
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

CURLcode setUpHop(CURL* easy, const TransferRequest& request, const EffectiveLimits& limits,
                  Capture& capture, const HopPlan& plan, HeaderList& headers) {
  std::vector<std::string> lines =
      plan.callerCredentials ? request.headerLines : withoutCallerCredentials(request.headerLines);
  std::string cookies = plan.storedCookies;
  if (plan.mergeCallerCookies) {
    const std::string caller = takeCookieLine(lines);
    if (!caller.empty()) cookies += (cookies.empty() ? "" : "; ") + caller;
  }
  if (!cookies.empty()) lines.insert(lines.begin(), "Cookie: " + cookies);
  headers = buildHeaderList(lines);
  if (!headers) return CURLE_OUT_OF_MEMORY;
  applyConnectionOptions(easy, request, plan.callerCredentials);
  const std::string target = plan.firstHop ? firstHopTarget(request) : std::string();
  if (!target.empty()) curl_easy_setopt(easy, CURLOPT_REQUEST_TARGET, target.c_str());
  applyLimits(easy, limits, capture);
  applyMethodAndBody(easy, request, capture);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Capture::headerCallback);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &capture);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Capture::bodyCallback);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &capture);
  return CURLE_OK;
}

}  // namespace varnelo::platform
