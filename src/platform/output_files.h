// Files the user names for a list the program writes (varnelo-cli's
// --failed FILE), and a record file that grows a line at a time. Paths are
// file-system paths in UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace varnelo::platform {

// Writes `bytes` to the file the user named `path`, as a person means it:
// - a symbolic link is followed to its target, which is written (the link
//   stays a link);
// - what is not a regular file (a terminal, a pipe or FIFO, a device, one of
//   this process's own streams such as /dev/stdout) is written to directly,
//   as a stream, never replaced or cut short first;
// - a regular file, or one that does not exist yet, is written whole: the
//   bytes go to a temporary file beside it that is renamed over it, so it
//   holds either its old content or all of the new.
// 0 on success, else an errno value telling why not.
int writeUserFile(const std::string& path, std::string_view bytes);

// Whether writeUserFile(path, ...) can be expected to succeed, found out
// without changing anything the user can see: a file that is not regular
// must be writable; for a regular or a new file, a temporary file must be
// possible in its directory (it is made and removed again). 0 when so, else
// an errno value.
int checkUserFileWritable(const std::string& path);

// Appends `line` and a line break (LF) to the file `path`, creating it when
// missing, in one write while holding an exclusive lock on the file, so that
// writers in other threads and processes never mix their lines. A last line
// that an earlier writer left without its line break (cut short by a crash
// or a full disk) is cut off first. `line` must hold no line break. 0 on
// success, else an errno value.
int appendLine(const std::string& path, std::string_view line);

// Appends `line` (UTF-8) as appendLine does, as a line of a text file its
// user reads: on Windows with CR LF, a new or empty file opened by the
// UTF-8 byte order mark (so Notepad reads it as UTF-8); elsewhere exactly
// as appendLine. 0 on success, else an errno value.
int appendTextLine(const std::string& path, std::string_view line);

// Creates `path` as an empty file when nothing is there; an existing file
// is left as it is. 0 when the file exists afterwards, else an errno value.
int createFileIfMissing(const std::string& path);

}  // namespace varnelo::platform
