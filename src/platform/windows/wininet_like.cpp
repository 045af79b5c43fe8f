// The picture request's objects over the real WinINet: each owns one
// handle (root, connection, request) and closes it when destroyed. Texts go
// in from code page 936 as UTF-16 and come back to 936. Cookies are
// WinINet's own, process-wide, unless a request asks for none.
//
// WinINet's own time-outs are set on every root: connecting (name lookup
// and TCP), sending and receiving, each silence bounded; the body bounds
// (size, trickle, total time) are checked here after every read.
#include "platform/wininet_like.h"

#include <windows.h>
#include <wininet.h>

#include <algorithm>
#include <climits>
#include <optional>

#include "platform/request_target.h"
#include "platform/windows/internet_common.h"

namespace varnelo::platform {

namespace {

using windows::text936FromWide;
using windows::wideFrom936;

struct HandleCloser {
  void operator()(void* handle) const { ::InternetCloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

const wchar_t* orNull(const std::wstring& text) { return text.empty() ? nullptr : text.c_str(); }

bool setNumberOption(HINTERNET handle, DWORD option, DWORD value) {
  return ::InternetSetOptionW(handle, option, &value, sizeof value) != FALSE;
}

// The connect, send and receive time-outs, as tests may shorten them.
void setTimeouts(HINTERNET handle) {
  const TransferLimits bounds = transferLimits();
  const DWORD connectMs =
      static_cast<DWORD>(windows::boundedTimeoutMs(kWinInetConnectTimeoutMs, bounds.maxConnectTimeoutMs));
  const DWORD stallMs =
      static_cast<DWORD>(windows::boundedTimeoutMs(kWinInetStallTimeoutMs, bounds.maxStallTimeoutMs));
  setNumberOption(handle, INTERNET_OPTION_CONNECT_TIMEOUT, connectMs);
  setNumberOption(handle, INTERNET_OPTION_SEND_TIMEOUT, stallMs);
  setNumberOption(handle, INTERNET_OPTION_RECEIVE_TIMEOUT, stallMs);
}

// The path with every byte that may not stand in a request line as it is
// (space, control bytes, 0x7F) written %XX. The wide entry point takes the
// path through the process's ANSI code page: on a Chinese system that gives
// the bytes of code page 936 as they stand, as the service sends them; on
// any other it would make each of their characters a "?", so there the
// bytes of 0x80 and above are written %XX too, which names the same file on
// the server.
std::string escapedPath(const std::string& path) {
  return escapeRequestTarget(path, ::GetACP() == 936 ? TargetEscaping::lineBreakers
                                                      : TargetEscaping::lineBreakersAndHighBytes);
}

// A number the response's headers give (status code, content length);
// -1 when there is none. Read as text: Wine's WinINet answers no 64-bit
// number query.
long long numberInfo(HINTERNET request, DWORD infoLevel) {
  wchar_t text[32] = {};
  DWORD size = sizeof text - sizeof(wchar_t);
  if (!::HttpQueryInfoW(request, infoLevel, text, &size, nullptr)) return -1;
  long long value = 0;
  const wchar_t* at = text;
  if (*at == L'\0') return -1;
  for (; *at; ++at) {
    if (*at < L'0' || *at > L'9' || value > (1LL << 50)) return -1;
    value = value * 10 + (*at - L'0');
  }
  return value;
}

}  // namespace

struct WinInetRoot::Impl {
  Handle root;
};

struct WinInetConnection::Impl {
  Handle connection;
};

struct WinInetRequest::Impl {
  // False when the body ended before the length its headers announce.
  // WinINet reports such an end as a normal one (a read of 0 bytes).
  bool wholeBody() const;

  Handle request;
  bool head = false;  // a HEAD request: no body, whatever the length says
  bool answered = false;
  bool brokeOff = false;
  std::optional<windows::BodyBounds> bounds;
  std::uint64_t bodyBytes = 0;
};

bool WinInetRequest::Impl::wholeBody() const {
  if (head) return true;
  const long long status = numberInfo(request.get(), HTTP_QUERY_STATUS_CODE);
  if (status == 204 || status == 304 || (status >= 100 && status < 200)) return true;
  const long long length = numberInfo(request.get(), HTTP_QUERY_CONTENT_LENGTH);
  return length < 0 || bodyBytes >= static_cast<std::uint64_t>(length);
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
  root->impl_->root.reset(handle);
  return root;
}

std::unique_ptr<WinInetConnection> WinInetConnection::connect(const WinInetRoot& root,
                                                              const std::string& host, int port,
                                                              int service) {
  if (port < 0 || port > 65535) return nullptr;
  const std::wstring wideHost = wideFrom936(host);
  HINTERNET handle =
      ::InternetConnectW(root.impl_->root.get(), wideHost.c_str(), static_cast<INTERNET_PORT>(port),
                         nullptr, nullptr, static_cast<DWORD>(service), 0, 0);
  if (!handle) return nullptr;
  auto connection = std::make_unique<WinInetConnection>();
  connection->impl_->connection.reset(handle);
  return connection;
}

std::unique_ptr<WinInetRequest> WinInetRequest::open(const WinInetConnection& connection,
                                                     const std::string& verb, const std::string& path,
                                                     const std::string& version, std::uint32_t flags) {
  const std::wstring wideVerb = wideFrom936(verb);
  const std::wstring widePath = wideFrom936(escapedPath(path));
  const std::wstring wideVersion = wideFrom936(version);
  HINTERNET handle =
      ::HttpOpenRequestW(connection.impl_->connection.get(), orNull(wideVerb), orNull(widePath),
                         orNull(wideVersion), nullptr, nullptr, flags, 0);
  if (!handle) return nullptr;
  // Wine's WinINet takes the time-outs from the request handle, not from
  // the root it was opened under; Windows from either.
  setTimeouts(handle);
  auto request = std::make_unique<WinInetRequest>();
  request->impl_->request.reset(handle);
  request->impl_->head = verb == "HEAD";
  return request;
}

bool WinInetRequest::setOption(std::uint32_t option, std::uint32_t value) {
  return setNumberOption(impl_->request.get(), option, value);
}

bool WinInetRequest::sendRequest(const std::string& headers, const Bytes& body) {
  const std::wstring wide = wideFrom936(headers);
  if (wide.size() > ULONG_MAX || body.size() > ULONG_MAX) return false;
  void* data = body.empty() ? nullptr : const_cast<std::uint8_t*>(body.data());
  impl_->answered =
      ::HttpSendRequestW(impl_->request.get(), orNull(wide), static_cast<DWORD>(wide.size()), data,
                         static_cast<DWORD>(body.size())) != FALSE;
  if (impl_->answered) {
    impl_->bounds.emplace();
    // A body announced over the limit is not taken at all.
    const long long length = numberInfo(impl_->request.get(), HTTP_QUERY_CONTENT_LENGTH);
    if (!impl_->head && length > static_cast<long long>(kMaxResponseBodyBytes)) impl_->brokeOff = true;
  }
  return impl_->answered;
}

bool WinInetRequest::readFile(std::uint8_t* buffer, std::size_t size, std::size_t& read) {
  read = 0;
  if (!impl_->answered || impl_->brokeOff) return false;
  // InternetReadFile waits until the buffer is full or the body ends; asking
  // first what has arrived makes each read return as soon as anything did,
  // so that a trickle is seen within one low-speed window.
  DWORD available = 0;
  if (!::InternetQueryDataAvailable(impl_->request.get(), &available, 0, 0)) {
    impl_->brokeOff = true;
    return false;
  }
  if (available == 0) {
    if (impl_->wholeBody()) return true;
    impl_->brokeOff = true;
    return false;
  }
  DWORD got = 0;
  const DWORD ask = static_cast<DWORD>(std::min<std::size_t>({size, available, ULONG_MAX}));
  if (!::InternetReadFile(impl_->request.get(), buffer, ask, &got)) {
    impl_->brokeOff = true;
    return false;
  }
  impl_->bodyBytes += got;
  if (got == 0 && !impl_->wholeBody()) {
    impl_->brokeOff = true;
    return false;
  }
  if (!impl_->bounds->accept(got)) {
    impl_->brokeOff = true;
    return false;
  }
  read = got;
  return true;
}

bool WinInetRequest::queryInfo(std::uint32_t infoLevel, char* buffer, std::size_t& bufferLength) {
  if (!impl_->answered) return false;
  DWORD bytes = 0;
  ::HttpQueryInfoW(impl_->request.get(), infoLevel, nullptr, &bytes, nullptr);
  if (bytes == 0) return false;
  std::wstring wide(bytes / sizeof(wchar_t) + 1, L'\0');
  if (!::HttpQueryInfoW(impl_->request.get(), infoLevel, wide.data(), &bytes, nullptr)) return false;
  wide.resize(bytes / sizeof(wchar_t));
  return copyRawHeaderText(text936FromWide(wide), buffer, bufferLength);
}

}  // namespace varnelo::platform
