/*
 * Gives POSIX builds a WinInet-style chain of handles that runs HTTP exchanges through the shared
 * transfer layer. A root handle keeps the agent and proxy list, a connection keeps host and port,
 * and a request keeps verb, path, version, flags and proxy credentials. Each level holds a plain
 * pointer to the one above, so the root and connection must outlive the requests made from them.
 * sendRequest builds one TransferRequest from all three levels and opens the exchange. readFile
 * and queryInfo work only after that exchange has answered, and every failure is noted through
 * noteTransferFailure for the calling thread.
 */
#include "platform/wininet_like.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "platform/request_target.h"

namespace varnelo::platform {

namespace {

// True for a host the interface could look up: a name of letters, digits,
// dots, dashes and underscores, or an address in brackets.
bool isHostName(const std::string& host) {
  if (host.empty()) return false;
  // A bracketed host may hold only hex digits, colons and dots between the brackets, as in
  // "[::1]".
  if (host.front() == '[')
    return host.back() == ']' &&
           std::all_of(host.begin() + 1, host.end() - 1, [](unsigned char c) {
             return std::isxdigit(c) || c == ':' || c == '.';
           });
  return std::all_of(host.begin(), host.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '.' || c == '-' || c == '_';
  });
}

// The path as it goes on the wire, as the platform's service sends it:
// spaces, control bytes and 0x7F, which may not stand in a request line,
// become %XX; every other byte goes as it is, the bytes of code page 936
// included.
std::string escapedPath(const std::string& path) {
  return escapeRequestTarget(path, TargetEscaping::lineBreakers);
}

bool hasHeaderNamed(const std::vector<std::string>& lines, const std::string& name) {
  for (const std::string& line : lines) {
    size_t colon = line.find(':');
    // The first colon must sit exactly where the name ends, so "User-Agent : x" does not match and
    // a line with no colon (npos) is skipped; this also ensures the line is long enough for the
    // comparison below.
    if (colon != name.size()) continue;
    if (std::equal(name.begin(), name.end(), line.begin(), [](unsigned char a, unsigned char b) {
          return std::tolower(a) == std::tolower(b);
        }))
      return true;
  }
  return false;
}

}  // namespace

struct WinInetRoot::Impl {
  std::string agent_;
  std::string proxyList_;
};

struct WinInetConnection::Impl {
  // Read through in sendRequest, so the root must still exist when a request on this connection is
  // sent.
  const WinInetRoot* root_ = nullptr;
  std::string host_;
  int port_ = 0;
};

struct WinInetRequest::Impl {
  // True once a request was sent and the final response's headers came
  // back.
  bool answered() const { return sent_ && answered_; }

  const WinInetConnection* connection_ = nullptr;
  std::string verb_;
  std::string path_;
  std::string version_;
  std::uint32_t flags_ = 0;
  std::uint32_t securityFlags_ = 0;
  std::string proxyUserName_, proxyPassword_;
  bool sent_ = false;
  bool answered_ = false;
  // The live exchange; read and queried only while answered() holds.
  TransferStream exchange_;
};

WinInetRoot::WinInetRoot() : impl_(std::make_unique<Impl>()) {}
WinInetRoot::~WinInetRoot() = default;
WinInetConnection::WinInetConnection() : impl_(std::make_unique<Impl>()) {}
WinInetConnection::~WinInetConnection() = default;
WinInetRequest::WinInetRequest() : impl_(std::make_unique<Impl>()) {}
WinInetRequest::~WinInetRequest() = default;

std::unique_ptr<WinInetRoot> WinInetRoot::open(const std::string& agent, int accessType,
                                               const std::string& proxy, const std::string&,
                                               std::uint32_t) {
  // Runs on every call, before the access type is checked, so a call that returns nullptr has
  // still initialised the transport.
  initialiseHttpTransport();
  auto root = std::make_unique<WinInetRoot>();
  root->impl_->agent_ = agent;
  switch (accessType) {
    // Preconfig is handled as direct: no proxy list is kept.
    case kInternetOpenTypePreconfig:
    case kInternetOpenTypeDirect:
      return root;
    case kInternetOpenTypeProxy:
      if (proxy.empty()) return nullptr;
      root->impl_->proxyList_ = proxy;
      return root;
    default:
      return nullptr;
  }
}

std::unique_ptr<WinInetConnection> WinInetConnection::connect(const WinInetRoot& root,
                                                              const std::string& host, int port,
                                                              int service) {
  // Port 0 passes and is replaced by the scheme's default port when the request is sent.
  if (host.empty() || port < 0 || port > 65535 || service != kInternetServiceHttp) return nullptr;
  auto connection = std::make_unique<WinInetConnection>();
  connection->impl_->root_ = &root;
  connection->impl_->host_ = host;
  connection->impl_->port_ = port;
  return connection;
}

std::unique_ptr<WinInetRequest> WinInetRequest::open(const WinInetConnection& connection,
                                                     const std::string& verb,
                                                     const std::string& path,
                                                     const std::string& version,
                                                     std::uint32_t flags) {
  if (verb.empty()) return nullptr;
  std::string httpVersion = version.empty() ? "HTTP/1.1" : version;
  // An empty version becomes HTTP/1.1; any other version, such as "HTTP/2", is refused.
  if (httpVersion != "HTTP/1.1" && httpVersion != "HTTP/1.0") return nullptr;
  auto request = std::make_unique<WinInetRequest>();
  request->impl_->connection_ = &connection;
  request->impl_->verb_ = verb;
  request->impl_->path_ = path.empty() ? "/" : path;
  request->impl_->version_ = httpVersion;
  request->impl_->flags_ = flags;
  return request;
}

bool WinInetRequest::setOption(std::uint32_t option, std::uint32_t value) {
  // Only the security flags can be set, and the new value replaces the whole earlier one.
  if (option != kInternetOptionSecurityFlags) return false;
  impl_->securityFlags_ = value;
  return true;
}

bool WinInetRequest::setTextOption(std::uint32_t option, const std::string& value) {
  if (option == kInternetOptionProxyUsername) {
    impl_->proxyUserName_ = value;
  } else if (option == kInternetOptionProxyPassword) {
    impl_->proxyPassword_ = value;
  } else {
    return false;
  }
  return true;
}

bool WinInetRequest::sendRequest(const std::string& headers, const Bytes& body) {
  // Marked sent and not answered, with any earlier exchange closed, before any check can fail, so
  // after a failed resend readFile and queryInfo return false.
  impl_->sent_ = true;
  impl_->answered_ = false;
  impl_->exchange_.close();
  const WinInetConnection& connection = *impl_->connection_;
  const WinInetRoot& root = *connection.impl_->root_;
  // The host is first checked here, not in connect; a bad one fails with notSent before anything
  // goes on the wire.
  if (!isHostName(connection.impl_->host_)) {
    noteTransferFailure(TransferFailure::notSent);
    return false;
  }

  std::vector<std::string> lines;
  size_t start = 0;
  // Headers are split on CRLF, and a last piece without one is still taken. Empty pieces are
  // dropped, so a trailing or doubled CRLF does no harm.
  while (start < headers.size()) {
    size_t end = headers.find("\r\n", start);
    if (end == std::string::npos) end = headers.size();
    std::string line = headers.substr(start, end - start);
    start = end + 2;
    if (line.empty()) continue;
    // One unsendable line fails the whole send.
    if (!isSendableHeaderLine(line)) {
      noteTransferFailure(TransferFailure::notSent);
      return false;
    }
    lines.push_back(line);
  }
  // The agent of the root handle goes out as the User-Agent line unless
  // the request brings its own, which then takes its place.
  if (!root.impl_->agent_.empty() && !hasHeaderNamed(lines, "User-Agent"))
    lines.push_back("User-Agent: " + root.impl_->agent_);

  bool secure = (impl_->flags_ & kInternetFlagSecure) != 0;
  TransferRequest transfer;
  int port = connection.impl_->port_ ? connection.impl_->port_ : (secure ? 443 : 80);
  transfer.requestTarget = escapedPath(impl_->path_);
  transfer.url = std::string(secure ? "https://" : "http://") + connection.impl_->host_ + ":" +
                 std::to_string(port) + transfer.requestTarget;
  transfer.verb = impl_->verb_;
  transfer.httpVersion = impl_->version_;
  transfer.headerLines = std::move(lines);
  transfer.body = body;
  transfer.alwaysSendLength = impl_->verb_ == "POST" || impl_->verb_ == "PUT";
  // Picks the entry for the request's scheme out of the root's proxy list, which stays empty for a
  // direct root.
  transfer.proxy = proxyForScheme(root.impl_->proxyList_, secure ? "https" : "http");
  transfer.proxyUserName = impl_->proxyUserName_;
  transfer.proxyPassword = impl_->proxyPassword_;
  transfer.connectTimeoutMs = kWinInetConnectTimeoutMs;
  transfer.stallTimeoutMs = kWinInetStallTimeoutMs;
  // Each of these flags switches a behaviour off, so with no flags set, redirects are followed,
  // the peer and host are verified and the cookie store is used.
  transfer.followRedirects = (impl_->flags_ & kInternetFlagNoAutoRedirect) == 0;
  transfer.verifyPeer = !(impl_->securityFlags_ & kWinInetSecurityIgnoreUnknownCa);
  transfer.verifyHost = !(impl_->securityFlags_ & kWinInetSecurityIgnoreCertCnInvalid);
  transfer.useCookieStore = (impl_->flags_ & kInternetFlagNoCookies) == 0;
  impl_->answered_ = impl_->exchange_.open(std::move(transfer));
  // The stream's own failure and the address it was asking are noted for this thread.
  if (!impl_->answered_) noteTransferFailure(impl_->exchange_.failure(), impl_->exchange_.failureUrl());
  return impl_->answered();
}

bool WinInetRequest::readFile(std::uint8_t* buffer, std::size_t size, std::size_t& read) {
  // Zeroed first, so every false return reports nothing read.
  read = 0;
  if (!impl_->answered()) return false;
  if (impl_->exchange_.read(buffer, size, read)) return true;
  // A false read with no failure noted leaves the thread's last failure as it was.
  if (impl_->exchange_.failure() != TransferFailure::none)
    noteTransferFailure(impl_->exchange_.failure(), impl_->exchange_.failureUrl());
  return false;
}

bool WinInetRequest::queryInfo(std::uint32_t infoLevel, char* buffer, std::size_t& bufferLength) {
  // Raw CRLF headers are the only information level served.
  if (!impl_->answered() || infoLevel != kHttpQueryRawHeadersCrlf) return false;
  return copyRawHeaderText(impl_->exchange_.rawHeaders(), buffer, bufferLength);
}

}  // namespace varnelo::platform
