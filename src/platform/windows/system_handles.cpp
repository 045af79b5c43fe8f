/*
 * Maps a Win32 error code to the errno value that stands for it, with several related system
 * errors sharing one errno.
 */
#include "platform/windows/system_handles.h"

#include <cerrno>

namespace varnelo::platform::windows {

int errnoOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    // Sharing and lock violations read as EACCES too, so a caller cannot tell a file in use from a
    // forbidden one.
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
      return EACCES;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_NO_DATA:
    case ERROR_BROKEN_PIPE:
      return EPIPE;
    // Any code not listed, including zero, reads as EIO.
    default:
      return EIO;
  }
}

}  // namespace varnelo::platform::windows
