#include "platform/files.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/windows/long_path.h"
#include "platform/windows/system_handles.h"
#include "platform/windows/wide_text.h"

// Files over the wide-character Win32 calls. Paths arrive in UTF-8 (the
// callers turn code-page-936 names into UTF-8) and reach the system as
// UTF-16, so a Chinese title gives a folder with that Chinese name whatever
// the process code page. "/" and "\" both separate. Every path reaches the
// system whole and absolute with the "\\?\" prefix, so that no length
// limit of the old path rules applies: a working folder of 120 characters
// and a long title together pass 260.

namespace varnelo::platform {

namespace {

using windows::HandleGuard;

// `path` as the system takes it whole: absolute ("\\?\C:\..." or
// "\\?\UNC\server\share\..."), see windows/long_path.h.
std::wstring systemPath(const std::string& path) { return windows::longPathOf(path); }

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

// The errno value that stands for the system error `error` while reading:
// a pipe whose writer has gone is the end of the input.
int errnoOf(DWORD error) { return error == ERROR_BROKEN_PIPE ? 0 : windows::errnoOf(error); }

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

// How long a whole-file write keeps trying to replace a target that another
// writer of the same name holds for a moment.
constexpr std::chrono::seconds kReplaceRetryTime{5};

// True for the errors a rename meets while another writer replaces the same
// target or holds it open for a moment.
bool isPassingConflict(DWORD error) {
  return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

// Renames the open file `handle` (named `from`) to `to`, replacing what is
// there, with the rename's POSIX semantics: the name goes over at once
// even while others hold the old target open, as on Linux. False (the last
// error set) where the system does not offer them.
bool renameWithPosixSemantics(HANDLE handle, const std::wstring& to) {
  const std::size_t nameBytes = to.size() * sizeof(wchar_t);
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + nameBytes + sizeof(wchar_t), 0);
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  // The flags share their place with the older ReplaceIfExists; the
  // headers name them only for newer target systems.
  const DWORD flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
  std::memcpy(buffer.data(), &flags, sizeof flags);
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(nameBytes);
  std::copy(to.begin(), to.end(), info->FileName);
  constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
  return ::SetFileInformationByHandle(handle, kFileRenameInfoEx, info, static_cast<DWORD>(buffer.size())) != 0;
}

// Replaces `to` with the open file `handle` (named `from`). Several writers
// of the same name (pages with the same title) may replace it at the same
// moment: the last one wins, as on Linux. Where POSIX semantics are not to
// be had, MoveFileExW is tried again for a while as long as it fails only
// for a moment's conflict.
bool replaceTarget(HANDLE handle, const std::wstring& from, const std::wstring& to) {
  const auto giveUpAt = std::chrono::steady_clock::now() + kReplaceRetryTime;
  for (int attempt = 0;; ++attempt) {
    if (renameWithPosixSemantics(handle, to)) return true;
    if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
    if (!isPassingConflict(::GetLastError()) || std::chrono::steady_clock::now() >= giveUpAt) return false;
    ::Sleep(static_cast<DWORD>(std::min(attempt + 1, 20)));
  }
}

// True when `name` is a temporary file name of a whole-file write
// (".varnelo-PID-N.tmp"); `pid` is then the writer's process id.
bool parseTemporaryName(const std::wstring& name, unsigned long& pid) {
  const std::wstring prefix = L".varnelo-";
  const std::wstring suffix = L".tmp";
  if (name.size() <= prefix.size() + suffix.size() || name.rfind(prefix, 0) != 0 ||
      name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
    return false;
  const std::wstring middle = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  const std::size_t dash = middle.find(L'-');
  if (dash == 0 || dash == std::wstring::npos || dash + 1 == middle.size() || dash > 10) return false;
  for (std::size_t i = 0; i < middle.size(); ++i)
    if (i != dash && (middle[i] < L'0' || middle[i] > L'9')) return false;
  pid = std::stoul(middle.substr(0, dash));
  return true;
}

// True when the process `pid` has ended (or never was).
bool processHasEnded(unsigned long pid) {
  HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!process) return ::GetLastError() == ERROR_INVALID_PARAMETER;  // no such process
  DWORD code = 0;
  const bool ended = ::GetExitCodeProcess(process, &code) && code != STILL_ACTIVE;
  ::CloseHandle(process);
  return ended;
}

// Removes from `directory` (with its trailing separator) the temporary
// files of whole-file writes whose process has ended: a process killed
// between unmarking its file and renaming it leaves one behind. Each
// directory is looked at once per process.
void removeStaleTemporaries(const std::wstring& directory) {
  static std::mutex mutex;
  static std::set<std::wstring> seen;
  {
    std::lock_guard lock(mutex);
    if (seen.size() > 4096) seen.clear();
    if (!seen.insert(directory).second) return;
  }
  WIN32_FIND_DATAW found{};
  const std::wstring pattern = directory + L".varnelo-*.tmp";
  HANDLE search = ::FindFirstFileW(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  const unsigned long self = ::GetCurrentProcessId();
  do {
    unsigned long pid = 0;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    if (!parseTemporaryName(found.cFileName, pid) || pid == self || !processHasEnded(pid)) continue;
    ::DeleteFileW((directory + found.cFileName).c_str());
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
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

bool isDirectoryPath(const std::string& path) { return !path.empty() && isDirectoryWide(systemPath(path)); }

bool createDirectories(const std::string& path) {
  if (path.empty()) return false;
  const std::wstring wide = systemPath(path);
  // The parts after the root: "\\?\C:\" or "\\?\UNC\server\share\".
  std::size_t rootEnd = wide.rfind(L"\\\\?\\UNC\\", 0) == 0 ? wide.find(L'\\', wide.find(L'\\', 8) + 1)
                                                         : wide.find(L'\\', 4);
  if (rootEnd == std::wstring::npos) return isDirectoryWide(wide);
  for (std::size_t end = wide.find(L'\\', rootEnd + 1);; end = wide.find(L'\\', end + 1)) {
    const std::wstring part = wide.substr(0, end);
    if (!isSeparator(part.back()) && !isDirectoryWide(part)) {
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
  if (!temporary_.empty()) ::DeleteFileW(systemPath(temporary_).c_str());
  temporary_.clear();
}

bool WholeFileWriter::open() {
  giveUp();
  if (path_.empty() || path_.back() == '/' || path_.back() == '\\') return false;
  const std::wstring target = systemPath(path_);
  if (isDirectoryWide(target)) return false;
  removeStaleTemporaries(directoryOf(target));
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

bool WholeFileWriter::setPermissions(unsigned) { return true; }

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
  if (!replaceTarget(handle, systemPath(temporary_), systemPath(path_))) {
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
  const std::wstring target = systemPath(path);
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
  if (!::GetFileAttributesExW(systemPath(path).c_str(), GetFileExInfoStandard, &info)) return -1;
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return -1;
  return static_cast<std::int64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
}

bool deleteFile(const std::string& path) {
  return !path.empty() && ::DeleteFileW(systemPath(path).c_str()) != 0;
}

// RemoveDirectoryW removes only an empty directory and never a file.
bool removeEmptyDirectory(const std::string& path) {
  return !path.empty() && ::RemoveDirectoryW(systemPath(path).c_str()) != 0;
}

int readWholeFile(const std::string& path, std::string& content) {
  content.clear();
  const std::wstring wide = systemPath(path);
  if (isDirectoryWide(wide)) return EISDIR;
  HandleGuard file(::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return errnoOf(::GetLastError());
  // Room for the whole file at once: a long list is not held twice while
  // its buffer grows.
  LARGE_INTEGER size{};
  if (::GetFileSizeEx(file.get(), &size) && size.QuadPart > 0)
    content.reserve(static_cast<std::size_t>(size.QuadPart));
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
      ::CreateFileW(systemPath(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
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

void clearFileError() {
  errno = 0;
  ::SetLastError(ERROR_SUCCESS);
}

int lastFileError() {
  const DWORD error = ::GetLastError();
  if (error != ERROR_SUCCESS) return windows::errnoOf(error);
  return errno != 0 ? errno : EIO;
}

// The C library's words, which are English on every Windows, as the other
// words of the program's reasons are.
std::string errorText(int error) { return std::strerror(error); }

std::string shownPath(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

}  // namespace varnelo::platform
