// The command line of varnelo-cli: [OPTION]... [FILE|-], --help, --version.
#pragma once

#include <string>
#include <vector>

#include "app/job_options.h"

namespace varnelo::cli {

// The job options (--resolve, --types, --retries, --skip-done, --per-host,
// -C, --cookies, --referer, --user-agent, --header, --proxy, --config,
// --no-config) are the window's too, read by the same code (app/job_options.h); -C's
// directories are taken before the list file and the --failed file, which
// are then relative to the last one, as make -C does.
struct CliArgs : JobOptions {
  enum class Action { run, help, version, usageError };
  Action action = Action::run;
  // The check box counts as unchecked: pages whose folder exists are fetched again.
  bool noSkip = false;
  // The list file as given; "-" means standard input, and so does an absent one.
  std::string listPath = "-";
  // --failed: where the failed pages are listed at the end; empty: nowhere.
  std::string failedPath;
  // For usageError: what is wrong, in one line, without the program name.
  std::string error;
};

// The parsed arguments (without the program name). --help (also -h and, as
// Windows programs take it, "/?") and --version win over everything else; an
// unknown option (the nearest known one suggested), a missing or bad option
// value or a second FILE gives usageError. Options that take a value take
// the next argument or, for the long ones, "=VALUE" ("-CDIR" for -C); given
// twice, the last one counts (-C adds up). A value left out is told as such
// ("--types list.txt": "option '--types' needs a value before 'list.txt'").
// "--" ends the options, so a file named "-x" can be given. The options of
// a settings file come before the command line's (see readSettingsFile): the
// one --config names, else, when `lookInDefaultPlaces` and not after
// --no-config, varnelo.ini in its usual place.
CliArgs parseCliArgs(const std::vector<std::string>& args, bool lookInDefaultPlaces = false);

// Every option varnelo-cli knows.
const std::vector<std::string>& cliOptionNames();

using varnelo::parsePictureTypes;

// The text of --help, ending in a line break.
std::string usageText();

// The text of --version, ending in a line break.
std::string versionText();

}  // namespace varnelo::cli
