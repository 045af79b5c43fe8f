/*
 * Turns varnelo-cli's arguments into a CliArgs and builds the --help and --version texts.
 * parseCliArgs first lets the settings file fill the result, then walks the command line once, so
 * a command-line value overwrites a settings one. It hands each job option to the shared
 * job-option code, using cliOptionNames as the list of known options. It keeps only the first
 * error it meets and chooses the action at the end: help beats version, and version beats a usage
 * error.
 */
#include "cli/cli_args.h"

#include <cstddef>

#include "app/messages.h"

#ifndef VARNELO_VERSION
// With no version defined, versionText prints "varnelo-cli unknown".
#define VARNELO_VERSION "unknown"
#endif

namespace varnelo::cli {

const std::vector<std::string>& cliOptionNames() {
  // Built once, on the first call. The options only varnelo-cli takes come first, then every job
  // option, so the parsers given this list as `known` recognise both kinds.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> all{"--help", "-h", "--version", "-V", "--no-skip", "--failed"};
    for (const std::string& name : jobOptionNames()) all.push_back(name);
    return all;
  }();
  return names;
}

CliArgs parseCliArgs(const std::vector<std::string>& args, bool lookInDefaultPlaces) {
  const std::vector<std::string>& known = cliOptionNames();
  CliArgs result;
  bool wantHelp = false;
  bool wantVersion = false;
  bool haveFile = false;
  bool optionsEnded = false;
  std::string firstError;
  // Only the first message is kept. Parsing goes on after an error, so "--bogus --help" still ends
  // as help.
  auto fail = [&](std::string message) {
    if (firstError.empty()) firstError = std::move(message);
  };
  // The settings file's options come first: the command line's win.
  std::string settingsError;
  // Runs before the loop so that the loop's assignments replace the settings file's values. A
  // settings error becomes the first error, since nothing has failed before it.
  if (!readSettingsFile(args, lookInDefaultPlaces, known, &result, &settingsError)) fail(settingsError);

  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // "/?" is how Windows programs are asked for help; no list file is
    // named so.
    const bool isOption = !optionsEnded && ((arg.size() > 1 && arg[0] == '-') || arg == "/?");
    std::string error;
    if (!isOption) {
      if (arg.empty()) {
        fail(message("empty list file name"));
      } else if (haveFile) {
        // For "a.txt b.txt", the message names both, and listPath stays "a.txt".
        fail(formatMessage("more than one list file given ('{1}' and '{2}')", {result.listPath, arg}));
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
      // `i` is passed by address, so the call can move past a value taken from the next argument.
      if (!takeOptionValue(args, &i, "--failed", known, &value, &attached, &error)) {
        fail(error);
      } else {
        // An empty value is reported, as from "--failed=".
        if (value.empty()) fail(message("--failed wants a file name"));
        result.failedPath = value;
      }
    } else {
      // Any other dash argument goes to the shared job-option parser. Any result other than taken,
      // an unknown option included, is reported with the error that parser filled in.
      if (takeJobOption(args, &i, known, &result, &error) != OptionTake::taken) fail(error);
    }
  }

  // These checks run after the whole loop, so their order is what makes help win over version, and
  // version over a usage error, wherever each stands on the line.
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

// The job-option help, the resolve explanation and the settings-file explanation come from shared
// helpers. Each fixed paragraph goes through message() on its own.
std::string usageText() {
  return message("Usage: varnelo-cli [--no-skip] [FILE|-]\n"
                 "       varnelo-cli [OPTION]... [FILE|-]\n") +
         message("Downloads the pictures mentioned in a list of web pages, one address a line,\n"
                 "into ./data/pic/<name>/ and ./data/no_pic/<name>/ below the current directory.\n"
                 "The list comes from FILE, or from standard input when FILE is '-' or absent:\n"
                 "UTF-8, or the system's Chinese code page (GBK/GB18030), or UTF-16 with a\n"
                 "byte order mark. An address may have blanks around it, and one without\n"
                 "\"http://\" (www.example.com/a.html, 127.0.0.1:8080/a.html) gets it added.\n") +
         "\n" + message("  --no-skip       also fetch the pages saved before (./data/pic/<name>, ./data/no_pic/<name>)\n") +
         jobOptionsHelp() +
         message("  --failed FILE   list the pages that failed, or lost pictures, in FILE at the end\n") +
         message("  -C DIR          work in DIR (created if missing); FILEs are relative to it\n") +
         message("  --help          show this text and exit (also -h, and /? as on Windows)\n") +
         message("  --version       show the version and exit\n") + "\n" + resolveExplanation() +
         message("Example: varnelo-cli --resolve list.txt\n") + "\n" +
         message("The window takes the same job options on its command line (varnelo --resolve).\n") + "\n" +
         settingsFileExplanation() + "\n" +
         message("Progress goes to standard error, with one line for each failed page or\n"
                 "picture and its reason; on a terminal the failures are listed at the end.\n"
                 "At the end one summary line goes to standard output:\n"
                 "  pages: N saved (N with pictures, N without), N skipped, N failed;\n"
                 "  pictures: N saved, N empty, N failed; BYTES bytes (SIZE); SECONDS s\n"
                 "then \"; N not fetchable\" when mentions gave no address to ask for, and\n"
                 "\"; interrupted\" when Ctrl-C, a termination request or a closed terminal\n"
                 "stopped the job. An empty picture is one whose answer was empty: nothing\n"
                 "to save, and no failure. Every job is also told in ./data/varnelo-log.txt.\n"
                 "Each page that ended well is noted in ./data/.varnelo-done; --skip-done\n"
                 "skips the pages noted there (without that file: those with a folder).\n"
                 "--failed FILE is written only at the end, or when interrupted (then with\n"
                 "the pages not done yet); a link is written through, a pipe or device to.\n") +
         "\n" +
         message("Exit status:\n"
                 "  0    every page and picture ended well (saved, skipped, or empty)\n"
                 "  1    a page or picture failed, or the --failed FILE could not be written\n"
                 "  2    usage error, unreadable list, or -C DIR or --failed FILE not usable\n"
                 "  130  interrupted by Ctrl-C; 129: by a closed terminal; 143: by a termination request\n");
}

std::string versionText() { return std::string("varnelo-cli ") + VARNELO_VERSION + "\n"; }

}  // namespace varnelo::cli
