// The whole of varnelo-cli behind main(): arguments, list intake, the job,
// the display and the summary.
#pragma once

#include <string>
#include <vector>

namespace varnelo::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailedList = 1;  // the job ran, its --failed list could not be written
inline constexpr int kExitUsage = 2;

// Runs varnelo-cli with `args` (without the program name) on the process's
// standard streams in the current directory. Returns kExitOk once every line
// has been handed out and every worker has ended (also for an empty list),
// kExitUsage on a usage error, a list that cannot be read, a -C directory
// that cannot be made or entered or a --failed file that cannot be written
// before the job; kExitFailedList when the --failed file cannot be written
// after it.
int runCli(const std::vector<std::string>& args);

}  // namespace varnelo::cli
