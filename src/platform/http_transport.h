// One HTTP/1.1 exchange over libcurl, as the WinHttp-like and WinINet-like
// objects need it: exactly the header lines given, the body sent whatever the
// verb, Basic credentials, a proxy, time-outs, redirects among http and https
// only, and the raw header text of the final response.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/transfer_failure.h"
#include "text/types.h"

namespace varnelo::platform {

// Bodies larger than this are not held: the exchange ends as a failed read.
inline constexpr std::size_t kMaxResponseBodyBytes = std::size_t{256} * 1024 * 1024;

// A page is held whole (it is decoded, named and searched), so its body has
// a much lower bound than a streamed picture's: twenty pages at once stay
// well under a gigabyte, while pages of real sites are far below it.
inline constexpr std::size_t kMaxPageBodyBytes = std::size_t{16} * 1024 * 1024;

// A streamed body waits in a buffer of about this size at most while the
// caller is not reading: the network is paused until the caller has read it.
inline constexpr std::size_t kStreamBufferBytes = std::size_t{64} * 1024;

// Bounds that hold for every exchange, whatever time-outs its caller set,
// so that no server can hold a worker for ever, not even one that keeps
// sending a byte now and then. Each value 0 means "no such bound".
struct TransferLimits {
  // Upper bounds on the caller's connect and stall time-outs (tests shorten
  // them; by default the caller's values stand).
  long maxConnectTimeoutMs = 0;
  long maxStallTimeoutMs = 0;
  // Once the response has begun, fewer than lowSpeedBytes arriving within
  // one window of lowSpeedWindowMs ends the exchange. The window is never
  // shorter than the exchange's own stall time-out, so a silence the
  // caller allows is never cut short by this rule.
  long lowSpeedWindowMs = 0;
  long lowSpeedBytes = 0;
  // The whole exchange, redirects included; never less than the
  // exchange's connect and stall time-outs together.
  long totalTimeoutMs = 0;
  // A lower body limit than kMaxResponseBodyBytes, and than an exchange's
  // own (tests lower it so that the limit is reached in a moment); 0: no
  // lower one.
  std::size_t maxBodyBytes = 0;
};

// The bounds in force unless a test changed them: 1 KiB per minute once the
// response has begun (a trickle of a byte a second ends after a minute or
// two, while any real slow link clears it by far), and 20 minutes for a
// whole exchange (a 256 MiB body still fits at about 220 KB/s).
inline constexpr TransferLimits kDefaultTransferLimits{
    .maxConnectTimeoutMs = 0,
    .maxStallTimeoutMs = 0,
    .lowSpeedWindowMs = 60 * 1000,
    .lowSpeedBytes = 1024,
    .totalTimeoutMs = 20 * 60 * 1000,
    .maxBodyBytes = 0,
};

// Replaces the process-wide bounds for every exchange that starts
// afterwards; for tests, which shorten them to keep hostile servers quick.
// The program itself never calls it.
void setTransferLimitsForTesting(const TransferLimits& limits);

// The bounds in force now.
TransferLimits transferLimits();

// Where an exchange stopped, in the terms of the calling objects: the
// request could not be sent, no response (headers) came back, or the body
// broke off after the final response's headers.
enum class TransferOutcome { Complete, SendFailed, ReceiveFailed, ReadFailed };

struct TransferRequest {
  std::string url;                       // absolute http:// or https:// address
  // The target of the first request line exactly as it goes on the wire
  // (no byte of it escaped or dropped, a "#" included); empty: the path and
  // query of `url`. Later hops of a redirect go where the Location says.
  // A hop to another host or port than `url`'s sends none of the caller's
  // Cookie and Authorization lines and no Basic credentials: those go only
  // where the caller gave them for.
  std::string requestTarget;
  std::string verb = "GET";              // sent as it stands
  std::string httpVersion = "HTTP/1.1";  // "HTTP/1.0" or "HTTP/1.1"
  // Header lines "Name: value" (no CR LF), sent in this order after Host and
  // before nothing else of the transport's own but Content-Length. With
  // cookiesWithinExchange, a redirect hop after the first sends its Cookie
  // line right after Host: the cookies earlier hops set, then the caller's.
  std::vector<std::string> headerLines;
  Bytes body;                 // sent whatever the verb
  bool alwaysSendLength = false;  // send "Content-Length: 0" for an empty body too
  std::string proxy;          // "host:port" of an HTTP proxy; empty: direct
  std::string userName, password;            // Basic at the server when both are set
  std::string proxyUserName, proxyPassword;  // Basic at the proxy when both are set
  long connectTimeoutMs = 0;  // name lookup, connection and TLS handshake; 0: none
  long stallTimeoutMs = 0;    // longest time without a byte moving; 0: none
  // Follows a 301, 302, 303, 307 or 308 with a Location, at every hop
  // alike (any other status is final), at most 10 times, to http and https
  // only; the body of a redirect is not read.
  bool followRedirects = true;
  bool verifyPeer = false;      // check the certificate chain
  bool verifyHost = false;      // check the certificate's name
  // Send and keep cookies in the process-wide store, by the cookies' own
  // domain, path, secure and expiry rules, at every hop.
  bool useCookieStore = false;
  // Cookies that one hop of a redirect sets go out on the hops that follow,
  // in the same Cookie line as the caller's; none outlive the exchange.
  bool cookiesWithinExchange = false;
  // A body limit below kMaxResponseBodyBytes for this exchange (a page's,
  // which is held whole); 0: kMaxResponseBodyBytes.
  std::size_t maxBodyBytes = 0;
};

struct TransferResult {
  TransferOutcome outcome = TransferOutcome::SendFailed;
  // Status line and header lines of the final response, each ending in
  // CR LF, then one empty line; empty when no final response arrived.
  std::string rawHeaders;
  Bytes body;  // what arrived of the final response's body (nothing over the limit)
  // Why the exchange did not come whole; none when it did.
  TransferFailure failure = TransferFailure::none;
  // The address the final response came from: `url` as asked unless a
  // redirect was followed (then the scheme's default port left out);
  // empty when no final response arrived.
  std::string finalUrl;
  // The address of the hop under way when the exchange failed (the first
  // one's, or a redirect's target); empty when it came whole.
  std::string failureUrl;
};

// Performs one exchange; never throws. A caller done with `request` moves
// it in: a long address is not copied for the exchange.
TransferResult performTransfer(TransferRequest request);

class TransferExchange;

// One exchange whose body the caller pulls as it arrives: the network is
// read only as the caller reads, so that no more than a small buffer of the
// body (kStreamBufferBytes) is ever held, whatever its size. The body limit
// holds as for performTransfer, counted as the body streams.
class TransferStream {
 public:
  TransferStream();
  // Ends an exchange still under way; the rest of its body is not read.
  ~TransferStream();
  TransferStream(TransferStream&&) noexcept;
  TransferStream& operator=(TransferStream&&) noexcept;

  // Sends `request` and waits until the final response's headers are in:
  // true then. False when no final response came back (the request could
  // not be sent, or no response or only part of its headers arrived).
  bool open(TransferRequest request);

  // The final response's headers as TransferResult has them; empty until
  // open succeeded.
  const std::string& rawHeaders() const;

  // Pulls the next bytes of the body, at most `size`, into `buffer`, and
  // waits for the network only when none are at hand; `read` 0 and true at
  // the end of a whole body. False (with `read` 0) when the body broke off,
  // passed the limit or ran out of time, or open did not succeed.
  bool read(std::uint8_t* buffer, std::size_t size, std::size_t& read);

  // Ends the exchange now, as the destructor does.
  void close();

  // Why open or read failed; none while neither did.
  TransferFailure failure() const;
  // The address of the hop under way when open or read failed; empty
  // while neither did.
  std::string failureUrl() const;

  // The address of the final response, as TransferResult has it; empty
  // until open succeeded.
  const std::string& finalUrl() const;

 private:
  std::unique_ptr<TransferExchange> exchange_;
};

// The entry of a proxy list in the platform's notation ("host:port",
// "http=host:port", "https=host:port", entries separated by ";" or
// spaces, an optional "http://" before the host) that applies to `scheme`
// ("http" or "https"): the first entry for that scheme, else the first
// entry without a scheme; empty when none applies.
std::string proxyForScheme(const std::string& proxyList, const std::string& scheme);

// True when `line` can be sent as one header line: a name of visible ASCII
// bytes, a ":", and no control byte (below 0x20, or 0x7F) anywhere.
bool isSendableHeaderLine(const std::string& line);

// Runs the transport's one-time set-up; later calls do nothing. Performing
// an exchange calls it too, so calling it early only moves the cost.
void initialiseHttpTransport();

// Copies `headers` with its terminating NUL into `buffer` when
// `bufferLength` is enough, and sets `bufferLength` to the text's length;
// otherwise sets `bufferLength` to the size needed and returns false.
bool copyRawHeaderText(const std::string& headers, char* buffer, std::size_t& bufferLength);

}  // namespace varnelo::platform
