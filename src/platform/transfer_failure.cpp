#include "platform/transfer_failure.h"

namespace varnelo::platform {

namespace {
thread_local TransferFailure lastFailure = TransferFailure::none;
}  // namespace

bool isConnectionFailure(TransferFailure failure) {
  switch (failure) {
    case TransferFailure::nameNotResolved:
    case TransferFailure::refused:
    case TransferFailure::unreachable:
    case TransferFailure::connectTimeout:
    case TransferFailure::tlsFailed:
      return true;
    default:
      return false;
  }
}

TransferFailure lastTransferFailure() { return lastFailure; }
void noteTransferFailure(TransferFailure failure) { lastFailure = failure; }
void clearTransferFailure() { lastFailure = TransferFailure::none; }

}  // namespace varnelo::platform
