/*
 * Provides a WinHTTP-style session, connection and request API on top of the process's own
 * transfer routine. A session holds a proxy list and four timeouts, a connection holds a host and
 * a port, and a request gathers the verb, path, headers, credentials and options. Each object
 * keeps a raw pointer to its parent, so the parent must outlive it. sendRequest builds one
 * TransferRequest, runs the whole exchange through performTransfer and stores the result.
 * receiveResponse, the query calls and the reads then work only on that stored result.
 */
#include "platform/winhttp_like.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <utility>

#include "platform/ascii_case.h"
#include "platform/code_page_conversion.h"
#include "platform/request_target.h"

namespace varnelo::platform {

namespace {

// The object name as it goes on the wire: the service hands it over in
// UTF-8 and escapes what may not stand in a request line, so a name in
// code page 936 is made UTF-8 and spaces, control bytes and non-ASCII bytes
// become %XX.
std::string escapedObjectName(const std::string& objectName) {
  // Non-ASCII names are read as code page 936 and re-encoded as UTF-8. If either conversion fails,
  // the original bytes go on unchanged and are only escaped.
  std::string utf8 = objectName;
  bool ascii = std::all_of(objectName.begin(), objectName.end(),
                           [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (!ascii) {
    std::u16string wide;
    std::string converted;
    if (multiByteToWide(936, objectName, wide) && wideToMultiByte(65001, wide, converted))
      utf8 = converted;
  }
  return escapeRequestTarget(utf8, TargetEscaping::lineBreakersAndHighBytes);
}

}  // namespace

struct WinHttpSession::Impl {
  std::string proxyList_;
  // Timeouts in milliseconds: resolve defaults to 0, connect to 60000, send and receive to 30000.
  int resolveMs_ = 0, connectMs_ = 60000, sendMs_ = 30000, receiveMs_ = 30000;
};

struct WinHttpConnection::Impl {
  // Borrowed pointer; the session passed to connect must outlive the connection.
  const WinHttpSession* session_ = nullptr;
  std::string hostName_;
  int port_ = 0;
};

struct WinHttpRequest::Impl {
  const WinHttpConnection* connection_ = nullptr;
  std::string verb_;
  std::string objectName_;
  bool secure_ = false;
  std::vector<std::string> headerLines_;
  std::string userName_, password_, proxyUserName_, proxyPassword_;
  std::uint32_t securityFlags_ = 0;
  bool followRedirects_ = true;
  bool automaticCookies_ = true;
  bool sent_ = false;
  bool received_ = false;
  TransferResult result_;
  // Compared with the result's finalUrl in queryUrl to tell whether redirects moved the exchange.
  std::string askedUrl_;  // the address the exchange was asked for
  // How much of result_.body the read calls have already handed out.
  std::size_t readOffset_ = 0;
  // Set when a ReadFailed body reports its failure, after which queryDataAvailable stops showing
  // the extra failing byte.
  bool readFailureReported_ = false;
};

WinHttpSession::WinHttpSession() : impl_(std::make_unique<Impl>()) {}
WinHttpSession::~WinHttpSession() = default;
WinHttpConnection::WinHttpConnection() : impl_(std::make_unique<Impl>()) {}
WinHttpConnection::~WinHttpConnection() = default;
WinHttpRequest::WinHttpRequest() : impl_(std::make_unique<Impl>()) {}
WinHttpRequest::~WinHttpRequest() = default;

// Always true; initialising the transport is its only work.
bool winHttpCheckPlatform() {
  initialiseHttpTransport();
  return true;
}

bool winHttpCrackUrl(const std::string& url, WinHttpUrlParts& parts) {
  // Only addresses holding "://" with the scheme http or https, in any letter case, are cracked.
  size_t schemeEnd = url.find("://");
  if (schemeEnd == std::string::npos) return false;
  std::string scheme = lowerAscii(url.substr(0, schemeEnd));
  int schemeNumber;
  int defaultPort;
  if (scheme == "http") {
    schemeNumber = kInternetSchemeHttp;
    defaultPort = 80;
  } else if (scheme == "https") {
    schemeNumber = kInternetSchemeHttps;
    defaultPort = 443;
  } else {
    return false;
  }
  size_t authorityStart = schemeEnd + 3;
  size_t authorityEnd = url.find_first_of("/?#", authorityStart);
  if (authorityEnd == std::string::npos) authorityEnd = url.size();
  std::string authority = url.substr(authorityStart, authorityEnd - authorityStart);
  // User info is dropped at the last '@', so "u:p@h:81" leaves "h:81".
  size_t at = authority.rfind('@');
  if (at != std::string::npos) authority.erase(0, at + 1);

  std::string host = authority;
  std::string portText;
  size_t portColon = std::string::npos;
  // A bracketed IPv6 host keeps its brackets in hostName. Anything after ']' other than ":port"
  // fails, as with "[::1]x".
  if (!authority.empty() && authority[0] == '[') {
    size_t close = authority.find(']');
    if (close == std::string::npos) return false;
    host = authority.substr(0, close + 1);
    if (close + 1 < authority.size()) {
      if (authority[close + 1] != ':') return false;
      portColon = close + 1;
    }
  } else {
    // Otherwise the first colon splits host from port: "h:81" gives host "h" and port text "81".
    portColon = authority.find(':');
    if (portColon != std::string::npos) host = authority.substr(0, portColon);
  }
  if (portColon != std::string::npos) portText = authority.substr(portColon + 1);
  if (host.empty()) return false;
  int port = defaultPort;
  if (!portText.empty()) {
    // At most five digits, so stoi cannot overflow. An empty port after the colon, as in "h:",
    // keeps the scheme's default.
    if (portText.size() > 5 || !std::all_of(portText.begin(), portText.end(), [](char c) {
          return std::isdigit(static_cast<unsigned char>(c));
        }))
      return false;
    port = std::stoi(portText);
    if (port < 1 || port > 65535) return false;
  }

  size_t pathEnd = url.find_first_of("?#", authorityEnd);
  if (pathEnd == std::string::npos) pathEnd = url.size();
  parts.scheme = schemeNumber;
  parts.hostName = host;
  parts.port = port;
  parts.urlPath = url.substr(authorityEnd, pathEnd - authorityEnd);
  parts.extraInfo = url.substr(pathEnd);
  return true;
}

std::unique_ptr<WinHttpSession> WinHttpSession::open(int accessType,
                                                     const std::string& proxyName) {
  initialiseHttpTransport();
  auto session = std::make_unique<WinHttpSession>();
  switch (accessType) {
    // Default-proxy and no-proxy sessions come out alike, with proxyList_ left empty.
    case kWinHttpAccessTypeDefaultProxy:
    case kWinHttpAccessTypeNoProxy:
      return session;
    case kWinHttpAccessTypeNamedProxy:
      // A named proxy needs a name; an unknown access type gives no session at all.
      if (proxyName.empty()) return nullptr;
      session->impl_->proxyList_ = proxyName;
      return session;
    default:
      return nullptr;
  }
}

bool WinHttpSession::setTimeouts(int resolveMs, int connectMs, int sendMs, int receiveMs) {
  // Accepts -1 and any value from 0 up. Anything lower returns false and leaves all four timeouts
  // unchanged.
  if (std::min({resolveMs, connectMs, sendMs, receiveMs}) < -1) return false;
  impl_->resolveMs_ = resolveMs;
  impl_->connectMs_ = connectMs;
  impl_->sendMs_ = sendMs;
  impl_->receiveMs_ = receiveMs;
  return true;
}

std::unique_ptr<WinHttpConnection> WinHttpConnection::connect(const WinHttpSession& session,
                                                              const std::string& hostName,
                                                              int port) {
  // Port 0 passes here; sendRequest then writes the scheme's default port in its place.
  if (hostName.empty() || port < 0 || port > 65535) return nullptr;
  auto connection = std::make_unique<WinHttpConnection>();
  connection->impl_->session_ = &session;
  connection->impl_->hostName_ = hostName;
  connection->impl_->port_ = port;
  return connection;
}

std::unique_ptr<WinHttpRequest> WinHttpRequest::open(const WinHttpConnection& connection,
                                                     const std::string& verb,
                                                     const std::string& objectName,
                                                     std::uint32_t flags) {
  // The object name must be empty or start with '/'; an empty name becomes "/".
  if (verb.empty() || (!objectName.empty() && objectName[0] != '/')) return nullptr;
  auto request = std::make_unique<WinHttpRequest>();
  request->impl_->connection_ = &connection;
  request->impl_->verb_ = verb;
  request->impl_->objectName_ = objectName.empty() ? "/" : objectName;
  request->impl_->secure_ = (flags & kWinHttpFlagSecure) != 0;
  return request;
}

bool WinHttpRequest::setCredentials(std::uint32_t target, std::uint32_t scheme,
                                    const std::string& userName, const std::string& password) {
  // Only Basic with a non-empty user name is taken, and the target decides whether it sets the
  // server's or the proxy's pair.
  if (scheme != kWinHttpAuthSchemeBasic || userName.empty()) return false;
  if (target == kWinHttpAuthTargetServer) {
    impl_->userName_ = userName;
    impl_->password_ = password;
    return true;
  }
  if (target == kWinHttpAuthTargetProxy) {
    impl_->proxyUserName_ = userName;
    impl_->proxyPassword_ = password;
    return true;
  }
  return false;
}

bool WinHttpRequest::setOption(std::uint32_t option, std::uint32_t value) {
  switch (option) {
    case kWinHttpOptionSecurityFlags:
      impl_->securityFlags_ = value;
      return true;
    case kWinHttpOptionDisableFeature:
      // Both known disable bits take effect even when unknown bits come with them, though the call
      // then returns false.
      if (value & kWinHttpDisableCookies) impl_->automaticCookies_ = false;
      if (value & kWinHttpDisableRedirects) impl_->followRedirects_ = false;
      return (value & ~(kWinHttpDisableCookies | kWinHttpDisableRedirects)) == 0;
    case kWinHttpOptionEnableFeature:
      // Enable requests are accepted and change nothing.
      return true;
    default:
      return false;
  }
}

bool WinHttpRequest::addRequestHeaders(const std::string& block, std::uint32_t) {
  std::vector<std::string> lines;
  size_t start = 0;
  // Splits on CRLF and skips empty lines; a block that ends without CRLF still yields its last
  // line. One unsendable line rejects the whole block, and none of its lines are added.
  while (start < block.size()) {
    size_t end = block.find("\r\n", start);
    if (end == std::string::npos) end = block.size();
    std::string line = block.substr(start, end - start);
    start = end + 2;
    if (line.empty()) continue;
    if (!isSendableHeaderLine(line)) return false;
    lines.push_back(line);
  }
  impl_->headerLines_.insert(impl_->headerLines_.end(), lines.begin(), lines.end());
  return true;
}

bool WinHttpRequest::sendRequest(const Bytes& body) {
  // The connection and its session must still exist when the request is sent.
  const WinHttpSession& session = *impl_->connection_->impl_->session_;
  TransferRequest transfer;
  std::string host = impl_->connection_->impl_->hostName_;
  transfer.requestTarget = escapedObjectName(impl_->objectName_);
  transfer.url = std::string(impl_->secure_ ? "https://" : "http://") + host + ":" +
                 std::to_string(impl_->connection_->impl_->port_ ? impl_->connection_->impl_->port_ : (impl_->secure_ ? 443 : 80)) +
                 transfer.requestTarget;
  transfer.verb = impl_->verb_;
  transfer.headerLines = impl_->headerLines_;
  transfer.body = body;
  // POST and PUT set alwaysSendLength, which followingHop clears after a 301, 302 or 303.
  transfer.alwaysSendLength = impl_->verb_ == "POST" || impl_->verb_ == "PUT";
  // The proxy is chosen from the session's list for this request's scheme.
  transfer.proxy = proxyForScheme(session.impl_->proxyList_, impl_->secure_ ? "https" : "http");
  transfer.userName = impl_->userName_;
  transfer.password = impl_->password_;
  transfer.proxyUserName = impl_->proxyUserName_;
  transfer.proxyPassword = impl_->proxyPassword_;
  // Non-positive timeouts, such as 0 and -1, become 0.
  auto limit = [](int ms) { return ms > 0 ? static_cast<long>(ms) : 0L; };
  long resolve = limit(session.impl_->resolveMs_);
  long connect = limit(session.impl_->connectMs_);
  // Name lookup and connecting share one limit: resolve 5000 and connect 60000 give 65000. The
  // default resolve of 0 makes the whole limit 0.
  transfer.connectTimeoutMs = resolve && connect ? resolve + connect : 0;
  // The stall limit is the larger of send and receive, so 30000 and 45000 give 45000; either one
  // being 0 or -1 sets it to 0.
  transfer.stallTimeoutMs = std::max(limit(session.impl_->sendMs_), limit(session.impl_->receiveMs_));
  if (!limit(session.impl_->sendMs_) || !limit(session.impl_->receiveMs_)) transfer.stallTimeoutMs = 0;
  transfer.followRedirects = impl_->followRedirects_;
  // The service's automatic cookies live in its session, which ends with
  // the call: they reach only the later hops of this exchange.
  transfer.cookiesWithinExchange = impl_->automaticCookies_;
  // Each flag switches off one check: the unknown-CA flag switches off peer verification, and the
  // CN-invalid flag switches off host verification.
  transfer.verifyPeer = !(impl_->securityFlags_ & kSecurityFlagIgnoreUnknownCa);
  transfer.verifyHost = !(impl_->securityFlags_ & kSecurityFlagIgnoreCertCnInvalid);
  // A page is held whole: its body has the page's own bound.
  transfer.maxBodyBytes = kMaxPageBodyBytes;
  impl_->askedUrl_ = transfer.url;
  impl_->result_ = performTransfer(std::move(transfer));
  impl_->sent_ = true;
  // Only a SendFailed outcome makes the send fail. Receive and read failures stay in result_ for
  // the later calls to report.
  if (impl_->result_.outcome != TransferOutcome::SendFailed) return true;
  noteTransferFailure(impl_->result_.failure, impl_->result_.failureUrl);
  return false;
}

bool WinHttpRequest::receiveResponse() {
  // Received only after a send whose outcome was neither SendFailed nor ReceiveFailed. A
  // ReadFailed exchange still counts as received, so its partial body can be read.
  impl_->received_ = impl_->sent_ && impl_->result_.outcome != TransferOutcome::SendFailed &&
              impl_->result_.outcome != TransferOutcome::ReceiveFailed;
  // Called without a prior send, it returns false and reports nothing.
  if (!impl_->received_ && impl_->sent_) noteTransferFailure(impl_->result_.failure, impl_->result_.failureUrl);
  return impl_->received_;
}

bool WinHttpRequest::queryDataAvailable(std::size_t& available) {
  if (!impl_->received_) return false;
  // The body bytes not yet handed out.
  available = impl_->result_.body.size() - impl_->readOffset_;
  // A body that broke off shows one more read, the one that fails.
  if (available == 0 && impl_->result_.outcome == TransferOutcome::ReadFailed && !impl_->readFailureReported_)
    available = 1;
  return true;
}

bool WinHttpRequest::readData(std::uint8_t* buffer, std::size_t size, std::size_t& read) {
  read = 0;
  if (!impl_->received_) return false;
  size_t left = impl_->result_.body.size() - impl_->readOffset_;
  // At the end of the body, a body that broke off fails this read and reports its failure, while a
  // whole body returns true with read at 0.
  if (left == 0) {
    if (impl_->result_.outcome == TransferOutcome::ReadFailed) {
      impl_->readFailureReported_ = true;
      noteTransferFailure(impl_->result_.failure, impl_->result_.failureUrl);
      return false;
    }
    return true;
  }
  read = std::min(size, left);
  std::memcpy(buffer, impl_->result_.body.data() + impl_->readOffset_, read);
  impl_->readOffset_ += read;
  return true;
}

bool WinHttpRequest::readAllData(Bytes& body) {
  if (!impl_->received_) return false;
  // With an empty target and nothing read yet, the body is moved rather than copied.
  if (body.empty() && impl_->readOffset_ == 0) {
    body = std::move(impl_->result_.body);
  } else {
    body.insert(body.end(), impl_->result_.body.begin() + static_cast<std::ptrdiff_t>(impl_->readOffset_),
                impl_->result_.body.end());
  }
  // After this the stored body is gone and readOffset_ is 0, so later reads find no bytes.
  impl_->result_.body.clear();
  impl_->readOffset_ = 0;
  // A ReadFailed body reports its failure here once; if a read has already reported it, this call
  // returns true.
  if (impl_->result_.outcome != TransferOutcome::ReadFailed || impl_->readFailureReported_) return true;
  impl_->readFailureReported_ = true;
  noteTransferFailure(impl_->result_.failure, impl_->result_.failureUrl);
  return false;
}

bool WinHttpRequest::queryHeaders(std::uint32_t infoLevel, char* buffer,
                                  std::size_t& bufferLength) {
  // Only the raw CRLF header text is served, and only after a response was received.
  if (!impl_->received_ || infoLevel != kWinHttpQueryRawHeadersCrlf) return false;
  return copyRawHeaderText(impl_->result_.rawHeaders, buffer, bufferLength);
}

bool WinHttpRequest::queryUrl(std::string& url) {
  if (!impl_->received_) return false;
  // After a redirect, the address the transport's last hop went to.
  if (!impl_->result_.finalUrl.empty() && impl_->result_.finalUrl != impl_->askedUrl_) {
    url = impl_->result_.finalUrl;
    return true;
  }
  const WinHttpConnection::Impl& connection = *impl_->connection_->impl_;
  const bool defaultPort = connection.port_ == (impl_->secure_ ? 443 : 80);
  url = std::string(impl_->secure_ ? "https://" : "http://") + connection.hostName_ +
        (defaultPort ? std::string() : ":" + std::to_string(connection.port_)) + impl_->objectName_;
  return true;
}

}  // namespace varnelo::platform
