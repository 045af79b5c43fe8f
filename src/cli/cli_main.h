// The whole of varnelo-cli behind main(): arguments, list intake, the job,
// the display and the summary.
#pragma once

#include <string>
#include <vector>

namespace varnelo::cli {

inline constexpr int kExitOk = 0;
// The job ran, and a page or picture failed, or the --failed file could not
// be written at its end.
inline constexpr int kExitFailures = 1;
inline constexpr int kExitUsage = 2;

// Runs varnelo-cli with `args` (without the program name) on the process's
// standard streams in the current directory. Once every line has been
// handed out and every worker has ended, returns kExitOk when every page
// and picture ended well (saved, skipped, a page without pictures; an empty
// picture is no failure), else kExitFailures. Returns kExitUsage, before any
// job, on a usage error, a list that cannot be read, a -C directory that
// cannot be made or entered or a --failed file that cannot be written. A job
// interrupted by Ctrl-C or a termination request does not return: the
// process ends as the interruption asks (a shell sees 130 or 143) once the
// summary line and the --failed file are out.
int runCli(const std::vector<std::string>& args);

}  // namespace varnelo::cli
