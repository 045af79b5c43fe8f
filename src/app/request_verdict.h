// What the engine makes of one page or picture request: whether it ended
// well, whether it is worth making again, and why it failed, in words a
// person reads.
#pragma once

#include <cstdint>
#include <string>

#include "platform/transfer_failure.h"
#include "text/types.h"

namespace varnelo {

// Why a page or picture did not end well; the words for each are
// failureReason's.
enum class FailureKind {
  none,               // it ended well
  noAddress,          // the mention gave no address, so nothing was asked for
  emptyAnswer,        // a whole answer of 2xx with an empty body
  notFetchable,       // refused before sending (not http or https, a control byte)
  errorStatus,        // answered with a status outside 200-299
  noHttpAnswer,       // what came back has no readable status line
  noConnection,       // the host could not be reached (see `connection`)
  hostGaveUp,         // the host failed to connect too often earlier in the job
  noAnswer,           // connected (or nothing known), but no answer came
  timedOut,           // the answer stalled
  overTime,           // the whole exchange passed its bound of time
  cutShort,           // the body ended before HTTP says it ends
  tooLarge,           // the body passed the bound
  tooManyRedirects,   // the redirects did not end
  diskFull,           // a write failed for want of space
  cannotWrite,        // a write failed for another reason (see `what`)
};

// The facts the words of a failure are made of; only those of its kind
// are read.
struct FailureFacts {
  FailureKind kind = FailureKind::none;
  // errorStatus: the raw header block whose status line is quoted.
  Text responseHeaders;
  // noConnection: how the connection failed (refused, nameNotResolved,
  // unreachable, connectTimeout, tlsFailed).
  platform::TransferFailure connection = platform::TransferFailure::none;
  // timedOut, and noConnection by connectTimeout: the time-out in seconds;
  // overTime: the whole exchange's bound in seconds.
  long timeoutSeconds = 0;
  // cutShort: the bytes of the body that came; tooLarge: the bound.
  std::uint64_t bytes = 0;
  // tooLarge: "page" or "picture"; diskFull and cannotWrite: the path that
  // could not be written ("data/pic/X/3.jpg").
  Text what;
  // diskFull and cannotWrite: the system's words for why.
  std::string systemReason;
  // The proxy "host:port" the request went through, if any: a failure to
  // reach it, no answer through it, a refusal by it (407) or its host given
  // up names it.
  Text proxy;
};

// The reason in a few ASCII words: "404 Not Found" (the status line's code
// and text, only printable ASCII kept, at most 60 bytes), "no connection
// (refused)", "no connection (name not found)", "no connection (host gave
// up earlier)", "time-out after 30 s", "no end after 20 min" (the whole
// exchange's bound: in seconds when not whole minutes), "body cut short
// after 120 KiB",
// "page larger than 16 MiB", "address not fetchable", "no HTTP answer",
// "too many redirects", "cannot write data/pic/X/3.jpg: No space left on
// device" (the path and the system's words), "no address", "empty answer";
// empty for FailureKind::none.
// These are the English words; in the user's language (app/messages.h)
// they are that language's, as code page 936 text, with the server's status
// text kept as it came after them ("服务器答复 404 Not Found").
// Through a proxy, a failure to connect, no answer (a tunnel the proxy did
// not open) and a 407 answer are told as the proxy's: "proxy
// 127.0.0.1:3128: no connection (refused)".
Text failureReason(const FailureFacts& facts);

// The verdict on one request.
struct Verdict {
  enum class End {
    ok,          // the page or the picture is in hand
    empty,       // nothing to have: no address, or a whole empty answer
    unanswered,  // no answer came (no connection, the host given up, nothing back)
    failed,      // an answer that is not the page or picture, or none could be asked for
  };
  End end = End::ok;
  // Asking again may give another result (no connection, a time-out, a
  // body cut short, a status such as 503); never for a request that was
  // not sent, nor for an answer that will not change.
  bool mayRetry = false;
  FailureFacts facts;
};

// What a page request came to. `statusText` is the request's status
// output (its numbered messages, or the status); `failure` its failure
// output; `bodyBytes` the raw body that came; `pageEmpty` whether the
// decoded page is empty.
struct PageRequestReport {
  Text statusText;
  Text responseHeaders;
  platform::TransferFailure failure = platform::TransferFailure::none;
  std::uint64_t bodyBytes = 0;
  bool pageEmpty = true;
};

// ok only for a 2xx answer whose body came whole and is not empty. An
// answer without a readable status line is never a page.
Verdict judgePage(const PageRequestReport& report);

// What a picture request came to. `bodyWhole`: the body arrived to its end
// (finish was called); `bodyBytes`: how much of it came.
struct PictureRequestReport {
  bool hasAddress = true;
  Text responseHeaders;
  platform::TransferFailure failure = platform::TransferFailure::none;
  bool bodyWhole = false;
  std::uint64_t bodyBytes = 0;
};

// ok only for a 2xx answer whose body came whole and is not empty; a whole
// empty 2xx answer, or no address, is empty. A picture whose status cannot
// be known (no readable status line) is failed, never saved. A body that
// did not come whole is failed and may be retried (except one over the
// bound). Write failures are the caller's to judge.
Verdict judgePicture(const PictureRequestReport& report);

// The verdict for a request not made because its host was given up.
Verdict hostGaveUpVerdict();

// The verdict for a write to `path` (code page 936, "./" in front left
// out of the words) that failed just now, for the reason the platform
// keeps (platform::lastFileError).
Verdict writeFailedVerdict(const Text& path);

// True when `responseHeaders` hold anything: the picture request hands back
// its header buffer as it was (blanks) when no answer came.
bool isAnyAnswer(const Text& responseHeaders);

// True when a status line "HTTP/x nnn ..." opens `responseHeaders` with a
// code of 200-299.
bool isSuccessStatus(const Text& responseHeaders);

}  // namespace varnelo
