// The picture request and its address parsing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/transfer_failure.h"
#include "text/types.h"

namespace varnelo {

// Takes a response body as it arrives instead of it being returned whole.
class BodySink {
 public:
  virtual ~BodySink() = default;
  // The final response's raw headers, before any byte of its body; false
  // when its body is not wanted, which ends the request unread.
  virtual bool start(const Text& responseHeaders) = 0;
  // The next `size` bytes of the body; false ends the request.
  virtual bool take(const std::uint8_t* data, std::size_t size) = 0;
  // Called once, after the last byte, when the whole body arrived and every
  // take was accepted; never for a body that broke off or passed the limit.
  virtual void finish() = 0;
};

// Arguments of fetchWithWinInet in their call order. `cookies` null means
// "not supplied"; pointing at an empty text means supplied empty.
struct WinInetOptions {
  Text url{};
  int method = 0;
  Text postText{};
  Text* cookies = nullptr;
  Text* receivedCookies = nullptr;
  Text headers{};
  Text* responseHeaders = nullptr;
  bool noRedirect = false;
  Bytes postBytes{};
  Text proxy{};
  bool mergeReceivedCookies = true;
  bool addDefaultHeaders = true;
  bool normaliseHeaders = true;
  // Where the body goes as it arrives; null: it is returned whole.
  BodySink* bodySink = nullptr;
  // Why the request failed (none when a response came whole).
  platform::TransferFailure* failure = nullptr;
  // Basic credentials at the proxy, set on the request when both are given.
  Text proxyUser{};
  Text proxyPassword{};
};

// Fetches `options.url` and returns the response body as received; empty
// when no request could be made or the body came short, and always with a
// body sink, which has received the body instead.
Bytes fetchWithWinInet(const WinInetOptions& options);

// The lower-cased host of `url`, with its ":port" when `keepPort`.
Text hostOfUrl(const Text& url, bool keepPort = false);

// The port of `url`: explicit, else 443 for https, else 80.
int portOfUrl(const Text& url);

// The path of `url` from the first "/" after the host, query included; "/".
Text pathOfUrl(const Text& url);

// The trimmed text after the first ":" of `text`; empty without one.
Text valueAfterColon(const Text& text);

}  // namespace varnelo
