// TODO(next step): the picture request over the real WinINet
// (InternetOpenW, InternetConnectW, HttpOpenRequestW,
// HttpAddRequestHeadersW, HttpSendRequestW, HttpQueryInfoW,
// InternetReadFile), the objects below becoming thin owners of the real
// handles; cookies are then WinINet's own. Until then every root fails to
// open, so every picture request fails and leaves no file.
#include "platform/wininet_like.h"

namespace varnelo::platform {

// The request object's header still names the Linux exchange; until the
// request owns the real handles, nothing of it is ever made here.
struct TransferExchange {};
TransferStream::~TransferStream() = default;

std::unique_ptr<WinInetRoot> WinInetRoot::open(const std::string&, int, const std::string&, const std::string&,
                                               std::uint32_t) {
  return nullptr;
}

std::unique_ptr<WinInetConnection> WinInetConnection::connect(const WinInetRoot&, const std::string&, int, int) {
  return nullptr;
}

std::unique_ptr<WinInetRequest> WinInetRequest::open(const WinInetConnection&, const std::string&,
                                                     const std::string&, const std::string&, std::uint32_t) {
  return nullptr;
}

bool WinInetRequest::setOption(std::uint32_t, std::uint32_t) { return false; }

bool WinInetRequest::sendRequest(const std::string&, const Bytes&) { return false; }

bool WinInetRequest::readFile(std::uint8_t*, std::size_t, std::size_t& read) {
  read = 0;
  return false;
}

bool WinInetRequest::queryInfo(std::uint32_t, char*, std::size_t&) { return false; }

bool WinInetRequest::answered() const { return false; }

}  // namespace varnelo::platform
