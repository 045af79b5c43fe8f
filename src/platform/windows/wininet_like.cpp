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

}  // namespace

struct WinInetRoot::Impl {
  Handle root;
};

struct WinInetConnection::Impl {
  Handle connection;
};

struct WinInetRequest::Impl {
  Handle request;
  bool answered = false;
  bool brokeOff = false;
  std::optional<windows::BodyBounds> bounds;
};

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
  const TransferLimits bounds = transferLimits();
  const DWORD connectMs =
      static_cast<DWORD>(windows::boundedTimeoutMs(kWinInetConnectTimeoutMs, bounds.maxConnectTimeoutMs));
  const DWORD stallMs =
      static_cast<DWORD>(windows::boundedTimeoutMs(kWinInetStallTimeoutMs, bounds.maxStallTimeoutMs));
  setNumberOption(handle, INTERNET_OPTION_CONNECT_TIMEOUT, connectMs);
  setNumberOption(handle, INTERNET_OPTION_SEND_TIMEOUT, stallMs);
  setNumberOption(handle, INTERNET_OPTION_RECEIVE_TIMEOUT, stallMs);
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
  const std::wstring widePath = wideFrom936(path);
  const std::wstring wideVersion = wideFrom936(version);
  HINTERNET handle =
      ::HttpOpenRequestW(connection.impl_->connection.get(), orNull(wideVerb), orNull(widePath),
                         orNull(wideVersion), nullptr, nullptr, flags, 0);
  if (!handle) return nullptr;
  auto request = std::make_unique<WinInetRequest>();
  request->impl_->request.reset(handle);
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
  if (impl_->answered) impl_->bounds.emplace();
  return impl_->answered;
}

bool WinInetRequest::readFile(std::uint8_t* buffer, std::size_t size, std::size_t& read) {
  read = 0;
  if (!impl_->answered || impl_->brokeOff) return false;
  DWORD got = 0;
  const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(size, ULONG_MAX));
  if (!::InternetReadFile(impl_->request.get(), buffer, ask, &got)) {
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

bool WinInetRequest::readRest(Bytes& body) {
  body.clear();
  std::uint8_t buffer[64 * 1024];
  for (;;) {
    std::size_t read = 0;
    if (!readFile(buffer, sizeof buffer, read)) {
      body.clear();
      return false;
    }
    if (read == 0) return true;
    body.insert(body.end(), buffer, buffer + read);
  }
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
