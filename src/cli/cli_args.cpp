#include "cli/cli_args.h"

#include <cstddef>

#ifndef VARNELO_VERSION
#define VARNELO_VERSION "unknown"
#endif

namespace varnelo::cli {

const std::vector<std::string>& cliOptionNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> all{"--help", "-h", "--version", "-V", "--no-skip", "--failed"};
    for (const std::string& name : jobOptionNames()) all.push_back(name);
    return all;
  }();
  return names;
}

CliArgs parseCliArgs(const std::vector<std::string>& args) {
  const std::vector<std::string>& known = cliOptionNames();
  CliArgs result;
  bool wantHelp = false;
  bool wantVersion = false;
  bool haveFile = false;
  bool optionsEnded = false;
  std::string firstError;
  auto fail = [&](std::string message) {
    if (firstError.empty()) firstError = std::move(message);
  };

  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // "/?" is how Windows programs are asked for help; no list file is
    // named so.
    const bool isOption = !optionsEnded && ((arg.size() > 1 && arg[0] == '-') || arg == "/?");
    std::string error;
    if (!isOption) {
      if (arg.empty()) {
        fail("empty list file name");
      } else if (haveFile) {
        fail("more than one list file given ('" + result.listPath + "' and '" + arg + "')");
      } else {
        haveFile = true;
        result.listPath = arg;
      }
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (isHelpOption(arg)) {
      wantHelp = true;
    } else if (arg == "--version" || arg == "-V") {
      wantVersion = true;
    } else if (arg == "--no-skip") {
      result.noSkip = true;
    } else if (isOptionWithValue(arg, "--failed")) {
      std::string value;
      bool attached = false;
      if (!takeOptionValue(args, &i, "--failed", known, &value, &attached, &error)) {
        fail(error);
      } else {
        if (value.empty()) fail("--failed wants a file name");
        result.failedPath = value;
      }
    } else {
      switch (takeJobOption(args, &i, known, &result, &error)) {
        case OptionTake::taken:
          break;
        case OptionTake::failed:
          fail(error);
          break;
        case OptionTake::notJobOption:
          fail(unknownOptionMessage(arg, known));
          break;
      }
    }
  }

  if (wantHelp) {
    result.action = CliArgs::Action::help;
  } else if (wantVersion) {
    result.action = CliArgs::Action::version;
  } else if (!firstError.empty()) {
    result.action = CliArgs::Action::usageError;
    result.error = firstError;
  }
  return result;
}

std::string usageText() {
  return std::string(
             "Usage: varnelo-cli [--no-skip] [FILE|-]\n"
         "       varnelo-cli [OPTION]... [FILE|-]\n"
         "Downloads the pictures mentioned in a list of web pages, one address a line,\n"
         "into ./data/pic/<name>/ and ./data/no_pic/<name>/ below the current directory.\n"
         "The list (UTF-8 or ASCII) comes from FILE, or from standard input when FILE\n"
         "is '-' or absent.\n"
         "\n"
         "  --no-skip       also fetch pages whose folder ./data/<name> already exists\n") +
         jobOptionsHelp() +
         "  --failed FILE   list the pages that failed, or lost pictures, in FILE at the end\n"
         "  -C DIR          work in DIR (created if missing); FILEs are relative to it\n"
         "  --help          show this text and exit (also -h, and /? as on Windows)\n"
         "  --version       show the version and exit\n"
         "\n" +
         resolveExplanation() +
         "Example: varnelo-cli --resolve list.txt\n"
         "\n"
         "The window takes the same job options on its command line (varnelo --resolve).\n"
         "\n"
         "Progress goes to standard error; one summary line goes to standard output.\n"
         "Exit status: 0 when the list has been worked through, 1 when the --failed\n"
         "list could not be written at the end, 2 on a usage error, an unreadable\n"
         "list file or a directory or --failed file that cannot be used.\n";
}

std::string versionText() { return std::string("varnelo-cli ") + VARNELO_VERSION + "\n"; }

}  // namespace varnelo::cli
