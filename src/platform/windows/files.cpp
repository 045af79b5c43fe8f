#include "platform/files.h"

#include <windows.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <string>
#include <utility>

#include "platform/windows/wide_text.h"

// Files over the wide-character Win32 calls. Paths arrive in UTF-8 (the
// callers turn code-page-936 names into UTF-8) and reach the system as
// UTF-16, so a Chinese title gives a folder with that Chinese name whatever
// the process code page. "/" and "\" both separate.

namespace varnelo::platform {

namespace {

using windows::wideFromUtf8;

// Closes a handle when it goes out of scope.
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

bool isSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

// The directory part of `path` with its trailing separator ("" when the
// path has none: the current directory), to which a file name can be
// appended.
std::wstring directoryOf(const std::wstring& path) {
  const std::size_t slash = path.find_last_of(L"/\\");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

// A name for a temporary file beside `path`, unique within this process and
// (by the process id) among processes.
std::wstring temporaryNameBeside(const std::wstring& path) {
  static std::atomic<unsigned long> counter{0};
  return directoryOf(path) + L".varnelo-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
         std::to_wstring(counter.fetch_add(1)) + L".tmp";
}

DWORD attributesOf(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()); }

bool isDirectoryWide(const std::wstring& path) {
  const DWORD attributes = attributesOf(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The errno value that stands for the system error `error`.
int errnoOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_BROKEN_PIPE:
      return 0;  // the writer has gone: the end of the input
    default:
      return EIO;
  }
}

bool writeAllTo(HANDLE file, const unsigned char* data, std::size_t size) {
  while (size > 0) {
    const DWORD chunk = size > (1u << 24) ? (1u << 24) : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!::WriteFile(file, data, chunk, &written, nullptr) || written == 0) return false;
    data += written;
    size -= written;
  }
  return true;
}

// Marks the open file `file` to be deleted when its last handle closes (or
// takes the mark away again). While marked, a process killed by any means
// leaves no trace of it: the system closes the handle and deletes the file.
bool markForDeletion(HANDLE file, bool deleteIt) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = deleteIt ? TRUE : FALSE;
  return ::SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

// Appends everything readable from `file` to `content`; 0, or an errno value.
int readAll(HANDLE file, std::string& content) {
  char buffer[65536];
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(file, buffer, sizeof buffer, &got, nullptr)) return errnoOf(::GetLastError());
    if (got == 0) return 0;
    content.append(buffer, got);
  }
}

// Reads a console until the user ends the input (Ctrl-Z at the start of a
// line, then Enter), as UTF-8.
int readConsole(HANDLE console, std::string& content) {
  wchar_t buffer[4096];
  std::wstring typed;
  for (;;) {
    DWORD got = 0;
    if (!::ReadConsoleW(console, buffer, 4096, &got, nullptr)) return errnoOf(::GetLastError());
    if (got == 0) break;
    typed.append(buffer, got);
    const std::size_t lineStart = typed.find_last_of(L'\n', typed.size() - got);
    const std::size_t from = lineStart == std::wstring::npos ? 0 : lineStart + 1;
    const std::size_t end = typed.find(L'\x1a', from);
    if (end != std::wstring::npos) {
      typed.resize(end);
      break;
    }
  }
  content = windows::utf8FromWide(typed);
  return 0;
}

}  // namespace

bool isDirectoryPath(const std::string& path) { return !path.empty() && isDirectoryWide(wideFromUtf8(path)); }

bool createDirectories(const std::string& path) {
  if (path.empty()) return false;
  const std::wstring wide = wideFromUtf8(path);
  for (std::size_t end = wide.find_first_of(L"/\\", 1);; end = wide.find_first_of(L"/\\", end + 1)) {
    const std::wstring part = wide.substr(0, end);
    // "C:" names a drive's current directory, not one to make.
    const bool driveOnly = part.size() == 2 && part[1] == L':';
    if (!part.empty() && !isSeparator(part.back()) && !driveOnly && !isDirectoryWide(part)) {
      if (!::CreateDirectoryW(part.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
        return false;
      }
    }
    if (end == std::wstring::npos) break;
  }
  return isDirectoryWide(wide);
}

namespace {

// The handle lives in fd_ as an integer, as SharedFile's does, so the
// header stays the same on every platform.
HANDLE handleOf(int fd) { return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(fd)); }

}  // namespace

WholeFileWriter::WholeFileWriter(std::string path) : path_(std::move(path)) {}

WholeFileWriter::~WholeFileWriter() { giveUp(); }

void WholeFileWriter::giveUp() {
  if (fd_ >= 0) {
    // Marked again (a failed commit took the mark away), closing the handle
    // takes the file with it; the delete by name covers a file system that
    // refused the mark.
    markForDeletion(handleOf(fd_), true);
    ::CloseHandle(handleOf(fd_));
  }
  fd_ = -1;
  if (!temporary_.empty()) ::DeleteFileW(wideFromUtf8(temporary_).c_str());
  temporary_.clear();
}

bool WholeFileWriter::open() {
  giveUp();
  if (path_.empty() || path_.back() == '/' || path_.back() == '\\') return false;
  const std::wstring target = wideFromUtf8(path_);
  if (isDirectoryWide(target)) return false;
  // The temporary file is shared for deletion only, which the rename in
  // commit needs while the handle is still open.
  std::wstring temporary;
  HANDLE handle = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 16 && handle == INVALID_HANDLE_VALUE; ++attempt) {
    temporary = temporaryNameBeside(target);
    handle = ::CreateFileW(temporary.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_DELETE, nullptr,
                           CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS) return false;
  }
  if (handle == INVALID_HANDLE_VALUE) return false;
  fd_ = static_cast<int>(reinterpret_cast<std::intptr_t>(handle));
  temporary_ = windows::utf8FromWide(temporary);
  // Until every byte is in, the file is marked for deletion: a process
  // killed now leaves nothing behind.
  markForDeletion(handle, true);
  return true;
}

bool WholeFileWriter::append(const void* data, std::size_t size) {
  if (fd_ < 0) return false;
  if (writeAllTo(handleOf(fd_), static_cast<const unsigned char*>(data), size)) return true;
  giveUp();
  return false;
}

bool WholeFileWriter::commit() {
  if (fd_ < 0) return false;
  // Unmark, then rename over the target at once. Only a kill between these
  // two calls can leave the named temporary file behind.
  const HANDLE handle = handleOf(fd_);
  if (!markForDeletion(handle, false)) {
    // A file system without the mark: the rename below still gives the name.
    FILE_STANDARD_INFO info{};
    if (::GetFileInformationByHandleEx(handle, FileStandardInfo, &info, sizeof info) && info.DeletePending) {
      giveUp();
      return false;
    }
  }
  const bool moved = ::MoveFileExW(wideFromUtf8(temporary_).c_str(), wideFromUtf8(path_).c_str(),
                                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  if (!moved) {
    // The target is held open by someone who does not share it, or is a
    // directory: the file goes.
    giveUp();
    return false;
  }
  ::CloseHandle(handle);
  fd_ = -1;
  temporary_.clear();
  return true;
}

bool writeFileWhole(const std::string& path, const void* data, std::size_t size) {
  WholeFileWriter file(path);
  return file.open() && file.append(data, size) && file.commit();
}

bool writeFileExclusive(const std::string& path, const void* data, std::size_t size) {
  // Share mode 0: the open fails while anyone (a SharedFile among them) has
  // the file open. The rename in writeFileWhole fails likewise if a reader
  // opens the file in between, since readers do not share it for deletion.
  const std::wstring target = wideFromUtf8(path);
  HandleGuard existing(::CreateFileW(target.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!existing.valid()) {
    const DWORD error = ::GetLastError();
    if (error != ERROR_FILE_NOT_FOUND) return false;
  }
  existing.close();
  return writeFileWhole(path, data, size);
}

std::int64_t fileSize(const std::string& path) {
  if (path.empty()) return -1;
  WIN32_FILE_ATTRIBUTE_DATA info{};
  if (!::GetFileAttributesExW(wideFromUtf8(path).c_str(), GetFileExInfoStandard, &info)) return -1;
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return -1;
  return static_cast<std::int64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
}

bool deleteFile(const std::string& path) {
  return !path.empty() && ::DeleteFileW(wideFromUtf8(path).c_str()) != 0;
}

// RemoveDirectoryW removes only an empty directory and never a file.
bool removeEmptyDirectory(const std::string& path) {
  return !path.empty() && ::RemoveDirectoryW(wideFromUtf8(path).c_str()) != 0;
}

int readWholeFile(const std::string& path, std::string& content) {
  content.clear();
  const std::wstring wide = wideFromUtf8(path);
  if (isDirectoryWide(wide)) return EISDIR;
  HandleGuard file(::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return errnoOf(::GetLastError());
  return readAll(file.get(), content);
}

int readStandardInput(std::string& content) {
  content.clear();
  const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  if (input == nullptr || input == INVALID_HANDLE_VALUE) return 0;  // no input at all: nothing to read
  DWORD mode = 0;
  if (::GetConsoleMode(input, &mode)) return readConsole(input, content);
  return readAll(input, content);
}

// The handle lives in fd_ as an integer, so the header stays the same on
// every platform.
SharedFile::SharedFile(const std::string& path) : buffer_(65536) {
  const HANDLE handle =
      ::CreateFileW(wideFromUtf8(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return;
  fd_ = static_cast<int>(reinterpret_cast<std::intptr_t>(handle));
}

SharedFile::~SharedFile() {
  if (fd_ >= 0) ::CloseHandle(reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(fd_)));
}

bool SharedFile::fill() {
  if (begin_ < end_) return true;
  if (fd_ < 0 || atEnd_) return false;
  DWORD got = 0;
  const HANDLE handle = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(fd_));
  if (!::ReadFile(handle, buffer_.data(), static_cast<DWORD>(buffer_.size()), &got, nullptr) || got == 0) {
    atEnd_ = true;
    return false;
  }
  begin_ = 0;
  end_ = got;
  return true;
}

int SharedFile::peekByte() { return fill() ? buffer_[begin_] : -1; }

int SharedFile::readByte() { return fill() ? buffer_[begin_++] : -1; }

}  // namespace varnelo::platform
