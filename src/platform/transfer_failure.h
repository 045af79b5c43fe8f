// Why the last request on this thread failed, in terms a person and the
// engine's host bookkeeping can use. The request objects of each platform
// note it where a call fails (as the Windows services keep a last error per
// thread); the page and picture requests hand it to their callers.
#pragma once

#include <string>
#include <string_view>

namespace varnelo::platform {

enum class TransferFailure {
  none,             // no failure noted
  notSent,          // refused before anything went on the wire (bad address, control byte)
  nameNotResolved,  // the host name has no address
  refused,          // the host answered the connection attempt with a refusal
  unreachable,      // no route to the host, or the network is down
  connectTimeout,   // the connection (or its TLS handshake) did not complete in time
  tlsFailed,        // the TLS handshake failed
  noResponse,       // connected and sent, but the connection closed before a response
  timedOut,         // the connection stood, then the exchange stalled or trickled
  overTime,         // the whole exchange ran past its bound of time (20 minutes)
  cutShort,         // the body ended before HTTP said it ends
  tooLarge,         // the body passed the size limit
  tooManyRedirects, // a redirect chain passed the hop limit (or looped)
  badResponse,      // what came back is not HTTP (no status line)
};

// True for the failures that say the host itself cannot be reached
// (name, refusal, no route, connect time-out, TLS): the ones the engine
// counts per host. An HTTP status is never one.
bool isConnectionFailure(TransferFailure failure);

// The failure noted last on this thread; none after clearTransferFailure.
// `hopAddress` is the absolute address the exchange was asking when it
// failed (after a redirect, the redirect's target), so that a host that
// cannot be reached is told apart from the live one that sent there; empty
// when the request objects do not know it.
TransferFailure lastTransferFailure();
void noteTransferFailure(TransferFailure failure, std::string_view hopAddress = {});
void clearTransferFailure();

// The hop address noted with the last failure; empty after
// clearTransferFailure or when none was given.
const std::string& lastFailureAddress();

}  // namespace varnelo::platform
