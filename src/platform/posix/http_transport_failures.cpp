#include "platform/posix/http_transport_failures.h"

#include <cerrno>

namespace varnelo::platform {

namespace {

bool isTlsFailure(CURLcode code) {
  switch (code) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
    case CURLE_USE_SSL_FAILED:
      return true;
    default:
      return false;
  }
}

// True when the request never left: the connection (its TLS handshake and
// any proxy tunnel included) was not set up.
bool neverConnected(CURL* easy) {
  curl_off_t pretransfer = 0;
  curl_easy_getinfo(easy, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
  return pretransfer == 0;
}

// Why no final response's headers came back.
TransferFailure failureBeforeHeaders(CURLcode code, const Capture& capture, CURL* easy) {
  if (capture.tooSlow) return TransferFailure::timedOut;
  if (capture.conflictingLengths) return TransferFailure::badResponse;
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return TransferFailure::nameNotResolved;
    case CURLE_COULDNT_CONNECT: {
      long error = 0;
      curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &error);
      if (error == ECONNREFUSED) return TransferFailure::refused;
      if (error == ETIMEDOUT) return TransferFailure::connectTimeout;
      return TransferFailure::unreachable;
    }
    case CURLE_OPERATION_TIMEDOUT:
      return neverConnected(easy) ? TransferFailure::connectTimeout : TransferFailure::timedOut;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_UNSUPPORTED_PROTOCOL:  // an answer of HTTP/0.9: no status line
      return TransferFailure::badResponse;
    case CURLE_URL_MALFORMAT:
      return TransferFailure::notSent;
    default:
      break;
  }
  if (isTlsFailure(code)) return TransferFailure::tlsFailed;
  // Connected, and the connection closed or broke before a whole response.
  return TransferFailure::noResponse;
}

// Why the final response's body did not end as HTTP says it ends.
TransferFailure failureInBody(CURLcode code, const Capture& capture) {
  if (capture.tooLarge) return TransferFailure::tooLarge;
  if (capture.tooSlow || code == CURLE_OPERATION_TIMEDOUT) return TransferFailure::timedOut;
  return TransferFailure::cutShort;
}

bool isSendFailure(CURLcode code) {
  switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SEND_ERROR:
      return true;
    default:
      return false;
  }
}

}  // namespace

ExchangeEnd classifyEnd(CURLcode code, const Capture& capture, CURL* easy) {
  if (code == CURLE_OK || capture.endedAtHeaders) {
    if (capture.finalComplete) return {TransferOutcome::Complete, TransferFailure::none};
    return {TransferOutcome::ReceiveFailed, TransferFailure::noResponse};
  }
  if (capture.finalComplete) return {TransferOutcome::ReadFailed, failureInBody(code, capture)};
  const TransferFailure failure = failureBeforeHeaders(code, capture, easy);
  if (capture.anyHeader) return {TransferOutcome::ReceiveFailed, failure};
  if (isSendFailure(code)) return {TransferOutcome::SendFailed, failure};
  // A time-out before the connection stood means the request never left.
  return {neverConnected(easy) ? TransferOutcome::SendFailed : TransferOutcome::ReceiveFailed, failure};
}

}  // namespace varnelo::platform
