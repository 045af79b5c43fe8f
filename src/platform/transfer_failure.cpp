#include "platform/transfer_failure.h"

namespace varnelo::platform {

namespace {
thread_local TransferFailure lastFailure = TransferFailure::none;
thread_local std::string lastAddress;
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

void noteTransferFailure(TransferFailure failure, std::string_view hopAddress) {
  lastFailure = failure;
  lastAddress.assign(hopAddress);
}

void clearTransferFailure() {
  lastFailure = TransferFailure::none;
  std::string().swap(lastAddress);
}

const std::string& lastFailureAddress() { return lastAddress; }

}  // namespace varnelo::platform
