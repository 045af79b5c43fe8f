#include "app/request_verdict.h"

#include <algorithm>
#include <cerrno>
#include <string>

#include "app/messages.h"
#include "app/page_worker.h"
#include "app/retry_policy.h"
#include "http/winhttp_request.h"
#include "platform/files.h"
#include "platform/http_transport.h"
#include "platform/wininet_like.h"
#include "text/code_page.h"

namespace varnelo {

namespace {

using platform::TransferFailure;
using End = Verdict::End;

// The page request's time-outs (connect, send and receive alike) when its
// caller gives none, as the worker does.
constexpr long kPageTimeoutMs = 30000;

// The time-out `ms` as it is in force (a test may have lowered it to
// `bound`; 0: not lowered), in whole seconds rounded up.
long secondsInForce(long ms, long bound) {
  if (bound > 0 && bound < ms) ms = bound;
  return (ms + 999) / 1000;
}
long connectSeconds(long ms) { return secondsInForce(ms, platform::transferLimits().maxConnectTimeoutMs); }
long stallSeconds(long ms) { return secondsInForce(ms, platform::transferLimits().maxStallTimeoutMs); }

// The whole exchange's bound in force for an exchange with these connect
// and stall time-outs, in whole seconds rounded up: never less than the
// two together, as the request objects hold it.
long wholeSeconds(long connectMs, long stallMs) {
  const platform::TransferLimits bounds = platform::transferLimits();
  if (bounds.totalTimeoutMs <= 0) return 0;
  const auto inForce = [](long ms, long bound) { return bound > 0 && bound < ms ? bound : ms; };
  const long ms = std::max(bounds.totalTimeoutMs, inForce(connectMs, bounds.maxConnectTimeoutMs) +
                                                      inForce(stallMs, bounds.maxStallTimeoutMs));
  return (ms + 999) / 1000;
}
constexpr std::size_t kMaxQuotedStatus = 60;

// The status line's code and text ("404 Not Found"), printable ASCII only.
Text quotedStatus(const Text& responseHeaders) {
  const std::size_t lineEnd = std::min(responseHeaders.find("\r\n"), responseHeaders.size());
  const std::size_t space = responseHeaders.find(' ');
  Text quoted;
  if (space == Text::npos || space >= lineEnd) return quoted;
  for (std::size_t i = space + 1; i < lineEnd && quoted.size() < kMaxQuotedStatus; ++i) {
    const auto byte = static_cast<unsigned char>(responseHeaders[i]);
    if (byte >= 0x20 && byte < 0x7F) quoted.push_back(static_cast<char>(byte));
  }
  while (!quoted.empty() && quoted.back() == ' ') quoted.pop_back();
  return quoted;
}

// `bytes` as "300 bytes", "120 KiB" (rounded down) or "16 MiB" (whole MiB
// only; otherwise KiB).
Text sizeInWords(std::uint64_t bytes) {
  constexpr std::uint64_t kKiB = 1024;
  constexpr std::uint64_t kMiB = kKiB * 1024;
  if (bytes == 1) return message("1 byte");
  if (bytes < kKiB) return formatMessage("{1} bytes", {std::to_string(bytes)});
  if (bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
  return std::to_string(bytes / kKiB) + " KiB";
}

// The words below are UTF-8 messages; failureReason makes Text of them.
std::string connectionWords(TransferFailure failure, long timeoutSeconds) {
  switch (failure) {
    case TransferFailure::refused: return message("refused");
    case TransferFailure::nameNotResolved: return message("name not found");
    case TransferFailure::unreachable: return message("unreachable");
    case TransferFailure::connectTimeout: return formatMessage("time-out after {1} s", {std::to_string(timeoutSeconds)});
    case TransferFailure::tlsFailed: return message("TLS failed");
    default: return message("failed");
  }
}

// What could not be written or was too large, in words: "page", "picture",
// a file name as it is, or `otherwise` when none is named.
std::string whatWords(const Text& what, std::string_view otherwise) {
  if (what.empty()) return std::string(otherwise);
  if (what == "page") return message("page");
  if (what == "picture") return message("picture");
  return gbkToUtf8(what);
}

// The words of a failure, as UTF-8.
std::string reasonWords(const FailureFacts& facts) {
  switch (facts.kind) {
    case FailureKind::none: return std::string();
    case FailureKind::noAddress: return message("no address");
    case FailureKind::emptyAnswer: return message("empty answer");
    case FailureKind::notFetchable: return message("address not fetchable");
    case FailureKind::errorStatus: {
      const Text quoted = quotedStatus(facts.responseHeaders);
      if (quoted.empty()) return message("error status");
      // The server's own words stay as they are; an English reader needs
      // nothing before them, a translation says what they are.
      if (messageLanguage() == MessageLanguage::english) return quoted;
      return formatMessage("the server answered {1}", {quoted});
    }
    case FailureKind::noHttpAnswer: return message("no HTTP answer");
    case FailureKind::noConnection:
      return formatMessage("no connection ({1})", {connectionWords(facts.connection, facts.timeoutSeconds)});
    case FailureKind::hostGaveUp: return message("no connection (host gave up earlier)");
    case FailureKind::noAnswer: return message("no answer");
    case FailureKind::timedOut: return formatMessage("time-out after {1} s", {std::to_string(facts.timeoutSeconds)});
    case FailureKind::overTime:
      if (facts.timeoutSeconds >= 60 && facts.timeoutSeconds % 60 == 0)
        return formatMessage("no end after {1} min", {std::to_string(facts.timeoutSeconds / 60)});
      return formatMessage("no end after {1} s", {std::to_string(facts.timeoutSeconds)});
    case FailureKind::cutShort: return formatMessage("body cut short after {1}", {sizeInWords(facts.bytes)});
    case FailureKind::tooLarge:
      return formatMessage("{1} larger than {2}", {whatWords(facts.what, message("body")), sizeInWords(facts.bytes)});
    case FailureKind::tooManyRedirects: return message("too many redirects");
    case FailureKind::diskFull:
    case FailureKind::cannotWrite:
      // The path and the system's own words for why ("No space left on
      // device").
      return formatMessage("cannot write {1}: {2}",
                           {whatWords(facts.what, message("file")),
                            facts.systemReason.empty() ? platform::errorText(EIO) : facts.systemReason});
  }
  return std::string();
}

Verdict verdict(End end, bool mayRetry, FailureFacts facts) {
  Verdict v;
  v.end = end;
  v.mayRetry = mayRetry;
  v.facts = std::move(facts);
  return v;
}

Verdict simple(End end, bool mayRetry, FailureKind kind) {
  FailureFacts facts;
  facts.kind = kind;
  return verdict(end, mayRetry, std::move(facts));
}

// The verdict a failure of the transport itself gives, when it settles the
// matter whatever the headers say; nullopt-like `none` kind otherwise.
// Connection failures may pass; a request not sent, a loop of redirects or
// an answer that is no HTTP never change.
bool transportVerdict(TransferFailure failure, long connectTimeoutSeconds, Verdict* out) {
  if (failure == TransferFailure::notSent) {
    *out = simple(End::failed, false, FailureKind::notFetchable);
    return true;
  }
  if (failure == TransferFailure::tooManyRedirects) {
    *out = simple(End::failed, false, FailureKind::tooManyRedirects);
    return true;
  }
  if (failure == TransferFailure::badResponse) {
    *out = simple(End::failed, false, FailureKind::noHttpAnswer);
    return true;
  }
  if (platform::isConnectionFailure(failure)) {
    FailureFacts facts;
    facts.kind = FailureKind::noConnection;
    facts.connection = failure;
    facts.timeoutSeconds = connectTimeoutSeconds;
    *out = verdict(End::unanswered, true, std::move(facts));
    return true;
  }
  return false;
}

// A 2xx answer whose body did not come whole: over the bound it stays
// over (final); a stall or a cut may pass.
Verdict brokenBody(TransferFailure failure, std::uint64_t bodyBytes, long stallTimeoutSeconds, long wholeSeconds,
                   std::uint64_t bound, const Text& what) {
  FailureFacts facts;
  if (failure == TransferFailure::tooLarge) {
    facts.kind = FailureKind::tooLarge;
    facts.bytes = bound;
    facts.what = what;
    return verdict(End::failed, false, std::move(facts));
  }
  if (failure == TransferFailure::timedOut) {
    facts.kind = FailureKind::timedOut;
    facts.timeoutSeconds = stallTimeoutSeconds;
    return verdict(End::failed, true, std::move(facts));
  }
  if (failure == TransferFailure::overTime) {
    facts.kind = FailureKind::overTime;
    facts.timeoutSeconds = wholeSeconds;
    return verdict(End::failed, true, std::move(facts));
  }
  facts.kind = FailureKind::cutShort;
  facts.bytes = bodyBytes;
  return verdict(End::failed, true, std::move(facts));
}

// A readable status outside 2xx: failed, retried when it may pass.
Verdict errorStatus(const Text& responseHeaders) {
  FailureFacts facts;
  facts.kind = FailureKind::errorStatus;
  facts.responseHeaders = responseHeaders;
  return verdict(End::failed, isPassingStatus(statusCodeOf(responseHeaders)), std::move(facts));
}

// No answer came: a stall may pass, and so may a closed connection or a
// failure nobody named.
Verdict noAnswer(TransferFailure failure, long stallTimeoutSeconds, long wholeSeconds) {
  if (failure == TransferFailure::timedOut || failure == TransferFailure::overTime) {
    FailureFacts facts;
    facts.kind = failure == TransferFailure::timedOut ? FailureKind::timedOut : FailureKind::overTime;
    facts.timeoutSeconds = failure == TransferFailure::timedOut ? stallTimeoutSeconds : wholeSeconds;
    return verdict(End::unanswered, true, std::move(facts));
  }
  return simple(End::unanswered, true, FailureKind::noAnswer);
}

bool isPageRequestMessage(const Text& statusText) {
  for (const Text* message : {&kMessage700, &kMessage701, &kMessage702, &kMessage703, &kMessage704,
                              &kMessage705, &kMessage707, &kMessage708, &kMessage709, &kMessage710,
                              &kMessageCertificate}) {
    if (statusText == *message) return true;
  }
  return false;
}


}  // namespace

Text failureReason(const FailureFacts& facts) {
  const bool byProxy = !facts.proxy.empty() &&
                      (facts.kind == FailureKind::noConnection || facts.kind == FailureKind::hostGaveUp ||
                       facts.kind == FailureKind::noAnswer ||
                       (facts.kind == FailureKind::errorStatus && statusCodeOf(facts.responseHeaders) == 407));
  const std::string reason = reasonWords(facts);
  return messageAsText(byProxy ? formatMessage("proxy {1}: {2}", {gbkToUtf8(facts.proxy), reason}) : reason);
}

bool isAnyAnswer(const Text& responseHeaders) {
  return responseHeaders.find_first_not_of(' ') != Text::npos;
}

bool isSuccessStatus(const Text& responseHeaders) {
  const int code = statusCodeOf(responseHeaders);
  return code >= 200 && code <= 299;
}

Verdict judgePage(const PageRequestReport& report) {
  Verdict v;
  // The page request gives name lookup and connection the page time-out
  // each: a connection that never stands is waited for as long as both.
  if (transportVerdict(report.failure, connectSeconds(2 * kPageTimeoutMs), &v)) return v;
  // The messages before the request is sent: nothing went on the wire.
  if (isPageRequestMessage(report.statusText)) return simple(End::failed, false, FailureKind::notFetchable);
  const long whole = wholeSeconds(2 * kPageTimeoutMs, kPageTimeoutMs);
  if (!isAnyAnswer(report.responseHeaders)) return noAnswer(report.failure, stallSeconds(kPageTimeoutMs), whole);
  if (statusCodeOf(report.responseHeaders) == 0) return simple(End::failed, false, FailureKind::noHttpAnswer);
  if (!isSuccessStatus(report.responseHeaders)) return errorStatus(report.responseHeaders);
  if (report.statusText == kMessage713 || report.failure == TransferFailure::tooLarge ||
      report.failure == TransferFailure::cutShort || report.failure == TransferFailure::timedOut ||
      report.failure == TransferFailure::overTime) {
    return brokenBody(report.failure, report.bodyBytes, stallSeconds(kPageTimeoutMs), whole,
                      platform::kMaxPageBodyBytes, "page");
  }
  // A whole empty page names nothing and holds nothing: no page of the list.
  if (report.pageEmpty) return simple(End::failed, false, FailureKind::emptyAnswer);
  return v;
}

Verdict judgePicture(const PictureRequestReport& report) {
  Verdict v;
  if (!report.hasAddress) return simple(End::empty, false, FailureKind::noAddress);
  if (transportVerdict(report.failure, connectSeconds(platform::kWinInetConnectTimeoutMs), &v)) return v;
  const long stall = stallSeconds(platform::kWinInetStallTimeoutMs);
  const long whole = wholeSeconds(platform::kWinInetConnectTimeoutMs, platform::kWinInetStallTimeoutMs);
  if (!isAnyAnswer(report.responseHeaders)) {
    // Bytes without any header: what came is no HTTP.
    if (report.bodyBytes != 0) return simple(End::failed, false, FailureKind::noHttpAnswer);
    return noAnswer(report.failure, stall, whole);
  }
  if (statusCodeOf(report.responseHeaders) == 0) return simple(End::failed, false, FailureKind::noHttpAnswer);
  if (!isSuccessStatus(report.responseHeaders)) return errorStatus(report.responseHeaders);
  if (!report.bodyWhole) {
    return brokenBody(report.failure, report.bodyBytes, stall, whole, platform::kMaxResponseBodyBytes,
                      "picture");
  }
  if (report.bodyBytes == 0) return simple(End::empty, false, FailureKind::emptyAnswer);
  return v;
}

Verdict hostGaveUpVerdict() { return simple(End::unanswered, false, FailureKind::hostGaveUp); }

Verdict writeFailedVerdict(const Text& path) {
  const int error = platform::lastFileError();
  FailureFacts facts;
  facts.kind = error == ENOSPC ? FailureKind::diskFull : FailureKind::cannotWrite;
  facts.what = path.starts_with("./") ? path.substr(2) : path;
  facts.systemReason = platform::errorText(error);
  return verdict(End::failed, false, std::move(facts));
}

}  // namespace varnelo
