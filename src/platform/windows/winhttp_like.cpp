// The page request's objects over the real WinHttp service: each owns one
// handle (session, connection, request) and closes it when destroyed, the
// request before its connection before its session, as the page request
// destroys them. Texts go in from code page 936 as UTF-16 and come back to
// 936.
//
// The program, not the service, bounds every exchange (the service's own
// time-outs stay set, but Wine's WinHttp, for one, waits for ever for
// headers that trickle in): each blocking call runs under a deadline
// (connect, headers, every silence of the body, the whole exchange) and is
// given up when it passes. Redirects are followed here, hop by hop, with
// the same limit as elsewhere; the caller's Cookie and Authorization lines
// and Basic credentials go only to the host they were given for, and a
// redirect's body is never read.
#include "platform/winhttp_like.h"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "platform/windows/internet_common.h"

namespace varnelo::platform {

namespace {

using windows::Clock;
using windows::text936FromWide;
using windows::wideFrom936;

struct HandleCloser {
  void operator()(void* handle) const { ::WinHttpCloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// A session or connection handle, held by its own object and by every
// handle opened under it: closed by the last holder, so never before a
// request opened under it. Wine's WinHttp frees the handles of the
// children of a handle it closes, their values then free for the next
// handle opened anywhere in the process, so a child closed later could
// close a stranger.
using SharedHandle = std::shared_ptr<void>;

SharedHandle sharedHandle(HINTERNET handle) {
  return handle ? SharedHandle(handle, HandleCloser()) : SharedHandle();
}

// The NUL-terminated form a W entry point takes, or null for an empty text.
const wchar_t* orNull(const std::wstring& text) { return text.empty() ? nullptr : text.c_str(); }

// A header of the response at `request` as text; empty when there is none.
std::string textHeader(HINTERNET request, DWORD infoLevel) {
  DWORD bytes = 0;
  ::WinHttpQueryHeaders(request, infoLevel, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER,
                        &bytes, WINHTTP_NO_HEADER_INDEX);
  if (bytes == 0) return std::string();
  std::wstring wide(bytes / sizeof(wchar_t) + 1, L'\0');
  if (!::WinHttpQueryHeaders(request, infoLevel, WINHTTP_HEADER_NAME_BY_INDEX, wide.data(), &bytes,
                             WINHTTP_NO_HEADER_INDEX))
    return std::string();
  wide.resize(bytes / sizeof(wchar_t));
  return text936FromWide(wide);
}

// A number of the response's headers (status code, content length); -1
// when there is none.
long long numberHeader(HINTERNET request, DWORD infoLevel) {
  return windows::decimalHeaderValue(textHeader(request, infoLevel));
}

// Tells the exchange's watch whether a new connection was made, that the
// request went out, and how many
// bytes came back while the response headers were awaited. Wine's WinHttp
// waits in WinHttpSendRequest for the response too.
void CALLBACK statusCallback(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD length) {
  auto* watch = reinterpret_cast<windows::PhaseWatch*>(context);
  if (!watch) return;
  if (status == WINHTTP_CALLBACK_STATUS_CONNECTED_TO_SERVER) watch->connected = true;
  if (status == WINHTTP_CALLBACK_STATUS_REQUEST_SENT) watch->requestSent();
  if (status == WINHTTP_CALLBACK_STATUS_RESPONSE_RECEIVED && info && length >= sizeof(DWORD))
    watch->answerBytes = *static_cast<const DWORD*>(info);
}

// The failure a WinHttp call that failed with `error` stands for. WinHttp
// calls a connection that closed without a byte of an answer an invalid
// response, as it calls one that is not HTTP; the status callback's count
// tells them apart, so that the first is "no answer" (and may go again).
TransferFailure failureOfCall(DWORD error, bool sent, const windows::PhaseWatch& watch) {
  const TransferFailure failure = windows::failureOfError(error, sent);
  if (failure == TransferFailure::badResponse && sent && watch.answerBytes == 0)
    return TransferFailure::noResponse;
  return failure;
}

}  // namespace

struct WinHttpSession::Impl {
  SharedHandle session;
  int resolveMs = 0, connectMs = 60000, sendMs = 30000, receiveMs = 30000;
};

struct WinHttpConnection::Impl {
  SharedHandle connection;
  const WinHttpSession::Impl* session = nullptr;
  std::string hostName;
  int port = 0;
};

struct WinHttpRequest::Impl {
  ~Impl();
  // What the caller set, applied again to every hop's request.
  struct Credentials {
    std::uint32_t target, scheme;
    std::wstring user, password;
  };
  struct Option {
    std::uint32_t option, value;
  };

  // Opens the request handle of a hop to `url` (the first hop: the
  // caller's connection and object name) and applies the caller's
  // settings; false when the service refuses.
  bool openHop(const std::string& url, bool firstHop);
  // Sends the hop's request under the connect deadline.
  bool sendHop();
  // Sends the hop's request once more, on a new request handle, after it
  // got no answer at all; as sendHop.
  bool resendHop();
  // Closes the hop's request handle; one with much of a body of known
  // length left unread in the background.
  void closeHop();
  // Hands the hop's request handle, with the handles it was opened under,
  // to a helper thread that closes the request and then its parents; the
  // exchange no longer has a request. The caller does not wait: the
  // service may read the rest of a body there, or end a call under way
  // late.
  void abandonRequest();
  // The deadline `ms` from now, or the exchange's total one when earlier;
  // `total` tells which one it is.
  Clock::time_point deadline(long ms, bool& total) const;
  // Notes `failure` as the reason the exchange ended.
  void fail(TransferFailure failure);
  // False when the body ended before the length its headers announce.
  // Wine's WinHttp reports such an end (even a reset) as a normal one.
  bool wholeBody() const;
  // Reads the next piece of the body into `pending`; false when the body
  // broke off (failure noted), true with nothing added at its end.
  bool readPiece();

  const WinHttpConnection::Impl* connection = nullptr;
  std::string verb;
  std::string objectName;
  std::uint32_t flags = 0;
  std::vector<Credentials> credentials;
  std::vector<Option> options;
  std::wstring headerBlock;  // as added, CR LF separated
  bool followRedirects = true;
  bool cookiesOff = false;

  SharedHandle session;
  SharedHandle firstConnection;  // the caller's connection
  SharedHandle hopConnection;    // a hop's own connection, to another host
  Handle request;
  std::string origin;      // host and port the caller's settings were given for
  std::string currentUrl;  // the address of the hop at hand
  Bytes body;              // the request body, sent again on 307 and 308
  bool sendBody = true;
  windows::ExchangeLimits limits;
  Clock::time_point start;
  std::optional<windows::BoundedCalls> calls;
  windows::PhaseWatch* watch = new windows::PhaseWatch;
  bool answered = false;
  bool resent = false;  // a request that got no answer was sent once more
  std::optional<windows::BodyBounds> bounds;
  bool brokeOff = false;
  bool atEnd = false;
  std::uint64_t bodyBytes = 0;
  long long declaredLength = -1;
  // Body bytes read ahead by queryDataAvailable, handed out by readData.
  Bytes pending;
  std::size_t pendingOffset = 0;
};

WinHttpRequest::Impl::~Impl() {
  closeHop();
  hopConnection.reset();
  // A request handle given up may still call back whenever WinHttp is done
  // with it: its watch then stays.
  if (!(calls && calls->gaveUp())) delete watch;
}

WinHttpSession::WinHttpSession() : impl_(std::make_unique<Impl>()) {}
WinHttpSession::~WinHttpSession() = default;
WinHttpConnection::WinHttpConnection() : impl_(std::make_unique<Impl>()) {}
WinHttpConnection::~WinHttpConnection() = default;
WinHttpRequest::WinHttpRequest() : impl_(std::make_unique<Impl>()) {}
WinHttpRequest::~WinHttpRequest() = default;

bool winHttpCheckPlatform() { return ::WinHttpCheckPlatform() != FALSE; }

bool winHttpCrackUrl(const std::string& url, WinHttpUrlParts& parts) {
  const std::wstring wide = wideFrom936(url);
  if (wide.empty() || wide.size() > INT_MAX) return false;
  URL_COMPONENTS components{};
  components.dwStructSize = sizeof components;
  components.dwSchemeLength = static_cast<DWORD>(-1);
  components.dwHostNameLength = static_cast<DWORD>(-1);
  components.dwUrlPathLength = static_cast<DWORD>(-1);
  components.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!::WinHttpCrackUrl(wide.c_str(), 0, 0, &components)) return false;
  auto part = [](const wchar_t* start, DWORD length) {
    return start ? text936FromWide(std::wstring_view(start, length)) : std::string();
  };
  if (components.nScheme != INTERNET_SCHEME_HTTP && components.nScheme != INTERNET_SCHEME_HTTPS)
    return false;
  parts.scheme = components.nScheme == INTERNET_SCHEME_HTTPS ? kInternetSchemeHttps : kInternetSchemeHttp;
  parts.hostName = part(components.lpszHostName, components.dwHostNameLength);
  parts.port = components.nPort;
  parts.urlPath = part(components.lpszUrlPath, components.dwUrlPathLength);
  parts.extraInfo = part(components.lpszExtraInfo, components.dwExtraInfoLength);
  return true;
}

std::unique_ptr<WinHttpSession> WinHttpSession::open(int accessType, const std::string& proxyName) {
  const std::wstring proxy = wideFrom936(proxyName);
  HINTERNET handle = ::WinHttpOpen(nullptr, static_cast<DWORD>(accessType),
                                   proxy.empty() ? WINHTTP_NO_PROXY_NAME : proxy.c_str(),
                                   WINHTTP_NO_PROXY_BYPASS, 0);
  if (!handle) return nullptr;
  auto session = std::make_unique<WinHttpSession>();
  session->impl_->session = sharedHandle(handle);
  return session;
}

bool WinHttpSession::setTimeouts(int resolveMs, int connectMs, int sendMs, int receiveMs) {
  if (std::min({resolveMs, connectMs, sendMs, receiveMs}) < -1) return false;
  // The service's own time-outs are a little longer than the program's
  // deadlines (the caller's values, which tests shorten through the
  // transfer limits), which come first.
  const windows::ExchangeLimits limits = windows::exchangeLimits(
      connectMs > 0 ? connectMs : 0, std::max(sendMs, receiveMs) > 0 ? std::max(sendMs, receiveMs) : 0,
      kMaxPageBodyBytes);
  auto service = [](long ms) { return static_cast<int>(std::min<long>(windows::serviceTimeoutMs(ms), INT_MAX)); };
  const int waitMs = service(std::max(limits.stallMs, limits.headerMs));
  if (!::WinHttpSetTimeouts(impl_->session.get(), resolveMs > 0 ? service(limits.connectMs) : resolveMs,
                            connectMs > 0 ? service(limits.connectMs) : connectMs,
                            sendMs > 0 ? waitMs : sendMs, receiveMs > 0 ? waitMs : receiveMs))
    return false;
  impl_->resolveMs = resolveMs;
  impl_->connectMs = connectMs;
  impl_->sendMs = sendMs;
  impl_->receiveMs = receiveMs;
  return true;
}

std::unique_ptr<WinHttpConnection> WinHttpConnection::connect(const WinHttpSession& session,
                                                              const std::string& hostName, int port) {
  if (port < 0 || port > 65535) return nullptr;
  const std::wstring host = wideFrom936(hostName);
  HINTERNET handle =
      ::WinHttpConnect(session.impl_->session.get(), host.c_str(), static_cast<INTERNET_PORT>(port), 0);
  if (!handle) return nullptr;
  auto connection = std::make_unique<WinHttpConnection>();
  connection->impl_->connection = sharedHandle(handle);
  connection->impl_->session = session.impl_.get();
  connection->impl_->hostName = hostName;
  connection->impl_->port = port;
  return connection;
}

std::unique_ptr<WinHttpRequest> WinHttpRequest::open(const WinHttpConnection& connection,
                                                     const std::string& verb,
                                                     const std::string& objectName,
                                                     std::uint32_t flags) {
  auto request = std::make_unique<WinHttpRequest>();
  Impl& impl = *request->impl_;
  impl.connection = connection.impl_.get();
  impl.session = connection.impl_->session->session;
  impl.firstConnection = connection.impl_->connection;
  impl.verb = verb;
  impl.objectName = objectName;
  impl.flags = flags;
  const bool secure = (flags & kWinHttpFlagSecure) != 0;
  const int port = connection.impl_->port ? connection.impl_->port : (secure ? 443 : 80);
  impl.currentUrl = std::string(secure ? "https://" : "http://") + connection.impl_->hostName + ":" +
                    std::to_string(port) + (objectName.empty() ? std::string("/") : objectName);
  impl.origin = windows::originOf(impl.currentUrl);
  if (!impl.openHop(impl.currentUrl, true)) return nullptr;
  return request;
}

bool WinHttpRequest::Impl::openHop(const std::string& url, bool firstHop) {
  HINTERNET connectionHandle = connection->connection.get();
  std::wstring name = wideFrom936(objectName);
  DWORD hopFlags = flags;
  if (!firstHop) {
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    const std::wstring wide = wideFrom936(url);
    if (!::WinHttpCrackUrl(wide.c_str(), 0, 0, &parts)) return false;
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    name = std::wstring(parts.lpszUrlPath, parts.dwUrlPathLength) +
           std::wstring(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    hopFlags = (flags & ~static_cast<DWORD>(WINHTTP_FLAG_SECURE)) |
               (parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0);
    hopConnection = sharedHandle(::WinHttpConnect(session.get(), host.c_str(), parts.nPort, 0));
    if (!hopConnection) return false;
    connectionHandle = hopConnection.get();
  }
  const std::wstring wideVerb = wideFrom936(verb);
  request.reset(::WinHttpOpenRequest(connectionHandle, orNull(wideVerb), orNull(name), nullptr,
                                     WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, hopFlags));
  if (!request) return false;
  HINTERNET handle = request.get();
  // The wait for the response headers gets the receive time-out too. Windows
  // bounds that wait by the receive time-out already; Wine's WinHttp waits
  // for ever unless this option is set.
  const int receiveMs = connection->session->receiveMs;
  DWORD responseMs =
      receiveMs > 0 ? static_cast<DWORD>(windows::serviceTimeoutMs(windows::exchangeLimits(0, receiveMs, 0).headerMs))
                    : 0;
  if (responseMs > 0)
    ::WinHttpSetOption(handle, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &responseMs, sizeof responseMs);
  // Redirects are followed here, never by the service.
  DWORD disable = WINHTTP_DISABLE_REDIRECTS | (cookiesOff ? WINHTTP_DISABLE_COOKIES : 0);
  ::WinHttpSetOption(handle, WINHTTP_OPTION_DISABLE_FEATURE, &disable, sizeof disable);
  DWORD_PTR context = reinterpret_cast<DWORD_PTR>(watch);
  ::WinHttpSetOption(handle, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context);
  ::WinHttpSetStatusCallback(handle, statusCallback,
                             WINHTTP_CALLBACK_FLAG_CONNECT_TO_SERVER | WINHTTP_CALLBACK_FLAG_SEND_REQUEST |
                                 WINHTTP_CALLBACK_FLAG_RECEIVE_RESPONSE,
                             0);
  if (firstHop) return true;
  for (const Option& option : options) {
    DWORD value = option.value;
    if (option.option != kWinHttpOptionDisableFeature)
      ::WinHttpSetOption(handle, option.option, &value, sizeof value);
  }
  const bool sameHost = windows::originOf(url) == origin;
  for (const Credentials& given : credentials) {
    if (given.target == kWinHttpAuthTargetServer && !sameHost) continue;
    ::WinHttpSetCredentials(handle, given.target, given.scheme, given.user.c_str(), given.password.c_str(),
                            nullptr);
  }
  std::wstring block = headerBlock;
  if (!sameHost) block = wideFrom936(windows::withoutCredentialLines(text936FromWide(headerBlock)));
  if (!block.empty() &&
      !::WinHttpAddRequestHeaders(handle, block.c_str(), static_cast<DWORD>(block.size()),
                                  WINHTTP_ADDREQ_FLAG_ADD))
    return false;
  currentUrl = url;
  return true;
}

Clock::time_point WinHttpRequest::Impl::deadline(long ms, bool& total) const {
  const Clock::time_point phase = windows::deadlineAfter(Clock::now(), ms);
  const Clock::time_point whole = windows::deadlineAfter(start, limits.totalMs);
  total = whole <= phase;
  return std::min(phase, whole);
}

void WinHttpRequest::Impl::fail(TransferFailure failure) {
  if (failure != TransferFailure::none)
    noteTransferFailure(windows::failureWithinWhole(failure, start, limits.totalMs), currentUrl);
}

bool WinHttpRequest::Impl::sendHop() {
  HINTERNET handle = request.get();
  Bytes data = sendBody ? body : Bytes();
  bool total = false;
  // Name lookup, connection and TLS handshake (a body takes its own time);
  // once the request went out, the status callback moves the deadline to
  // the headers'.
  watch->sent = false;
  watch->connected = false;
  watch->answerBytes = -1;
  watch->headerMs = limits.headerMs;
  watch->total = windows::deadlineAfter(start, limits.totalMs);
  const Clock::time_point until =
      deadline(limits.connectMs > 0 && !data.empty() && limits.stallMs > 0 ? limits.connectMs + limits.stallMs
                                                                          : limits.connectMs,
               total);
  auto payload = std::make_shared<Bytes>(std::move(data));
  const bool sent = calls->run(
      [handle, payload] {
        const DWORD length = static_cast<DWORD>(payload->size());
        void* bytes = payload->empty() ? WINHTTP_NO_REQUEST_DATA : payload->data();
        return ::WinHttpSendRequest(handle, WINHTTP_NO_ADDITIONAL_HEADERS, 0, bytes, length, length, 0) !=
               FALSE;
      },
      until);
  if (sent) return true;
  if (calls->gaveUp()) {
    // A request that went out waited for its response: that wait failed,
    // not the sending.
    if (watch->sent) return true;
    fail(Clock::now() >= watch->total ? TransferFailure::timedOut : TransferFailure::connectTimeout);
  } else {
    fail(failureOfCall(::GetLastError(), watch->sent, *watch));
  }
  return false;
}

bool WinHttpRequest::Impl::resendHop() {
  resent = true;
  clearTransferFailure();  // the first try's failure is no longer the request's
  closeHop();
  if (!openHop(currentUrl, false)) {
    fail(TransferFailure::notSent);
    return false;
  }
  return sendHop();
}

void WinHttpRequest::Impl::closeHop() {
  if (!request) return;
  const long long length = answered && !atEnd && verb != "HEAD"
                               ? numberHeader(request.get(), WINHTTP_QUERY_CONTENT_LENGTH)
                               : -1;
  if (length < 0 || static_cast<unsigned long long>(length) < bodyBytes + windows::kLongRemainderBytes) {
    request.reset();
    return;
  }
  // A body not read to its end: WinHttp may read the rest before it
  // closes. The watch goes with the callback, before this returns.
  ::WinHttpSetStatusCallback(request.get(), nullptr, 0, 0);
  abandonRequest();
}

void WinHttpRequest::Impl::abandonRequest() {
  if (!request) return;
  HINTERNET handle = request.release();
  windows::closeInBackground(
      [handle, parents = std::vector<SharedHandle>{hopConnection, firstConnection, session}]() mutable {
        ::WinHttpCloseHandle(handle);
        for (SharedHandle& parent : parents) parent.reset();
      });
}

bool WinHttpRequest::setCredentials(std::uint32_t target, std::uint32_t scheme,
                                    const std::string& userName, const std::string& password) {
  const std::wstring user = wideFrom936(userName);
  const std::wstring secret = wideFrom936(password);
  if (!::WinHttpSetCredentials(impl_->request.get(), target, scheme, user.c_str(), secret.c_str(), nullptr))
    return false;
  impl_->credentials.push_back({target, scheme, user, secret});
  return true;
}

bool WinHttpRequest::setOption(std::uint32_t option, std::uint32_t value) {
  if (option == kWinHttpOptionDisableFeature) {
    if ((value & ~(kWinHttpDisableCookies | kWinHttpDisableRedirects)) != 0) return false;
    if (value & kWinHttpDisableRedirects) impl_->followRedirects = false;
    if (value & kWinHttpDisableCookies) impl_->cookiesOff = true;
    DWORD disable = WINHTTP_DISABLE_REDIRECTS | (impl_->cookiesOff ? WINHTTP_DISABLE_COOKIES : 0);
    return ::WinHttpSetOption(impl_->request.get(), option, &disable, sizeof disable) != FALSE;
  }
  DWORD data = value;
  if (!::WinHttpSetOption(impl_->request.get(), option, &data, sizeof data)) return false;
  impl_->options.push_back({option, value});
  return true;
}

bool WinHttpRequest::addRequestHeaders(const std::string& block, std::uint32_t modifiers) {
  const std::wstring wide = wideFrom936(block);
  if (wide.size() > ULONG_MAX) return false;
  if (!::WinHttpAddRequestHeaders(impl_->request.get(), wide.c_str(), static_cast<DWORD>(wide.size()),
                                  modifiers))
    return false;
  if (!impl_->headerBlock.empty() && impl_->headerBlock.size() >= 2 &&
      impl_->headerBlock.compare(impl_->headerBlock.size() - 2, 2, L"\r\n") != 0)
    impl_->headerBlock += L"\r\n";
  impl_->headerBlock += wide;
  return true;
}

bool WinHttpRequest::sendRequest(const Bytes& body) {
  if (body.size() > ULONG_MAX) return false;
  Impl& impl = *impl_;
  const WinHttpSession::Impl& session = *impl.connection->session;
  auto positive = [](int ms) { return ms > 0 ? static_cast<long>(ms) : 0L; };
  const long connectMs = positive(session.resolveMs) && positive(session.connectMs)
                             ? positive(session.resolveMs) + positive(session.connectMs)
                             : 0;
  const long stallMs = positive(session.sendMs) && positive(session.receiveMs)
                           ? std::max(positive(session.sendMs), positive(session.receiveMs))
                           : 0;
  impl.limits = windows::exchangeLimits(connectMs, stallMs, kMaxPageBodyBytes);
  impl.start = Clock::now();
  impl.body = body;
  // A call given up ends when its handle closes, on Windows at once; the
  // handle is then no longer the request's.
  impl.calls.emplace([&impl] { impl.abandonRequest(); });
  // Once the request went out, the call waits for the response headers
  // under their own deadline, not the rest of the connection's.
  impl.watch->moveDeadline = impl.calls->deadlineMover();
  if (impl.sendHop()) return true;
  return !impl.calls->gaveUp() &&
         windows::mayResend(impl.verb, lastTransferFailure(), impl.resent, impl.watch->connected) &&
         impl.resendHop();
}

bool WinHttpRequest::receiveResponse() {
  Impl& impl = *impl_;
  if (impl.calls && impl.calls->gaveUp() && impl.watch->sent) {
    impl.fail(TransferFailure::timedOut);
    return false;
  }
  if (!impl.calls || !impl.request) return false;
  for (int redirects = 0;; ++redirects) {
    HINTERNET handle = impl.request.get();
    bool total = false;
    const Clock::time_point until = impl.deadline(impl.limits.headerMs, total);
    if (!impl.calls->run([handle] { return ::WinHttpReceiveResponse(handle, nullptr) != FALSE; }, until)) {
      if (impl.calls->gaveUp()) {
        impl.fail(TransferFailure::timedOut);
        return false;
      }
      const TransferFailure failure = failureOfCall(::GetLastError(), true, *impl.watch);
      impl.fail(failure);
      // No byte of an answer: most likely a kept-alive connection that the
      // server had closed. The request goes once more, on a new handle.
      if (!windows::mayResend(impl.verb, failure, impl.resent, impl.watch->connected)) return false;
      if (!impl.resendHop()) return false;
      --redirects;  // the same hop again
      continue;
    }
    const long long status = numberHeader(handle, WINHTTP_QUERY_STATUS_CODE);
    const std::string location = textHeader(handle, WINHTTP_QUERY_LOCATION);
    const bool blank = location.find_first_not_of(" \t") == std::string::npos;
    if (!impl.followRedirects || !windows::isFollowedRedirect(static_cast<long>(status)) || blank) break;
    if (redirects >= windows::kMaxRedirects) {
      impl.fail(TransferFailure::tooManyRedirects);
      return false;
    }
    const std::string next = windows::resolveLocation(impl.currentUrl, location);
    if (next.empty()) {
      impl.fail(TransferFailure::badResponse);
      return false;
    }
    // After a 301, 302 or 303 a body is not sent again and a POST becomes
    // a GET; after a 307 or 308 the request goes again as it was.
    if ((status == 301 || status == 302 || status == 303) && !impl.body.empty()) {
      impl.sendBody = false;
      if (impl.verb == "POST") impl.verb = "GET";
    }
    impl.answered = true;  // a redirect's body is unread
    impl.closeHop();
    impl.answered = false;
    if (!impl.openHop(next, false)) {
      impl.fail(TransferFailure::notSent);
      return false;
    }
    if (!impl.sendHop()) return false;
  }
  impl.answered = true;
  impl.bounds.emplace(impl.limits);
  const bool head = impl.verb == "HEAD";
  impl.declaredLength = head ? -1 : numberHeader(impl.request.get(), WINHTTP_QUERY_CONTENT_LENGTH);
  // A body announced over the limit is not taken at all.
  if (impl.declaredLength > static_cast<long long>(impl.limits.bodyBytes)) {
    impl.brokeOff = true;
    impl.fail(TransferFailure::tooLarge);
  }
  return true;
}

bool WinHttpRequest::Impl::wholeBody() const {
  if (verb == "HEAD") return true;
  const long long status = numberHeader(request.get(), WINHTTP_QUERY_STATUS_CODE);
  if (status == 204 || status == 304 || (status >= 100 && status < 200)) return true;
  return declaredLength < 0 || bodyBytes >= static_cast<std::uint64_t>(declaredLength);
}

bool WinHttpRequest::Impl::readPiece() {
  if (brokeOff || !answered || !request) return false;
  if (atEnd) return true;
  // A body of declared length ends there, whatever more the server sends.
  if (verb != "HEAD" && windows::reachedDeclaredLength(declaredLength, bodyBytes)) {
    atEnd = true;
    return true;
  }
  // The service is asked what is at hand and then read in pieces of a
  // fixed size, whatever it says: Wine's WinHttp has been seen to report
  // 4 294 967 295 bytes at hand for a body that broke off.
  struct Piece {
    Bytes bytes = Bytes(windows::kReadChunkBytes);
    DWORD got = 0;
    DWORD available = 0;
  };
  auto piece = std::make_shared<Piece>();
  HINTERNET handle = request.get();
  bool total = false;
  const Clock::time_point until = deadline(limits.stallMs, total);
  const bool ok = calls->run(
      [handle, piece, declared = declaredLength, read = bodyBytes] {
        if (!::WinHttpQueryDataAvailable(handle, &piece->available)) return false;
        if (piece->available == 0 || windows::isImpossibleCount(piece->available)) return true;
        const DWORD ask = windows::readSize(piece->available, declared, read);
        return ::WinHttpReadData(handle, piece->bytes.data(), ask, &piece->got) != FALSE;
      },
      until);
  if (!ok) {
    brokeOff = true;
    if (calls->gaveUp()) {
      fail(TransferFailure::timedOut);
    } else {
      // The service's own receive time-out, or the body breaking off
      // (Wine's WinHttp fails here on a reset).
      fail(::GetLastError() == ERROR_WINHTTP_TIMEOUT ? TransferFailure::timedOut : TransferFailure::cutShort);
    }
    return false;
  }
  const bool impossible =
      windows::isImpossibleCount(piece->available) || (piece->available > 0 && piece->got == 0);
  if (impossible) {
    brokeOff = true;
    fail(TransferFailure::cutShort);
    return false;
  }
  if (piece->available == 0) {
    if (!wholeBody()) {
      brokeOff = true;
      fail(TransferFailure::cutShort);
      return false;
    }
    atEnd = true;
    return true;
  }
  bodyBytes += piece->got;
  bool tooLarge = false;
  if (!bounds->accept(piece->got, tooLarge)) {
    brokeOff = true;
    fail(tooLarge ? TransferFailure::tooLarge : TransferFailure::timedOut);
    return false;
  }
  if (pendingOffset == pending.size()) {
    pending.clear();
    pendingOffset = 0;
  }
  pending.insert(pending.end(), piece->bytes.begin(), piece->bytes.begin() + piece->got);
  return true;
}

bool WinHttpRequest::queryDataAvailable(std::size_t& available) {
  available = 0;
  Impl& impl = *impl_;
  if (!impl.answered) return false;
  if (impl.pendingOffset == impl.pending.size() && !impl.brokeOff) impl.readPiece();
  available = impl.pending.size() - impl.pendingOffset;
  // A body given up shows one more read, the one that fails.
  if (available == 0 && impl.brokeOff) available = 1;
  return true;
}

bool WinHttpRequest::readData(std::uint8_t* buffer, std::size_t size, std::size_t& read) {
  read = 0;
  Impl& impl = *impl_;
  if (!impl.answered) return false;
  if (impl.pendingOffset == impl.pending.size() && !impl.readPiece()) return false;
  const std::size_t n = std::min(size, impl.pending.size() - impl.pendingOffset);
  if (n > 0) std::memcpy(buffer, impl.pending.data() + impl.pendingOffset, n);
  impl.pendingOffset += n;
  read = n;
  return true;
}

bool WinHttpRequest::readAllData(Bytes& body) {
  Impl& impl = *impl_;
  if (!impl.answered) return false;
  for (;;) {
    if (impl.pendingOffset < impl.pending.size()) {
      body.insert(body.end(), impl.pending.begin() + static_cast<std::ptrdiff_t>(impl.pendingOffset),
                  impl.pending.end());
      impl.pending.clear();
      impl.pendingOffset = 0;
    }
    if (impl.atEnd) return true;
    if (!impl.readPiece()) return false;
  }
}

bool WinHttpRequest::queryHeaders(std::uint32_t infoLevel, char* buffer, std::size_t& bufferLength) {
  if (!impl_->request || !impl_->answered) return false;
  DWORD bytes = 0;
  ::WinHttpQueryHeaders(impl_->request.get(), infoLevel, WINHTTP_HEADER_NAME_BY_INDEX,
                        WINHTTP_NO_OUTPUT_BUFFER, &bytes, WINHTTP_NO_HEADER_INDEX);
  if (bytes == 0) return false;
  std::wstring wide(bytes / sizeof(wchar_t) + 1, L'\0');
  if (!::WinHttpQueryHeaders(impl_->request.get(), infoLevel, WINHTTP_HEADER_NAME_BY_INDEX,
                             wide.data(), &bytes, WINHTTP_NO_HEADER_INDEX))
    return false;
  wide.resize(bytes / sizeof(wchar_t));
  return copyRawHeaderText(text936FromWide(wide), buffer, bufferLength);
}

bool WinHttpRequest::queryUrl(std::string& url) {
  if (!impl_->request || !impl_->answered) return false;
  DWORD bytes = 0;
  ::WinHttpQueryOption(impl_->request.get(), WINHTTP_OPTION_URL, nullptr, &bytes);
  // Wine's service has no URL option; the hops are ours, so their address
  // is known here too.
  if (bytes == 0) {
    if (impl_->currentUrl.empty()) return false;
    url = impl_->currentUrl;
    // As the service writes it: no port where it is the scheme's own.
    const bool secure = url.rfind("https://", 0) == 0;
    const std::size_t hostStart = secure ? 8 : 7;
    const std::size_t pathStart = std::min(url.find('/', hostStart), url.size());
    const std::string defaultPort = secure ? ":443" : ":80";
    if (pathStart >= hostStart + defaultPort.size() &&
        url.compare(pathStart - defaultPort.size(), defaultPort.size(), defaultPort) == 0)
      url.erase(pathStart - defaultPort.size(), defaultPort.size());
    return true;
  }
  std::wstring wide(bytes / sizeof(wchar_t) + 1, L'\0');
  if (!::WinHttpQueryOption(impl_->request.get(), WINHTTP_OPTION_URL, wide.data(), &bytes)) return false;
  wide.resize(bytes / sizeof(wchar_t));
  while (!wide.empty() && wide.back() == L'\0') wide.pop_back();
  url = text936FromWide(wide);
  return true;
}

}  // namespace varnelo::platform
