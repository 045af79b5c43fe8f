#include "platform/output_files.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/files.h"

namespace varnelo::platform {

namespace {

// Closes a descriptor when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Where a user's file is to be written, after its symbolic links.
struct Place {
  std::string path;  // the file itself, no longer a symbolic link (it may not exist)
  bool direct = false;  // written as a stream: not a regular file
};

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// The links under /proc/<pid>/fd (and /dev/fd, /dev/stdout, which lead
// there) name open descriptors, not paths: what they lead to may be a pipe
// ("pipe:[1234]"), a deleted file, or a file this process is writing at
// its own offset, which must be added to, never replaced.
bool namesADescriptor(const std::string& path) {
  return startsWith(path, "/proc/") || startsWith(path, "/dev/fd/");
}

Place placeOf(const std::string& path) {
  Place place{path};
  // As the system does: at most 40 links in a row.
  for (int hop = 0; hop < 40; ++hop) {
    struct stat info {};
    if (::lstat(place.path.c_str(), &info) != 0) return place;  // a new file
    if (!S_ISLNK(info.st_mode)) {
      place.direct = !S_ISREG(info.st_mode);
      return place;
    }
    if (namesADescriptor(place.path)) {
      place.direct = true;
      return place;
    }
    char target[PATH_MAX];
    const ssize_t length = ::readlink(place.path.c_str(), target, sizeof target - 1);
    if (length < 0) return place;
    const std::string next(target, static_cast<std::size_t>(length));
    if (next.empty() || next[0] == '/') {
      place.path = next;
    } else {
      const std::size_t slash = place.path.rfind('/');
      place.path = (slash == std::string::npos ? std::string() : place.path.substr(0, slash + 1)) + next;
    }
  }
  // A loop of links: writing the last one names would replace a link.
  place.direct = true;
  return place;
}

int writeStream(const std::string& path, std::string_view bytes) {
  // Appending: a stream of this process's own (a redirected standard
  // output) is added to after what it already holds.
  Descriptor fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) return errno;
  while (!bytes.empty()) {
    const ssize_t wrote = ::write(fd.get(), bytes.data(), bytes.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return wrote < 0 ? errno : EIO;
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return 0;
}

int lockExclusively(int fd) {
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

// With the lock held: cuts a last line that has no line break off `fd`.
int cutTornLine(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return errno;
  off_t end = info.st_size;
  char buffer[4096];
  while (end > 0) {
    const off_t from = end > static_cast<off_t>(sizeof buffer) ? end - static_cast<off_t>(sizeof buffer) : 0;
    const ssize_t got = ::pread(fd, buffer, static_cast<std::size_t>(end - from), from);
    if (got < 0 && errno == EINTR) continue;
    if (got != end - from) return got < 0 ? errno : EIO;
    for (ssize_t i = got; i > 0; --i) {
      if (buffer[i - 1] == '\n') {
        const off_t whole = from + i;
        if (whole == info.st_size) return 0;
        return ::ftruncate(fd, whole) == 0 ? 0 : errno;
      }
    }
    end = from;
  }
  return info.st_size == 0 || ::ftruncate(fd, 0) == 0 ? 0 : errno;
}

}  // namespace

int writeUserFile(const std::string& path, std::string_view bytes) {
  const Place place = placeOf(path);
  if (place.direct) return writeStream(place.path, bytes);
  // A file that is there keeps its permissions: a private list stays
  // private, from the first moment it holds the new content.
  struct stat info {};
  const bool replaces = ::stat(place.path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
  errno = 0;
  WholeFileWriter file(place.path);
  if (file.open() && (!replaces || file.setPermissions(info.st_mode)) &&
      file.append(bytes.data(), bytes.size()) && file.commit())
    return 0;
  return errno != 0 ? errno : EIO;
}

int checkUserFileWritable(const std::string& path) {
  if (path.empty()) return ENOENT;
  const Place place = placeOf(path);
  // A directory is no place for a list, however writable.
  struct stat info {};
  if (::stat(place.path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return EISDIR;
  if (place.direct) return ::access(place.path.c_str(), W_OK) == 0 ? 0 : errno;
  errno = 0;
  WholeFileWriter probe(place.path);  // given up, uncommitted, when it goes
  if (probe.open()) return 0;
  return errno != 0 ? errno : EIO;
}

int appendLine(const std::string& path, std::string_view line) {
  Descriptor fd(::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0666));
  if (fd.get() < 0) return errno;
  if (const int error = lockExclusively(fd.get()); error != 0) return error;
  if (const int error = cutTornLine(fd.get()); error != 0) return error;
  std::string whole(line);
  whole += '\n';
  // One write: a kill leaves either the whole line or none of it, and a
  // full disk at worst a torn last line, cut off by the next writer and
  // ignored by readers.
  for (;;) {
    const ssize_t wrote = ::write(fd.get(), whole.data(), whole.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote == static_cast<ssize_t>(whole.size())) return 0;
    const int error = wrote < 0 ? errno : ENOSPC;
    cutTornLine(fd.get());
    return error;
  }
}

int appendTextLine(const std::string& path, std::string_view line) { return appendLine(path, line); }

int createFileIfMissing(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  ::close(fd);
  return 0;
}

}  // namespace varnelo::platform
