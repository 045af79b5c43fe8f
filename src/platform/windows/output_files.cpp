#include "platform/output_files.h"

#include <windows.h>

#include <cerrno>
#include <string>

#include "platform/files.h"
#include "platform/windows/system_handles.h"
#include "platform/windows/wide_text.h"

namespace varnelo::platform {

namespace {

using windows::errnoOf;
using windows::wideFromUtf8;
using Handle = windows::HandleGuard;

// An existing `path` opened for writing without cutting it short, symbolic
// links followed; invalid when there is none or it cannot be opened.
HANDLE openExisting(const std::wstring& path, DWORD access) {
  return ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The path of the regular file that `file` is, links followed; `fallback`
// when the system does not say.
std::string finalPathOf(HANDLE file, const std::string& fallback) {
  wchar_t buffer[32768];
  const DWORD length = ::GetFinalPathNameByHandleW(file, buffer, 32768, FILE_NAME_NORMALIZED);
  if (length == 0 || length >= 32768) return fallback;
  return windows::utf8FromWide(std::wstring_view(buffer, length));
}

// True when the last part of `path` is a device name (CON, PRN, AUX, NUL,
// COM1 to COM9, LPT1 to LPT9, CONIN$, CONOUT$, in any letter case, with
// any extension or trailing dots and blanks): the system takes it for the
// device wherever it stands. Such a name is written as the device or not
// at all, never made a file (the long-path form would make one that common
// tools can neither open nor delete).
bool namesADevice(const std::string& path) {
  const std::size_t slash = path.find_last_of("\\/:");
  std::string stem = path.substr(slash == std::string::npos ? 0 : slash + 1);
  stem = stem.substr(0, stem.find('.'));
  while (!stem.empty() && (stem.back() == ' ' || stem.back() == '.')) stem.pop_back();
  for (char& c : stem) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL" || stem == "CONIN$" || stem == "CONOUT$")
    return true;
  return stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) &&
         stem[3] >= '1' && stem[3] <= '9';
}

bool writeAllTo(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD chunk = bytes.size() > (1u << 24) ? (1u << 24) : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    if (!::WriteFile(file, bytes.data(), chunk, &written, nullptr) || written == 0) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

// A lock far past any content: only appenders take it, and readers of the
// file, which Windows would hold off from a locked range, never meet it.
constexpr DWORD kLockOffsetHigh = 0x7FFFFFFF;

// With the lock held: cuts a last line that has no line break off `file`.
int cutTornLine(HANDLE file) {
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(file, &size)) return errnoOf(::GetLastError());
  LONGLONG end = size.QuadPart;
  char buffer[4096];
  while (end > 0) {
    const LONGLONG from = end > static_cast<LONGLONG>(sizeof buffer) ? end - static_cast<LONGLONG>(sizeof buffer) : 0;
    LARGE_INTEGER at{};
    at.QuadPart = from;
    DWORD got = 0;
    if (!::SetFilePointerEx(file, at, nullptr, FILE_BEGIN) ||
        !::ReadFile(file, buffer, static_cast<DWORD>(end - from), &got, nullptr)) {
      return errnoOf(::GetLastError());
    }
    if (got != end - from) return EIO;
    for (DWORD i = got; i > 0; --i) {
      if (buffer[i - 1] == '\n') {
        const LONGLONG whole = from + i;
        if (whole == size.QuadPart) return 0;
        at.QuadPart = whole;
        return ::SetFilePointerEx(file, at, nullptr, FILE_BEGIN) && ::SetEndOfFile(file)
                   ? 0
                   : errnoOf(::GetLastError());
      }
    }
    end = from;
  }
  if (size.QuadPart == 0) return 0;
  LARGE_INTEGER start{};
  return ::SetFilePointerEx(file, start, nullptr, FILE_BEGIN) && ::SetEndOfFile(file) ? 0
                                                                                     : errnoOf(::GetLastError());
}

}  // namespace

int writeUserFile(const std::string& path, std::string_view bytes) {
  std::string target = path;
  {
    Handle existing(openExisting(wideFromUtf8(path), GENERIC_WRITE));
    if (existing.valid()) {
      // A console, a pipe, NUL or another device: written as a stream.
      if (::GetFileType(existing.get()) != FILE_TYPE_DISK) {
        return writeAllTo(existing.get(), bytes) ? 0 : errnoOf(::GetLastError());
      }
      // A regular file, perhaps reached through a link, which the rename of
      // a whole-file write would replace: its own path is written instead
      // (once this handle is closed, so that the rename may replace it).
      target = finalPathOf(existing.get(), path);
    } else if (namesADevice(path)) {
      return ENXIO;  // a device that is not there (CON without a console)
    }
  }
  ::SetLastError(ERROR_SUCCESS);
  if (writeFileWhole(target, bytes.data(), bytes.size())) return 0;
  const DWORD error = ::GetLastError();
  return error == ERROR_SUCCESS ? EIO : errnoOf(error);
}

int checkUserFileWritable(const std::string& path) {
  if (path.empty()) return ENOENT;
  const std::wstring wide = wideFromUtf8(path);
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EISDIR;
  std::string target = path;
  {
    Handle existing(openExisting(wide, GENERIC_WRITE));
    if (existing.valid()) {
      if (::GetFileType(existing.get()) != FILE_TYPE_DISK) return 0;
      target = finalPathOf(existing.get(), path);
    } else if (namesADevice(path)) {
      return ENXIO;
    }
  }
  ::SetLastError(ERROR_SUCCESS);
  WholeFileWriter probe(target);  // given up, uncommitted, when it goes
  if (probe.open()) return 0;
  const DWORD error = ::GetLastError();
  return error == ERROR_SUCCESS ? EIO : errnoOf(error);
}

namespace {

// appendLine, with the text file's CR LF and byte order mark when
// `textFile`.
int appendWholeLine(const std::string& path, std::string_view line, bool textFile) {
  Handle file(::CreateFileW(wideFromUtf8(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return errnoOf(::GetLastError());
  OVERLAPPED lockAt{};
  lockAt.OffsetHigh = kLockOffsetHigh;
  if (!::LockFileEx(file.get(), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &lockAt)) return errnoOf(::GetLastError());
  int result = cutTornLine(file.get());
  if (result == 0) {
    LARGE_INTEGER size{};
    const bool empty = ::GetFileSizeEx(file.get(), &size) && size.QuadPart == 0;
    std::string whole = textFile && empty ? std::string("\xEF\xBB\xBF") : std::string();
    whole += line;
    whole += textFile ? "\r\n" : "\n";
    LARGE_INTEGER none{};
    if (!::SetFilePointerEx(file.get(), none, nullptr, FILE_END)) {
      result = errnoOf(::GetLastError());
    } else {
      DWORD written = 0;
      // One write: see the POSIX side.
      if (!::WriteFile(file.get(), whole.data(), static_cast<DWORD>(whole.size()), &written, nullptr) ||
          written != whole.size()) {
        result = written == 0 ? errnoOf(::GetLastError()) : ENOSPC;
        cutTornLine(file.get());
      }
    }
  }
  ::UnlockFileEx(file.get(), 0, 1, 0, &lockAt);
  return result;
}

}  // namespace

int appendLine(const std::string& path, std::string_view line) { return appendWholeLine(path, line, false); }

int appendTextLine(const std::string& path, std::string_view line) { return appendWholeLine(path, line, true); }

int createFileIfMissing(const std::string& path) {
  Handle file(::CreateFileW(wideFromUtf8(path).c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
  return file.valid() ? 0 : errnoOf(::GetLastError());
}

}  // namespace varnelo::platform
