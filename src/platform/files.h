// Files and directories. Paths here are file-system paths in UTF-8; callers
// holding code-page-936 paths convert them first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace varnelo::platform {

// Forgets why an earlier file operation of this thread failed, so that
// lastFileError tells only about what comes next.
void clearFileError();

// The errno value that tells why the last failed file operation of this
// thread failed (on Windows, the thread's last error as an errno value);
// EIO when nothing tells.
int lastFileError();

// The system's own words for the errno value `error` ("Permission denied",
// "No space left on device"), in UTF-8.
std::string errorText(int error);

// The relative path `path` (separators "/") as the system writes it for
// its user: "data\varnelo-log.txt" on Windows, unchanged elsewhere.
std::string shownPath(std::string path);

// True when `path` names an existing directory (symbolic links followed);
// false for anything else, the empty path included.
bool isDirectoryPath(const std::string& path);

// Creates every missing directory of `path` (separators "/", repeated ones
// allowed). True when the whole path is a directory afterwards; false for the
// empty path or when a part cannot be made.
bool createDirectories(const std::string& path);

// Writes `size` bytes to a new temporary file beside `path` and renames it
// over `path`, so `path` holds either its old content or all the new bytes,
// never a part of them, even when the process dies mid-write. False when any
// step fails; the temporary file is then removed.
bool writeFileWhole(const std::string& path, const void* data, std::size_t size);

// A file written chunk by chunk that appears at its path only once it is
// committed whole, and then replaces what was there: the bytes go into an
// unnamed file in the target's directory (where the file system cannot make
// one, a temporary file beside the target), which gets the target's name
// only on commit. Given up (destroyed without a commit, or after a failed
// step), it leaves nothing behind and the target as it was.
class WholeFileWriter {
 public:
  explicit WholeFileWriter(std::string path);
  ~WholeFileWriter();
  WholeFileWriter(const WholeFileWriter&) = delete;
  WholeFileWriter& operator=(const WholeFileWriter&) = delete;

  // Creates the file that takes the bytes; false when that fails (an empty
  // path, or one that ends in "/", included).
  bool open();
  // Appends `size` bytes; false when the file is not open or the write
  // fails, which gives the file up.
  bool append(const void* data, std::size_t size);
  // Gives the open file the permission bits `mode` (those of a file it
  // replaces), which no later umask changes; false when that fails. Windows
  // files have no such bits: nothing to do there.
  bool setPermissions(unsigned mode);
  // Gives the file the target's name; false when that fails, which gives
  // the file up.
  bool commit();

 private:
  void giveUp();

  std::string path_;
  std::string temporary_;  // the name of a named temporary file; empty for an unnamed one
  int fd_ = -1;
};

// Like writeFileWhole, but fails without writing while any SharedFile (of
// this or another process) holds `path` open: the existing file is first
// locked exclusively without waiting.
bool writeFileExclusive(const std::string& path, const void* data, std::size_t size);

// Size in bytes of the regular file `path`; -1 when there is none.
std::int64_t fileSize(const std::string& path);

// Removes the file `path`; false when it could not be removed.
bool deleteFile(const std::string& path);

// Removes the directory `path` when it is empty; false when it is not
// removed (not empty, no directory, or gone already). Never removes a file.
bool removeEmptyDirectory(const std::string& path);

// Reads the whole file `path` into `content` (replacing it); 0 on success,
// else the errno value of the failing open or read.
int readWholeFile(const std::string& path, std::string& content);

// Reads standard input to its end into `content` (replacing it); 0 on
// success, else the errno value of the failing read.
int readStandardInput(std::string& content);

// A file opened for reading and writing that others may read and write at
// the same time, read byte by byte through a buffer. While it is open it
// holds a shared lock that makes writeFileExclusive of the same file fail.
class SharedFile {
 public:
  // Opens an existing `path`; the file is never created. isOpen() tells.
  explicit SharedFile(const std::string& path);
  ~SharedFile();
  SharedFile(const SharedFile&) = delete;
  SharedFile& operator=(const SharedFile&) = delete;

  bool isOpen() const { return fd_ >= 0; }
  // The next byte without consuming it; -1 at the end, on a read error and
  // when the file is not open.
  int peekByte();
  // The next byte, consumed; -1 as for peekByte.
  int readByte();

 private:
  bool fill();

  int fd_ = -1;
  std::vector<unsigned char> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool atEnd_ = false;
};

}  // namespace varnelo::platform
