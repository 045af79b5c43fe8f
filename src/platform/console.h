// The process's standard streams and command line, as the headless front
// end needs them. Texts are UTF-8 on both sides; on Windows a console gets
// them as characters through the wide console API, so Chinese shows on a
// Chinese console whatever its code page.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace varnelo::platform {

inline constexpr int kStandardInput = 0;
inline constexpr int kStandardOutput = 1;
inline constexpr int kStandardError = 2;

// What the user types to end input on a terminal ("Ctrl-D" here,
// "Ctrl-Z, Enter" on Windows).
std::string_view endOfInputKeys();

// True when descriptor `fd` is a terminal (a console on Windows).
bool isTerminal(int fd);

// Columns of the terminal on `fd`, or 80 when it does not say.
int terminalColumns(int fd);

// Makes the terminal on `fd` obey the escape sequences that move the cursor
// and clear lines (on Windows: virtual-terminal processing). False when it
// cannot; such a terminal gets plain lines instead.
bool enableTerminalSequences(int fd);

// Writes all of `utf8` to `fd`. A console gets the characters, whatever
// its code page; anything else gets the bytes. False when the stream is
// closed or broken (nothing more is tried).
bool writeAll(int fd, std::string_view utf8);

// Arranges for `farewell` to be written to standard error when an
// interruption (Ctrl-C, a termination request) ends the process; null
// stops it. `farewell` must outlive the arrangement.
void setInterruptFarewell(const char* farewell);

// What asked the process to stop from outside: Ctrl-C (or Ctrl-Break), a
// termination request (SIGTERM; on Windows the console window closing, a
// log-off or a shut-down), or the terminal closing on POSIX (SIGHUP).
enum class Interruption { none, interrupt, terminate, hangUp };

// From now on the first interruption is only noted, for interruption() to
// tell, and the process goes on; a second one ends it at once, as it would
// have ended without this. On Windows, a closing console gives the process
// about five seconds before the system ends it.
void catchInterruptions();

// The first interruption noted since catchInterruptions(); none before one.
Interruption interruption();

// Ends the process at once, without waiting for its threads or running
// destructors, the way the uncaught interruption `how` would have ended it:
// by the signal itself on POSIX (a shell reports 130 for an interrupt, 143
// for a termination, 129 for a hang-up), with exit code 130 or 143 on
// Windows. Whatever was
// given to writeAll has been written already; nothing else is flushed.
[[noreturn]] void endAfterInterruption(Interruption how);

// Keeps a reader that goes away (a closed pipe) from ending the process; a
// failed write then just fails.
void ignoreBrokenPipe();

// The program's arguments without the program name, in UTF-8 (`argc` and
// `argv` are main's; Windows reads its wide command line instead, so
// arguments outside the process code page survive).
std::vector<std::string> commandLineArguments(int argc, char** argv);

}  // namespace varnelo::platform
