// Where an exchange stopped and why, from libcurl's result and what had
// arrived by then.
#pragma once

#include <curl/curl.h>

#include "platform/http_transport.h"
#include "platform/posix/http_transport_capture.h"
#include "platform/transfer_failure.h"

namespace varnelo::platform {

struct ExchangeEnd {
  TransferOutcome outcome = TransferOutcome::SendFailed;
  TransferFailure failure = TransferFailure::none;  // none for a whole exchange
};

// How the last hop's libcurl call (on `easy`, result `code`) ended the
// exchange.
ExchangeEnd classifyEnd(CURLcode code, const Capture& capture, CURL* easy);

}  // namespace varnelo::platform
