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

// Arranges for `farewell` to be written to standard error when the user
// interrupts the process (Ctrl-C, a termination request), which then ends
// as it would have; null stops it. `farewell` must outlive the arrangement.
void setInterruptFarewell(const char* farewell);

// Keeps a reader that goes away (a closed pipe) from ending the process; a
// failed write then just fails.
void ignoreBrokenPipe();

// The program's arguments without the program name, in UTF-8 (`argc` and
// `argv` are main's; Windows reads its wide command line instead, so
// arguments outside the process code page survive).
std::vector<std::string> commandLineArguments(int argc, char** argv);

}  // namespace varnelo::platform
