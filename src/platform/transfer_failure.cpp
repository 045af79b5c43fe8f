#include "platform/transfer_failure.h"

namespace varnelo::platform {

namespace {
thread_local TransferFailure lastFailure = TransferFailure::none;
// The hop address behind a plain pointer, allocated only while a failure
// names one: a thread_local with a destructor is not safe on the Windows
// build, whose runtime (mingw-w64's emulated thread storage) may free a
// thread's storage before it runs that destructor at the thread's end, so
// that the destructor frees what another thread already reuses. Each page
// has a thread of its own, so that broke the heap now and then and left
// memory behind page after page. The thread's last user clears it.
thread_local std::string* lastAddress = nullptr;

const std::string& noAddress() {
  static const std::string* const none = new std::string;
  return *none;
}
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
  if (hopAddress.empty()) {
    delete lastAddress;
    lastAddress = nullptr;
    return;
  }
  if (!lastAddress) lastAddress = new std::string;
  lastAddress->assign(hopAddress);
}

void clearTransferFailure() {
  lastFailure = TransferFailure::none;
  delete lastAddress;
  lastAddress = nullptr;
}

const std::string& lastFailureAddress() { return lastAddress ? *lastAddress : noAddress(); }

}  // namespace varnelo::platform
