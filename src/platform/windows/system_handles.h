// What the Windows file code shares: a handle that closes itself, and the
// errno value that stands for a system error.
#pragma once

#include <windows.h>

namespace varnelo::platform::windows {

// Closes a file handle when it goes out of scope.
class HandleGuard {
 public:
  explicit HandleGuard(HANDLE handle) : handle_(handle) {}
  ~HandleGuard() { close(); }
  HandleGuard(const HandleGuard&) = delete;
  HandleGuard& operator=(const HandleGuard&) = delete;
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  void close() {
    if (valid()) ::CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE handle_;
};

// The errno value that stands for the system error `error`; EIO for any
// the table does not know.
int errnoOf(DWORD error);

}  // namespace varnelo::platform::windows
