// Windows test programs: starting another program. On a busy machine Wine
// now and then fails to start one; such a start is tried again, twice at
// the most, so that a test fails for what the program did, not for that.
#pragma once

#ifdef _WIN32
#include <windows.h>

namespace varnelo::testing {

// CreateProcessW with these arguments (no security attributes, the
// caller's environment), tried up to three times. False, with
// GetLastError() set, when every try failed.
inline bool startProcess(wchar_t* commandLine, bool inheritHandles, DWORD flags, const wchar_t* directory,
                         STARTUPINFOW* startup, PROCESS_INFORMATION* process) {
  DWORD error = 0;
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (::CreateProcessW(nullptr, commandLine, nullptr, nullptr, inheritHandles ? TRUE : FALSE, flags, nullptr,
                         directory, startup, process))
      return true;
    error = ::GetLastError();
  }
  ::SetLastError(error);
  return false;
}

}  // namespace varnelo::testing

#endif
