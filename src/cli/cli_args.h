// The command line of varnelo-cli: [OPTION]... [FILE|-], --help, --version.
#pragma once

#include <string>
#include <vector>

namespace varnelo::cli {

struct CliArgs {
  enum class Action { run, help, version, usageError };
  Action action = Action::run;
  // The check box counts as unchecked: pages whose folder exists are fetched again.
  bool noSkip = false;
  // The list file as given; "-" means standard input, and so does an absent one.
  std::string listPath = "-";
  // --types: the picture extensions to walk, in order, lower case, each with
  // its dot; the window's ".jpg", ".gif" unless given.
  std::vector<std::string> pictureExtensions{".jpg", ".gif"};
  // --retries: 0 to 10.
  int retries = 0;
  // --failed: where the failed pages are listed at the end; empty: nowhere.
  std::string failedPath;
  // --skip-done: also skip pages saved below ./data/pic or ./data/no_pic.
  bool skipDone = false;
  // -C: the directories to change into, in order, each relative to the one
  // before; the list file and the --failed file are then taken relative to
  // the last one, as make -C does.
  std::vector<std::string> directories;
  // For usageError: what is wrong, in one line, without the program name.
  std::string error;
};

// The parsed arguments (without the program name). --help and --version win
// over everything else; an unknown option, a missing or bad option value or
// a second FILE gives usageError. Options that take a value take the next
// argument or, for the long ones, "=VALUE" ("-CDIR" for -C); given twice,
// the last one counts (-C adds up). "--" ends the options, so a file named
// "-x" can be given.
CliArgs parseCliArgs(const std::vector<std::string>& args);

// Parses the --types LIST: extensions separated by commas, without dots,
// each 1 to 10 ASCII letters or digits, none twice (in any letter case).
// Fills `*extensions` with them in order, lower case, each with a leading
// dot; false with a one-line reason in `*error` otherwise.
bool parsePictureTypes(const std::string& list, std::vector<std::string>* extensions,
                       std::string* error);

// The text of --help, ending in a line break.
std::string usageText();

// The text of --version, ending in a line break.
std::string versionText();

}  // namespace varnelo::cli
