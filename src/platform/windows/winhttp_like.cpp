// The page request's objects over the real WinHttp service: each owns one
// handle (session, connection, request) and closes it when destroyed, the
// request before its connection before its session, as the page request
// destroys them. Texts go in from code page 936 as UTF-16 and come back to
// 936. The service bounds name lookup, connecting and every silence
// (WinHttpSetTimeouts); the body bounds (size, trickle, total time) are
// checked here after every read.
#include "platform/winhttp_like.h"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <climits>
#include <optional>

#include "platform/windows/internet_common.h"

namespace varnelo::platform {

namespace {

using windows::text936FromWide;
using windows::wideFrom936;

struct HandleCloser {
  void operator()(void* handle) const { ::WinHttpCloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// The NUL-terminated form a W entry point takes, or null for an empty text.
const wchar_t* orNull(const std::wstring& text) { return text.empty() ? nullptr : text.c_str(); }

}  // namespace

struct WinHttpSession::Impl {
  Handle session;
  int receiveMs = 30000;  // as set last, for the wait for the response
};

struct WinHttpConnection::Impl {
  Handle connection;
  int receiveMs = 30000;
};

struct WinHttpRequest::Impl {
  // A number of the response's headers (status code, content length); -1
  // when there is none.
  long long numberHeader(DWORD infoLevel) const;
  // False when the body ended before the length its headers announce. Wine's
  // WinHttp reports such an end (even a reset) as a normal one.
  bool wholeBody() const;

  Handle request;
  bool head = false;  // a HEAD request: no body, whatever the length says
  std::optional<windows::BodyBounds> bounds;  // from the response on
  bool brokeOff = false;
  std::uint64_t bodyBytes = 0;
};

long long WinHttpRequest::Impl::numberHeader(DWORD infoLevel) const {
  wchar_t text[32] = {};
  DWORD size = sizeof text - sizeof(wchar_t);
  if (!::WinHttpQueryHeaders(request.get(), infoLevel, WINHTTP_HEADER_NAME_BY_INDEX, text, &size,
                             WINHTTP_NO_HEADER_INDEX) ||
      text[0] == L'\0')
    return -1;
  long long value = 0;
  for (const wchar_t* at = text; *at; ++at) {
    if (*at < L'0' || *at > L'9' || value > (1LL << 50)) return -1;
    value = value * 10 + (*at - L'0');
  }
  return value;
}

bool WinHttpRequest::Impl::wholeBody() const {
  if (head) return true;
  const long long status = numberHeader(WINHTTP_QUERY_STATUS_CODE);
  if (status == 204 || status == 304 || (status >= 100 && status < 200)) return true;
  const long long length = numberHeader(WINHTTP_QUERY_CONTENT_LENGTH);
  return length < 0 || bodyBytes >= static_cast<std::uint64_t>(length);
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
  session->impl_->session.reset(handle);
  return session;
}

bool WinHttpSession::setTimeouts(int resolveMs, int connectMs, int sendMs, int receiveMs) {
  // Tests shorten the time-outs through the transfer limits; the program
  // never does, and then the caller's values stand.
  const TransferLimits bounds = transferLimits();
  auto bounded = [](int ms, long bound) {
    return static_cast<int>(windows::boundedTimeoutMs(ms, bound));
  };
  const int receive = bounded(receiveMs, bounds.maxStallTimeoutMs);
  if (!::WinHttpSetTimeouts(impl_->session.get(), bounded(resolveMs, bounds.maxConnectTimeoutMs),
                            bounded(connectMs, bounds.maxConnectTimeoutMs),
                            bounded(sendMs, bounds.maxStallTimeoutMs), receive))
    return false;
  impl_->receiveMs = receive;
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
  connection->impl_->connection.reset(handle);
  connection->impl_->receiveMs = session.impl_->receiveMs;
  return connection;
}

std::unique_ptr<WinHttpRequest> WinHttpRequest::open(const WinHttpConnection& connection,
                                                     const std::string& verb,
                                                     const std::string& objectName,
                                                     std::uint32_t flags) {
  const std::wstring wideVerb = wideFrom936(verb);
  const std::wstring name = wideFrom936(objectName);
  HINTERNET handle = ::WinHttpOpenRequest(connection.impl_->connection.get(), orNull(wideVerb),
                                          orNull(name), nullptr, WINHTTP_NO_REFERER,
                                          WINHTTP_DEFAULT_ACCEPT_TYPES, flags);
  if (!handle) return nullptr;
  auto request = std::make_unique<WinHttpRequest>();
  request->impl_->request.reset(handle);
  request->impl_->head = verb == "HEAD";
  // The wait for the response headers gets the receive time-out too. Windows
  // bounds that wait by the receive time-out already; Wine's WinHttp waits
  // for ever unless this option is set.
  DWORD responseMs = connection.impl_->receiveMs > 0 ? static_cast<DWORD>(connection.impl_->receiveMs) : 0;
  if (responseMs > 0)
    ::WinHttpSetOption(handle, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &responseMs, sizeof responseMs);
  return request;
}

bool WinHttpRequest::setCredentials(std::uint32_t target, std::uint32_t scheme,
                                    const std::string& userName, const std::string& password) {
  const std::wstring user = wideFrom936(userName);
  const std::wstring secret = wideFrom936(password);
  return ::WinHttpSetCredentials(impl_->request.get(), target, scheme, user.c_str(), secret.c_str(),
                                 nullptr) != FALSE;
}

bool WinHttpRequest::setOption(std::uint32_t option, std::uint32_t value) {
  DWORD data = value;
  return ::WinHttpSetOption(impl_->request.get(), option, &data, sizeof data) != FALSE;
}

bool WinHttpRequest::addRequestHeaders(const std::string& block, std::uint32_t modifiers) {
  const std::wstring wide = wideFrom936(block);
  if (wide.size() > ULONG_MAX) return false;
  return ::WinHttpAddRequestHeaders(impl_->request.get(), wide.c_str(),
                                    static_cast<DWORD>(wide.size()), modifiers) != FALSE;
}

bool WinHttpRequest::sendRequest(const Bytes& body) {
  if (body.size() > ULONG_MAX) return false;
  const DWORD length = static_cast<DWORD>(body.size());
  void* data = body.empty() ? WINHTTP_NO_REQUEST_DATA : const_cast<std::uint8_t*>(body.data());
  return ::WinHttpSendRequest(impl_->request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, data, length,
                              length, 0) != FALSE;
}

bool WinHttpRequest::receiveResponse() {
  if (!::WinHttpReceiveResponse(impl_->request.get(), nullptr)) return false;
  impl_->bounds.emplace();
  // A body announced over the limit is not taken at all.
  const long long length = impl_->numberHeader(WINHTTP_QUERY_CONTENT_LENGTH);
  if (!impl_->head && length > static_cast<long long>(kMaxResponseBodyBytes)) impl_->brokeOff = true;
  return true;
}

bool WinHttpRequest::queryDataAvailable(std::size_t& available) {
  available = 0;
  // A body given up for its bounds shows one more read, the one that fails.
  if (impl_->brokeOff) {
    available = 1;
    return true;
  }
  DWORD bytes = 0;
  // A failure here is the body breaking off (Wine's WinHttp fails here on a
  // reset); it shows as the one read that fails, as on Linux, rather than
  // as the end of a whole body.
  if (!::WinHttpQueryDataAvailable(impl_->request.get(), &bytes) || (bytes == 0 && !impl_->wholeBody())) {
    impl_->brokeOff = true;
    bytes = 1;
  }
  available = bytes;
  return true;
}

bool WinHttpRequest::readData(std::uint8_t* buffer, std::size_t size, std::size_t& read) {
  read = 0;
  if (impl_->brokeOff || !impl_->bounds) return false;
  DWORD got = 0;
  const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(size, ULONG_MAX));
  if (!::WinHttpReadData(impl_->request.get(), buffer, ask, &got)) return false;
  impl_->bodyBytes += got;
  if (!impl_->bounds->accept(got)) {
    impl_->brokeOff = true;
    return false;
  }
  read = got;
  return true;
}

bool WinHttpRequest::readAllData(Bytes& body) {
  for (;;) {
    std::size_t available = 0;
    if (!queryDataAvailable(available) || available == 0) return true;
    const std::size_t held = body.size();
    body.resize(held + available);
    std::size_t read = 0;
    const bool ok = readData(body.data() + held, available, read);
    body.resize(held + read);
    if (!ok) return false;
  }
}

bool WinHttpRequest::queryHeaders(std::uint32_t infoLevel, char* buffer, std::size_t& bufferLength) {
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
  DWORD bytes = 0;
  ::WinHttpQueryOption(impl_->request.get(), WINHTTP_OPTION_URL, nullptr, &bytes);
  if (bytes == 0) return false;
  std::wstring wide(bytes / sizeof(wchar_t) + 1, L'\0');
  if (!::WinHttpQueryOption(impl_->request.get(), WINHTTP_OPTION_URL, wide.data(), &bytes)) return false;
  wide.resize(bytes / sizeof(wchar_t));
  while (!wide.empty() && wide.back() == L'\0') wide.pop_back();
  url = text936FromWide(wide);
  return true;
}

}  // namespace varnelo::platform
