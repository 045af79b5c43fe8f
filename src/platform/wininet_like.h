// Root, connection and request objects in the shape of the Windows WinINet
// interface (its ANSI calls), as the picture request drives them. Texts are
// bytes in code page 936; option numbers and flag values are the
// interface's own.
//
// Without time-outs a dead or stalled server would hold a worker for ever;
// the objects give up (on Windows at deadlines the objects keep themselves,
// whatever WinINet does, on Linux in the stand-ins) after
// kWinInetConnectTimeoutMs without a connection (name lookup, TCP and TLS
// handshake together) and after kWinInetStallTimeoutMs without a single
// byte moving in either direction; the bounds of TransferLimits (a
// low-speed floor and a total time) end a trickle.
//
// Without INTERNET_FLAG_NO_COOKIES a request takes part in a process-wide
// cookie store (on Windows WinINet's own; on Linux one of ours, guarded by
// a lock): it sends the stored cookies
// that match its address and keeps the cookies its responses set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/http_transport.h"
#include "text/types.h"

namespace varnelo::platform {

inline constexpr long kWinInetConnectTimeoutMs = 60000;
inline constexpr long kWinInetStallTimeoutMs = 30000;

inline constexpr int kInternetOpenTypePreconfig = 0;
inline constexpr int kInternetOpenTypeDirect = 1;
inline constexpr int kInternetOpenTypeProxy = 3;
inline constexpr int kInternetServiceHttp = 3;

inline constexpr std::uint32_t kInternetFlagReload = 0x80000000;
inline constexpr std::uint32_t kInternetFlagNeedFile = 0x00000010;
inline constexpr std::uint32_t kInternetFlagNoCacheWrite = 0x04000000;
inline constexpr std::uint32_t kInternetFlagNoCookies = 0x00080000;
inline constexpr std::uint32_t kInternetFlagNoAutoRedirect = 0x00200000;
inline constexpr std::uint32_t kInternetFlagSecure = 0x00800000;
inline constexpr std::uint32_t kInternetFlagIgnoreRedirectToHttps = 0x00004000;

inline constexpr std::uint32_t kInternetOptionSecurityFlags = 31;
inline constexpr std::uint32_t kInternetOptionProxyUsername = 43;
inline constexpr std::uint32_t kInternetOptionProxyPassword = 44;
inline constexpr std::uint32_t kWinInetSecurityIgnoreUnknownCa = 0x00000100;
inline constexpr std::uint32_t kWinInetSecurityIgnoreCertCnInvalid = 0x00001000;

inline constexpr std::uint32_t kHttpQueryRawHeadersCrlf = 22;

class WinInetRoot {
 public:
  // Null for an unknown access type, or a proxy access type without a
  // proxy list. `proxy` is a proxy list in the interface's notation
  // ("host:port" for every scheme, "http=host:port" for http only).
  static std::unique_ptr<WinInetRoot> open(const std::string& agent, int accessType,
                                           const std::string& proxy,
                                           const std::string& proxyBypass, std::uint32_t flags);
  WinInetRoot();
  ~WinInetRoot();

 private:
  // Each platform's own state: the Windows interface's handle, or the
  // settings the Linux stand-in hands to its transport.
  friend class WinInetConnection;
  friend class WinInetRequest;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

class WinInetConnection {
 public:
  // Null for an empty host, a port outside 0-65535 or a service other than
  // HTTP. Port 0 means the default port of the request's scheme.
  static std::unique_ptr<WinInetConnection> connect(const WinInetRoot& root,
                                                    const std::string& host, int port,
                                                    int service);
  WinInetConnection();
  ~WinInetConnection();

 private:
  friend class WinInetRequest;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

class WinInetRequest {
 public:
  // Null for an empty verb, or a version other than "HTTP/1.0" and
  // "HTTP/1.1" (empty means "HTTP/1.1"). An empty path means "/".
  static std::unique_ptr<WinInetRequest> open(const WinInetConnection& connection,
                                              const std::string& verb, const std::string& path,
                                              const std::string& version, std::uint32_t flags);
  WinInetRequest();
  ~WinInetRequest();

  // Security flags (certificate errors to ignore); false for other options.
  bool setOption(std::uint32_t option, std::uint32_t value);

  // The proxy's user name or password for Basic credentials; false for
  // other options.
  bool setTextOption(std::uint32_t option, const std::string& value);

  // Sends the request with the header lines of `headers` (separated by
  // CR LF) and `body`, and returns once the response headers are in; the
  // body is then read with readFile. False when no response came back: a
  // host that is not found or not reachable, a host name that cannot be
  // one, a header line that is not one, a time-out.
  bool sendRequest(const std::string& headers, const Bytes& body);

  // Pulls the next bytes of the body from the network, up to `size`, into
  // `buffer`, waiting only while none are at hand; `read` 0 at the end. No
  // more than a small buffer of the body is held between reads, whatever
  // its size. False (with `read` 0) when nothing was received, or the body
  // broke off before its end or passed the body limit.
  bool readFile(std::uint8_t* buffer, std::size_t size, std::size_t& read);

  // The raw response headers (info level 22): status line and header lines
  // each ending in CR LF, then an empty line, then a NUL, into a buffer of
  // `bufferLength` bytes. False when there is no response or the text with
  // its NUL does not fit (`bufferLength` then says what is needed); on
  // success `bufferLength` is the length without the NUL.
  bool queryInfo(std::uint32_t infoLevel, char* buffer, std::size_t& bufferLength);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace varnelo::platform
