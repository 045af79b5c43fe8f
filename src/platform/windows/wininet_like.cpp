// The picture request's objects over the real WinINet: each owns one
// handle (root, connection, request) and closes it when destroyed. Texts go
// in from code page 936 as UTF-16 and come back to 936. Cookies are
// WinINet's own, process-wide, unless a request asks for none.
//
// WinINet's own time-outs stay set on every handle, but the program bounds
// each exchange itself: every blocking call runs under a deadline (the
// connection until the request went out, then the response headers, every
// silence of the body, the whole exchange) and is given up when it passes.
// Redirects are followed here, hop by hop, with the same limit as the page
// request's; the caller's Cookie and Authorization lines go only to the
// host they were given for, and a redirect's body is never read. An answer
// without a status line (WinINet takes it for an HTTP/0.9 body) is no
// response.
#include "platform/wininet_like.h"

#include <windows.h>
#include <wininet.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "platform/request_target.h"
#include "platform/windows/internet_common.h"

namespace varnelo::platform {

namespace {

using windows::Clock;
using windows::text936FromWide;
using windows::wideFrom936;

struct HandleCloser {
  void operator()(void* handle) const { ::InternetCloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// A root or connection handle, held by its own object and by every handle
// opened under it: closed by the last holder, so never before a request
// opened under it. Wine's WinINet closes the children of a handle with it,
// freeing their handle values for the next handle opened anywhere in the
// process, so a child closed later could close a stranger.
using SharedHandle = std::shared_ptr<void>;

SharedHandle sharedHandle(HINTERNET handle) {
  return handle ? SharedHandle(handle, HandleCloser()) : SharedHandle();
}

const wchar_t* orNull(const std::wstring& text) { return text.empty() ? nullptr : text.c_str(); }

bool setNumberOption(HINTERNET handle, DWORD option, DWORD value) {
  return ::InternetSetOptionW(handle, option, &value, sizeof value) != FALSE;
}

// The limits of a picture exchange, as tests may shorten them.
windows::ExchangeLimits pictureLimits() {
  return windows::exchangeLimits(kWinInetConnectTimeoutMs, kWinInetStallTimeoutMs, kMaxResponseBodyBytes);
}

// WinINet's own connect, send and receive time-outs: a little longer than
// the program's deadlines, which come first.
void setTimeouts(HINTERNET handle) {
  const windows::ExchangeLimits limits = pictureLimits();
  const DWORD connectMs = static_cast<DWORD>(windows::serviceTimeoutMs(limits.connectMs));
  const DWORD waitMs = static_cast<DWORD>(windows::serviceTimeoutMs(std::max(limits.stallMs, limits.headerMs)));
  setNumberOption(handle, INTERNET_OPTION_CONNECT_TIMEOUT, connectMs);
  setNumberOption(handle, INTERNET_OPTION_SEND_TIMEOUT, waitMs);
  setNumberOption(handle, INTERNET_OPTION_RECEIVE_TIMEOUT, waitMs);
}

// True when the process's ANSI code page is 936, the one the wide entry
// points take request texts through as they stand.
bool ansiIs936() { return ::GetACP() == 936; }

// The path with every byte that may not stand in a request line as it is
// (space, control bytes, 0x7F) written %XX. The wide entry point takes the
// path through the process's ANSI code page: on a Chinese system that gives
// the bytes of code page 936 as they stand, as the service sends them; on
// any other it would make each of their characters a "?", so there the
// bytes of 0x80 and above are written %XX too, which names the same file on
// the server.
std::string escapedPath(const std::string& path) {
  return escapeRequestTarget(path, ansiIs936() ? TargetEscaping::lineBreakers
                                               : TargetEscaping::lineBreakersAndHighBytes);
}

// The header block with the bytes of 0x80 and above of its Referer line
// written %XX where the ANSI code page is not 936 (which would make each
// of their characters a "?"), so that the line names the same address as
// the request line on every system.
std::string withPortableReferer(const std::string& block) {
  if (ansiIs936()) return block;
  std::string result;
  std::size_t start = 0;
  while (start < block.size()) {
    std::size_t end = block.find("\r\n", start);
    end = end == std::string::npos ? block.size() : end + 2;
    const std::string line = block.substr(start, end - start);
    const bool referer = line.size() >= 8 && std::equal(line.begin(), line.begin() + 8, "referer:",
                                                        [](char a, char b) {
                                                          return (a | 0x20) == b || a == b;
                                                        });
    if (!referer) {
      result += line;
    } else {
      static const char kHex[] = "0123456789ABCDEF";
      for (unsigned char c : line) {
        if (c >= 0x80) {
          result += '%';
          result += kHex[c >> 4];
          result += kHex[c & 15];
        } else {
          result += static_cast<char>(c);
        }
      }
    }
    start = end;
  }
  return result;
}

// A header of the response as text; empty when there is none.
std::string textInfo(HINTERNET request, DWORD infoLevel) {
  DWORD bytes = 0;
  ::HttpQueryInfoW(request, infoLevel, nullptr, &bytes, nullptr);
  if (bytes == 0) return std::string();
  std::wstring wide(bytes / sizeof(wchar_t) + 1, L'\0');
  if (!::HttpQueryInfoW(request, infoLevel, wide.data(), &bytes, nullptr)) return std::string();
  wide.resize(bytes / sizeof(wchar_t));
  return text936FromWide(wide);
}

// A number the response's headers give (status code, content length);
// -1 when there is none. Read as text: Wine's WinINet answers no 64-bit
// number query.
long long numberInfo(HINTERNET request, DWORD infoLevel) {
  return windows::decimalHeaderValue(textInfo(request, infoLevel));
}

// True when the raw headers begin with a real status line. For an answer
// without one WinINet makes up "HTTP/1.0 200 OK" and no header line at all
// (and takes what came as the body); a real answer with a picture carries
// at least one header line.
bool hasStatusLine(const std::string& rawHeaders) {
  if (rawHeaders.rfind("HTTP/", 0) != 0) return false;
  return rawHeaders != "HTTP/1.0 200 OK\r\n\r\n" && rawHeaders != "HTTP/1.0 200 OK\r\n";
}

void CALLBACK statusCallback(HINTERNET, DWORD_PTR context, DWORD status, LPVOID, DWORD) {
  auto* watch = reinterpret_cast<windows::PhaseWatch*>(context);
  if (!watch) return;
  if (status == INTERNET_STATUS_CONNECTED_TO_SERVER) watch->connected = true;
  if (status == INTERNET_STATUS_REQUEST_SENT) watch->requestSent();
}

}  // namespace

struct WinInetRoot::Impl {
  SharedHandle root;
};

struct WinInetConnection::Impl {
  SharedHandle connection;
  SharedHandle root;
  std::string host;
  int port = 0;
};

struct WinInetRequest::Impl {
  ~Impl();
  // Opens the request handle of a hop; the first one on the caller's
  // connection, later ones to `url`. False when WinINet refuses.
  bool openHop(const std::string& url, bool firstHop);
  // Sends the hop's request and waits for its response headers under the
  // deadlines; false (failure noted) when none came.
  bool sendHop(const std::string& headers, const Bytes& body);
  Clock::time_point deadline(long ms, bool& total) const;
  // False when the body ended before the length its headers announce.
  // WinINet reports such an end as a normal one (a read of 0 bytes).
  bool wholeBody() const;
  // The next piece of the body into `pending`; as readFile.
  bool readPiece();
  // Closes the hop's request handle; one with much of a body of known
  // length left unread in the background.
  void closeRequest();
  // Hands the hop's request handle, with the handles it was opened under,
  // to a helper thread that closes the request and then its parents; the
  // exchange no longer has a request. The caller does not wait: WinINet
  // may read the rest of a body there, or end a call under way late.
  void abandonRequest();

  const WinInetConnection::Impl* connection = nullptr;
  std::string verb;
  std::string path;
  std::string version;
  std::uint32_t flags = 0;
  std::optional<std::uint32_t> securityFlags;

  SharedHandle root;
  SharedHandle firstConnection;  // the caller's connection
  SharedHandle hopConnection;    // a later hop's own connection
  Handle request;
  std::string origin;
  std::string currentUrl;
  windows::ExchangeLimits limits;
  Clock::time_point start;
  std::optional<windows::BoundedCalls> calls;
  windows::PhaseWatch* watch = nullptr;
  bool answered = false;
  bool resent = false;  // a request that got no answer was sent once more
  bool brokeOff = false;
  bool atEnd = false;
  std::optional<windows::BodyBounds> bounds;
  std::uint64_t bodyBytes = 0;
  long long declaredLength = -1;
  Bytes pending;
  std::size_t pendingOffset = 0;
};

void WinInetRequest::Impl::closeRequest() {
  if (!request) return;
  const long long length = answered && !atEnd && verb != "HEAD"
                               ? numberInfo(request.get(), HTTP_QUERY_CONTENT_LENGTH)
                               : -1;
  if (length < 0 || static_cast<unsigned long long>(length) < bodyBytes + windows::kLongRemainderBytes) {
    request.reset();
    return;
  }
  // A body not read to its end: WinINet may read the rest before it
  // closes. The watch goes with the callback, before this returns.
  ::InternetSetStatusCallbackW(request.get(), nullptr);
  abandonRequest();
}

void WinInetRequest::Impl::abandonRequest() {
  if (!request) return;
  HINTERNET handle = request.release();
  windows::closeInBackground(
      [handle, parents = std::vector<SharedHandle>{hopConnection, firstConnection, root}]() mutable {
        ::InternetCloseHandle(handle);
        for (SharedHandle& parent : parents) parent.reset();
      });
}

WinInetRequest::Impl::~Impl() {
  closeRequest();
  hopConnection.reset();
  // A request handle given up may still call back whenever WinINet is done
  // with it: its watch then stays.
  if (!(calls && calls->gaveUp())) delete watch;
}

bool WinInetRequest::Impl::wholeBody() const {
  if (verb == "HEAD") return true;
  const long long status = numberInfo(request.get(), HTTP_QUERY_STATUS_CODE);
  if (status == 204 || status == 304 || (status >= 100 && status < 200)) return true;
  return declaredLength < 0 || bodyBytes >= static_cast<std::uint64_t>(declaredLength);
}

WinInetRoot::WinInetRoot() : impl_(std::make_unique<Impl>()) {}
WinInetRoot::~WinInetRoot() = default;
WinInetConnection::WinInetConnection() : impl_(std::make_unique<Impl>()) {}
WinInetConnection::~WinInetConnection() = default;
WinInetRequest::WinInetRequest() : impl_(std::make_unique<Impl>()) {}
WinInetRequest::~WinInetRequest() = default;

std::unique_ptr<WinInetRoot> WinInetRoot::open(const std::string& agent, int accessType,
                                               const std::string& proxy,
                                               const std::string& proxyBypass, std::uint32_t flags) {
  const std::wstring wideAgent = wideFrom936(agent);
  const std::wstring wideProxy = wideFrom936(proxy);
  const std::wstring bypass = wideFrom936(proxyBypass);
  // A proxy access type takes the bypass list as given, the empty text too.
  const wchar_t* bypassArgument =
      accessType == kInternetOpenTypeProxy ? bypass.c_str() : orNull(bypass);
  HINTERNET handle = ::InternetOpenW(orNull(wideAgent), static_cast<DWORD>(accessType),
                                     orNull(wideProxy), bypassArgument, flags);
  if (!handle) return nullptr;
  setTimeouts(handle);
  auto root = std::make_unique<WinInetRoot>();
  root->impl_->root = sharedHandle(handle);
  return root;
}

std::unique_ptr<WinInetConnection> WinInetConnection::connect(const WinInetRoot& root,
                                                              const std::string& host, int port,
                                                              int service) {
  if (port < 0 || port > 65535) return nullptr;
  // An IPv6 literal goes to the service without its brackets.
  const bool literal = host.size() > 2 && host.front() == '[' && host.back() == ']';
  const std::wstring wideHost = wideFrom936(literal ? host.substr(1, host.size() - 2) : host);
  HINTERNET handle =
      ::InternetConnectW(root.impl_->root.get(), wideHost.c_str(), static_cast<INTERNET_PORT>(port),
                         nullptr, nullptr, static_cast<DWORD>(service), 0, 0);
  if (!handle) return nullptr;
  auto connection = std::make_unique<WinInetConnection>();
  connection->impl_->connection = sharedHandle(handle);
  connection->impl_->root = root.impl_->root;
  connection->impl_->host = host;
  connection->impl_->port = port;
  return connection;
}

std::unique_ptr<WinInetRequest> WinInetRequest::open(const WinInetConnection& connection,
                                                     const std::string& verb, const std::string& path,
                                                     const std::string& version, std::uint32_t flags) {
  auto request = std::make_unique<WinInetRequest>();
  Impl& impl = *request->impl_;
  impl.connection = connection.impl_.get();
  impl.root = connection.impl_->root;
  impl.firstConnection = connection.impl_->connection;
  impl.verb = verb;
  impl.path = path;
  impl.version = version;
  impl.flags = flags;
  impl.watch = new windows::PhaseWatch;
  const bool secure = (flags & kInternetFlagSecure) != 0;
  const int port = connection.impl_->port ? connection.impl_->port : (secure ? 443 : 80);
  impl.currentUrl = std::string(secure ? "https://" : "http://") + connection.impl_->host + ":" +
                    std::to_string(port) + (path.empty() ? std::string("/") : path);
  impl.origin = windows::originOf(impl.currentUrl);
  if (!impl.openHop(impl.currentUrl, true)) return nullptr;
  return request;
}

bool WinInetRequest::Impl::openHop(const std::string& url, bool firstHop) {
  HINTERNET connectionHandle = connection->connection.get();
  std::string hopPath = path;
  DWORD hopFlags = flags;
  if (!firstHop) {
    const std::size_t schemeEnd = url.find("://");
    const std::size_t authorityEnd = url.find_first_of("/?", schemeEnd + 3);
    const bool secure = url.compare(0, 5, "https") == 0 || url.compare(0, 5, "HTTPS") == 0;
    std::string authority = url.substr(schemeEnd + 3, authorityEnd == std::string::npos
                                                         ? std::string::npos
                                                         : authorityEnd - schemeEnd - 3);
    const std::size_t at = authority.rfind('@');
    if (at != std::string::npos) authority.erase(0, at + 1);
    std::string host = authority;
    int port = secure ? 443 : 80;
    const std::size_t close = authority.rfind(']');
    const std::size_t colon = authority.rfind(':');
    if (colon != std::string::npos && (close == std::string::npos || colon > close)) {
      host = authority.substr(0, colon);
      const std::string digits = authority.substr(colon + 1);
      if (!digits.empty()) {
        if (digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) return false;
        port = std::stoi(digits);
      }
    }
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (host.empty() || port < 1 || port > 65535) return false;
    hopPath = authorityEnd == std::string::npos ? std::string("/") : url.substr(authorityEnd);
    if (hopPath[0] == '?') hopPath = "/" + hopPath;
    hopFlags = (flags & ~static_cast<DWORD>(INTERNET_FLAG_SECURE | INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTPS)) |
               (secure ? INTERNET_FLAG_SECURE : INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTPS);
    const std::wstring wideHost = wideFrom936(host);
    hopConnection = sharedHandle(::InternetConnectW(root.get(), wideHost.c_str(), static_cast<INTERNET_PORT>(port),
                                                    nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0));
    if (!hopConnection) return false;
    connectionHandle = hopConnection.get();
  }
  // Redirects are followed here, never by WinINet.
  hopFlags |= INTERNET_FLAG_NO_AUTO_REDIRECT;
  const std::wstring wideVerb = wideFrom936(verb);
  const std::wstring widePath = wideFrom936(escapedPath(hopPath));
  const std::wstring wideVersion = wideFrom936(version);
  request.reset(::HttpOpenRequestW(connectionHandle, orNull(wideVerb), orNull(widePath), orNull(wideVersion),
                                   nullptr, nullptr, hopFlags, reinterpret_cast<DWORD_PTR>(watch)));
  if (!request) return false;
  // Wine's WinINet takes the time-outs from the request handle, not from
  // the root it was opened under; Windows from either.
  setTimeouts(request.get());
  ::InternetSetStatusCallbackW(request.get(), statusCallback);
  if (securityFlags) setNumberOption(request.get(), INTERNET_OPTION_SECURITY_FLAGS, *securityFlags);
  currentUrl = url;
  return true;
}

Clock::time_point WinInetRequest::Impl::deadline(long ms, bool& total) const {
  const Clock::time_point phase = windows::deadlineAfter(Clock::now(), ms);
  const Clock::time_point whole = windows::deadlineAfter(start, limits.totalMs);
  total = whole <= phase;
  return std::min(phase, whole);
}

bool WinInetRequest::Impl::sendHop(const std::string& headers, const Bytes& body) {
  const bool sameHost = windows::originOf(currentUrl) == origin;
  auto wide = std::make_shared<std::wstring>(
      wideFrom936(sameHost ? headers : windows::withoutCredentialLines(headers)));
  auto payload = std::make_shared<Bytes>(body);
  HINTERNET handle = request.get();
  bool total = false;
  // Until the request went out, the connection's deadline (name lookup,
  // TCP and TLS handshake); the status callback then moves it to the
  // headers'.
  watch->sent = false;
  watch->connected = false;
  watch->headerMs = limits.headerMs;
  watch->total = windows::deadlineAfter(start, limits.totalMs);
  const long firstMs =
      limits.connectMs > 0 && !payload->empty() && limits.stallMs > 0 ? limits.connectMs + limits.stallMs
                                                                      : limits.connectMs;
  const Clock::time_point until = deadline(firstMs, total);
  const bool answeredHop = calls->run(
      [handle, wide, payload] {
        void* data = payload->empty() ? nullptr : payload->data();
        return ::HttpSendRequestW(handle, orNull(*wide), static_cast<DWORD>(wide->size()), data,
                                  static_cast<DWORD>(payload->size())) != FALSE;
      },
      until);
  if (!answeredHop) {
    if (calls->gaveUp()) {
      const bool pastTotal = Clock::now() >= watch->total;
      noteTransferFailure(windows::failureWithinWhole(watch->sent || pastTotal ? TransferFailure::timedOut
                                                                               : TransferFailure::connectTimeout,
                                                     start, limits.totalMs),
                          currentUrl);
    } else {
      const DWORD error = ::GetLastError();
      const TransferFailure failure = windows::failureOfError(error, watch->sent);
      if (failure != TransferFailure::none)
        noteTransferFailure(windows::failureWithinWhole(failure, start, limits.totalMs), currentUrl);
    }
    return false;
  }
  if (!hasStatusLine(textInfo(handle, HTTP_QUERY_RAW_HEADERS_CRLF))) {
    // Nothing at all is no response; something else is not HTTP.
    auto available = std::make_shared<DWORD>(0);
    const bool asked = calls->run(
        [handle, available] { return ::InternetQueryDataAvailable(handle, available.get(), 0, 0) != FALSE; },
        deadline(limits.stallMs, total));
    noteTransferFailure(asked && *available == 0 ? TransferFailure::noResponse : TransferFailure::badResponse,
                        currentUrl);
    return false;
  }
  return true;
}

bool WinInetRequest::setOption(std::uint32_t option, std::uint32_t value) {
  if (!setNumberOption(impl_->request.get(), option, value)) return false;
  if (option == kInternetOptionSecurityFlags) impl_->securityFlags = value;
  return true;
}

bool WinInetRequest::setTextOption(std::uint32_t option, const std::string& value) {
  if (option != kInternetOptionProxyUsername && option != kInternetOptionProxyPassword) return false;
  if (!impl_->request) return false;
  const std::wstring wide = wideFrom936(value);
  return ::InternetSetOptionW(impl_->request.get(), option, const_cast<wchar_t*>(wide.c_str()),
                              static_cast<DWORD>(wide.size())) != FALSE;
}

bool WinInetRequest::sendRequest(const std::string& headers, const Bytes& body) {
  Impl& impl = *impl_;
  if (headers.size() > ULONG_MAX / 2 || body.size() > ULONG_MAX || !impl.request) return false;
  impl.limits = pictureLimits();
  impl.start = Clock::now();
  // A call given up ends when its handle closes, on Windows at once.
  impl.calls.emplace([&impl] { impl.abandonRequest(); });
  impl.watch->moveDeadline = impl.calls->deadlineMover();
  const std::string block = withPortableReferer(headers);
  const bool follow = (impl.flags & kInternetFlagNoAutoRedirect) == 0;
  std::string verb = impl.verb;
  Bytes payload = body;
  for (int redirects = 0;; ++redirects) {
    if (!impl.sendHop(block, payload)) {
      // No byte of an answer: most likely a kept-alive connection that the
      // server had closed. The request goes once more, on a new handle.
      if (impl.calls->gaveUp() ||
          !windows::mayResend(impl.verb, lastTransferFailure(), impl.resent, impl.watch->connected))
        return false;
      impl.resent = true;
      clearTransferFailure();  // the first try's failure is no longer the request's
      impl.closeRequest();
      if (!impl.openHop(impl.currentUrl, false)) {
        noteTransferFailure(TransferFailure::notSent, impl.currentUrl);
        return false;
      }
      if (!impl.sendHop(block, payload)) return false;
    }
    HINTERNET handle = impl.request.get();
    const long long status = numberInfo(handle, HTTP_QUERY_STATUS_CODE);
    const std::string location = textInfo(handle, HTTP_QUERY_LOCATION);
    const bool blank = location.find_first_not_of(" \t") == std::string::npos;
    if (!follow || !windows::isFollowedRedirect(static_cast<long>(status)) || blank) break;
    if (redirects >= windows::kMaxRedirects) {
      noteTransferFailure(TransferFailure::tooManyRedirects, impl.currentUrl);
      return false;
    }
    const std::string next = windows::resolveLocation(impl.currentUrl, location);
    if (next.empty()) {
      noteTransferFailure(TransferFailure::badResponse, impl.currentUrl);
      return false;
    }
    if ((status == 301 || status == 302 || status == 303) && !payload.empty()) {
      payload.clear();
      if (impl.verb == "POST") impl.verb = "GET";
    }
    // The redirect's body is not read: closing its handle ends it.
    impl.answered = true;
    impl.closeRequest();
    impl.answered = false;
    if (!impl.openHop(next, false)) {
      noteTransferFailure(TransferFailure::notSent, impl.currentUrl);
      return false;
    }
  }
  impl.answered = true;
  impl.bounds.emplace(impl.limits);
  impl.declaredLength = impl.verb == "HEAD" ? -1 : numberInfo(impl.request.get(), HTTP_QUERY_CONTENT_LENGTH);
  // A body announced over the limit is not taken at all.
  if (impl.declaredLength > static_cast<long long>(impl.limits.bodyBytes)) {
    impl.brokeOff = true;
    noteTransferFailure(TransferFailure::tooLarge, impl.currentUrl);
  }
  return true;
}

bool WinInetRequest::Impl::readPiece() {
  if (!answered || brokeOff || !request) return false;
  if (atEnd) return true;
  // A body of declared length ends there, whatever more the server sends.
  if (verb != "HEAD" && windows::reachedDeclaredLength(declaredLength, bodyBytes)) {
    atEnd = true;
    return true;
  }
  // InternetReadFile waits until the buffer is full or the body ends; asking
  // first what has arrived makes each read return as soon as anything did,
  // so that a trickle is seen within one low-speed window. The count is a
  // hint: the body is read in pieces of a fixed size whatever it says.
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
        if (!::InternetQueryDataAvailable(handle, &piece->available, 0, 0)) return false;
        if (piece->available == 0 || windows::isImpossibleCount(piece->available)) return true;
        const DWORD ask = windows::readSize(piece->available, declared, read);
        return ::InternetReadFile(handle, piece->bytes.data(), ask, &piece->got) != FALSE;
      },
      until);
  if (!ok) {
    brokeOff = true;
    if (calls->gaveUp()) {
      noteTransferFailure(windows::failureWithinWhole(TransferFailure::timedOut, start, limits.totalMs), currentUrl);
    } else {
      // The service's own receive time-out, or the body breaking off.
      const TransferFailure failure =
          ::GetLastError() == ERROR_INTERNET_TIMEOUT ? TransferFailure::timedOut : TransferFailure::cutShort;
      noteTransferFailure(windows::failureWithinWhole(failure, start, limits.totalMs), currentUrl);
    }
    return false;
  }
  if (windows::isImpossibleCount(piece->available)) {
    brokeOff = true;
    noteTransferFailure(TransferFailure::cutShort, currentUrl);
    return false;
  }
  if (piece->available == 0 || piece->got == 0) {
    if (!wholeBody()) {
      brokeOff = true;
      noteTransferFailure(TransferFailure::cutShort, currentUrl);
      return false;
    }
    atEnd = true;
    return true;
  }
  bodyBytes += piece->got;
  bool tooLarge = false;
  if (!bounds->accept(piece->got, tooLarge)) {
    brokeOff = true;
    noteTransferFailure(
        windows::failureWithinWhole(tooLarge ? TransferFailure::tooLarge : TransferFailure::timedOut, start,
                                    limits.totalMs),
        currentUrl);
    return false;
  }
  if (pendingOffset == pending.size()) {
    pending.clear();
    pendingOffset = 0;
  }
  pending.insert(pending.end(), piece->bytes.begin(), piece->bytes.begin() + piece->got);
  return true;
}

bool WinInetRequest::readFile(std::uint8_t* buffer, std::size_t size, std::size_t& read) {
  read = 0;
  Impl& impl = *impl_;
  if (!impl.answered) return false;
  if (impl.pendingOffset == impl.pending.size()) {
    if (!impl.readPiece()) return false;
    if (impl.atEnd && impl.pendingOffset == impl.pending.size()) return true;
  }
  const std::size_t n = std::min(size, impl.pending.size() - impl.pendingOffset);
  if (n > 0) std::memcpy(buffer, impl.pending.data() + impl.pendingOffset, n);
  impl.pendingOffset += n;
  read = n;
  return true;
}

bool WinInetRequest::queryInfo(std::uint32_t infoLevel, char* buffer, std::size_t& bufferLength) {
  if (!impl_->answered || !impl_->request) return false;
  DWORD bytes = 0;
  ::HttpQueryInfoW(impl_->request.get(), infoLevel, nullptr, &bytes, nullptr);
  if (bytes == 0) return false;
  std::wstring wide(bytes / sizeof(wchar_t) + 1, L'\0');
  if (!::HttpQueryInfoW(impl_->request.get(), infoLevel, wide.data(), &bytes, nullptr)) return false;
  wide.resize(bytes / sizeof(wchar_t));
  return copyRawHeaderText(text936FromWide(wide), buffer, bufferLength);
}

}  // namespace varnelo::platform
