#include "platform/files.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <set>
#include <cstring>
#include <string>

namespace varnelo::platform {

namespace {

// Closes `fd` when it goes out of scope.
class FdGuard {
 public:
  explicit FdGuard(int fd) : fd_(fd) {}
  ~FdGuard() {
    if (fd_ >= 0) ::close(fd_);
  }
  FdGuard(const FdGuard&) = delete;
  FdGuard& operator=(const FdGuard&) = delete;
  int get() const { return fd_; }
  // Closes now; false when close reports an error (a late write failure).
  bool close() {
    int fd = fd_;
    fd_ = -1;
    return fd < 0 || ::close(fd) == 0;
  }

 private:
  int fd_;
};

// The directory part of `path` with its trailing separator ("./" when the
// path has none), to which a file name can be appended.
std::string directoryOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

// A name for a temporary file, unique within this process and (by the
// process id) among processes.
std::string temporaryNameBeside(const std::string& path) {
  static std::atomic<unsigned long> counter{0};
  return directoryOf(path) + ".varnelo-" + std::to_string(::getpid()) + "-" +
         std::to_string(counter.fetch_add(1)) + ".tmp";
}

// True when `name` is a temporary file name of a whole-file write
// (".varnelo-PID-N.tmp"); `pid` is then the writer's process id.
bool parseTemporaryName(const std::string& name, long& pid) {
  const std::string prefix = ".varnelo-";
  const std::string suffix = ".tmp";
  if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
      name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
    return false;
  const std::string middle = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  const std::size_t dash = middle.find('-');
  if (dash == 0 || dash == std::string::npos || dash + 1 == middle.size() || dash > 9) return false;
  for (std::size_t i = 0; i < middle.size(); ++i)
    if (i != dash && (middle[i] < '0' || middle[i] > '9')) return false;
  pid = std::stol(middle.substr(0, dash));
  return pid > 0;
}

// Removes from `directory` (with its trailing "/") the temporary files of
// whole-file writes whose process has ended: a process killed between
// giving its file a temporary name and renaming it leaves one behind. Each
// directory is looked at once per process.
void removeStaleTemporaries(const std::string& directory) {
  static std::mutex mutex;
  static std::set<std::string> seen;
  {
    std::lock_guard lock(mutex);
    if (seen.size() > 4096) seen.clear();
    if (!seen.insert(directory).second) return;
  }
  DIR* folder = ::opendir(directory.c_str());
  if (!folder) return;
  const long self = static_cast<long>(::getpid());
  while (const dirent* entry = ::readdir(folder)) {
    long pid = 0;
    if (!parseTemporaryName(entry->d_name, pid) || pid == self) continue;
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;  // still running
    ::unlink((directory + entry->d_name).c_str());
  }
  ::closedir(folder);
}

// Writes all `size` bytes to `fd`; false on any error.
bool writeAll(int fd, const unsigned char* data, std::size_t size) {
  while (size > 0) {
    ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

// Takes `operation` (flock) on `fd`, retrying when a signal interrupts it.
bool lockFile(int fd, int operation) {
  while (::flock(fd, operation) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

}  // namespace

bool isDirectoryPath(const std::string& path) {
  struct stat info {};
  return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool createDirectories(const std::string& path) {
  if (path.empty()) return false;
  for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
    std::string part = path.substr(0, end);
    if (!part.empty() && part.back() != '/' && !isDirectoryPath(part)) {
      if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return false;
    }
    if (end == std::string::npos) break;
  }
  return isDirectoryPath(path);
}

namespace {

// True when a file open without a name can be given one through
// /proc/self/fd: O_TMPFILE is known and /proc is mounted.
bool canNameUnnamedFiles() {
#ifdef O_TMPFILE
  static const bool available = ::access("/proc/self/fd", F_OK) == 0;
  return available;
#else
  return false;
#endif
}

}  // namespace

WholeFileWriter::WholeFileWriter(std::string path) : path_(std::move(path)) {}

WholeFileWriter::~WholeFileWriter() { giveUp(); }

void WholeFileWriter::giveUp() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
}

bool WholeFileWriter::open() {
  giveUp();
  if (path_.empty() || path_.back() == '/') return false;
  removeStaleTemporaries(directoryOf(path_));
  // An unnamed inode in the target's directory: a process killed while
  // writing leaves nothing behind. Where the file system cannot make one,
  // a named temporary file beside the target.
#ifdef O_TMPFILE
  if (canNameUnnamedFiles()) {
    fd_ = ::open(directoryOf(path_).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd_ >= 0) return true;
  }
#endif
  for (int attempt = 0; attempt < 16 && fd_ < 0; ++attempt) {
    temporary_ = temporaryNameBeside(path_);
    fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ < 0 && errno != EEXIST) break;
  }
  if (fd_ < 0) temporary_.clear();
  return fd_ >= 0;
}

bool WholeFileWriter::setPermissions(unsigned mode) {
  return fd_ >= 0 && ::fchmod(fd_, static_cast<mode_t>(mode & 07777)) == 0;
}

bool WholeFileWriter::append(const void* data, std::size_t size) {
  if (fd_ < 0) return false;
  if (writeAll(fd_, static_cast<const unsigned char*>(data), size)) return true;
  giveUp();
  return false;
}

bool WholeFileWriter::commit() {
  if (fd_ < 0) return false;
  if (temporary_.empty()) {
    // The unnamed file takes the target's name at once where there is no
    // target yet; otherwise a temporary name first, as linkat cannot
    // replace an existing target and rename can.
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path_.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      const int fd = fd_;
      fd_ = -1;
      if (::close(fd) == 0) return true;
      ::unlink(path_.c_str());  // a late write failure: the file is not whole
      return false;
    }
    if (errno != EEXIST) {
      giveUp();
      return false;
    }
    for (int attempt = 0; attempt < 16; ++attempt) {
      const std::string name = temporaryNameBeside(path_);
      if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        temporary_ = name;
        break;
      }
      if (errno != EEXIST) break;
    }
    if (temporary_.empty()) {
      giveUp();
      return false;
    }
  }
  const int fd = fd_;
  fd_ = -1;
  // close reports a late write failure.
  if (::close(fd) != 0 || ::rename(temporary_.c_str(), path_.c_str()) != 0) {
    giveUp();
    return false;
  }
  temporary_.clear();
  return true;
}

bool writeFileWhole(const std::string& path, const void* data, std::size_t size) {
  WholeFileWriter file(path);
  return file.open() && file.append(data, size) && file.commit();
}

bool writeFileExclusive(const std::string& path, const void* data, std::size_t size) {
  // Only an existing file can be held open by a reader; a missing one is
  // simply written. The lock sits on the old file, which the rename replaces,
  // so a reader that opened the old file re-checks which file it holds.
  FdGuard existing(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (existing.get() < 0 && errno != ENOENT) return false;
  if (existing.get() >= 0 && !lockFile(existing.get(), LOCK_EX | LOCK_NB)) return false;
  return writeFileWhole(path, data, size);
}

std::int64_t fileSize(const std::string& path) {
  struct stat info {};
  if (path.empty() || ::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
  return static_cast<std::int64_t>(info.st_size);
}

bool deleteFile(const std::string& path) { return !path.empty() && ::unlink(path.c_str()) == 0; }

bool removeEmptyDirectory(const std::string& path) { return !path.empty() && ::rmdir(path.c_str()) == 0; }

SharedFile::SharedFile(const std::string& path) : buffer_(65536) {
  // An exclusive writer replaces the file by rename while holding a lock on
  // the old one: after the shared lock is granted, make sure the file held
  // is still the one the path names, else open the new one.
  for (int attempt = 0; attempt < 8; ++attempt) {
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return;
    struct stat held {};
    struct stat named {};
    if (lockFile(fd, LOCK_SH) && ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
      fd_ = fd;
      return;
    }
    ::close(fd);
  }
}

SharedFile::~SharedFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool SharedFile::fill() {
  if (begin_ < end_) return true;
  if (fd_ < 0 || atEnd_) return false;
  for (;;) {
    ssize_t got = ::read(fd_, buffer_.data(), buffer_.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      atEnd_ = true;
      return false;
    }
    begin_ = 0;
    end_ = static_cast<std::size_t>(got);
    return true;
  }
}

int SharedFile::peekByte() { return fill() ? buffer_[begin_] : -1; }

int SharedFile::readByte() { return fill() ? buffer_[begin_++] : -1; }

namespace {

// Appends everything readable from `fd` to `content`; 0, or the errno value
// of a failing read.
int readAll(int fd, std::string& content) {
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
      content.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0) {
      return 0;
    } else if (errno != EINTR) {
      return errno;
    }
  }
}

}  // namespace

int readWholeFile(const std::string& path, std::string& content) {
  content.clear();
  FdGuard file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return errno;
  // Room for the whole file at once: a long list is not held twice while
  // its buffer grows.
  struct stat status {};
  if (::fstat(file.get(), &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0)
    content.reserve(static_cast<std::size_t>(status.st_size));
  return readAll(file.get(), content);
}

int readStandardInput(std::string& content) {
  content.clear();
  return readAll(STDIN_FILENO, content);
}

void clearFileError() { errno = 0; }

int lastFileError() { return errno != 0 ? errno : EIO; }

std::string errorText(int error) { return std::strerror(error); }

std::string shownPath(std::string path) { return path; }

}  // namespace varnelo::platform
