// TODO(next step): the page request over the real WinHttp (WinHttpOpen,
// WinHttpConnect, WinHttpOpenRequest, WinHttpAddRequestHeaders,
// WinHttpSetCredentials, WinHttpSetOption, WinHttpSendRequest,
// WinHttpReceiveResponse, WinHttpQueryHeaders, WinHttpReadData), the
// objects below becoming thin owners of the real handles. Until then every
// session fails to open, so every page request fails the way it does when
// the service is missing, and a job on Windows saves no page.
#include "platform/winhttp_like.h"

namespace varnelo::platform {

bool winHttpCheckPlatform() { return false; }

bool winHttpCrackUrl(const std::string&, WinHttpUrlParts&) { return false; }

std::unique_ptr<WinHttpSession> WinHttpSession::open(int, const std::string&) { return nullptr; }

bool WinHttpSession::setTimeouts(int, int, int, int) { return false; }

std::unique_ptr<WinHttpConnection> WinHttpConnection::connect(const WinHttpSession&, const std::string&, int) {
  return nullptr;
}

std::unique_ptr<WinHttpRequest> WinHttpRequest::open(const WinHttpConnection&, const std::string&,
                                                     const std::string&, std::uint32_t) {
  return nullptr;
}

bool WinHttpRequest::setCredentials(std::uint32_t, std::uint32_t, const std::string&, const std::string&) {
  return false;
}

bool WinHttpRequest::setOption(std::uint32_t, std::uint32_t) { return false; }

bool WinHttpRequest::addRequestHeaders(const std::string&, std::uint32_t) { return false; }

bool WinHttpRequest::sendRequest(const Bytes&) { return false; }

bool WinHttpRequest::receiveResponse() { return false; }

bool WinHttpRequest::queryDataAvailable(std::size_t& available) {
  available = 0;
  return false;
}

bool WinHttpRequest::readData(std::uint8_t*, std::size_t, std::size_t& read) {
  read = 0;
  return false;
}

bool WinHttpRequest::readAllData(Bytes& body) {
  body.clear();
  return false;
}

bool WinHttpRequest::queryHeaders(std::uint32_t, char*, std::size_t&) { return false; }

}  // namespace varnelo::platform
