/*
 * Parses the window program's command line with the job-option code of varnelo-cli and builds its
 * --help text and its opening status caption. parseWindowArgs reads the settings file into the
 * options first, then walks the arguments, and takeJobOption may advance the index past an
 * option's value. Only the first error is kept, and a help request outranks any error. The known
 * option names are built once and passed to both the settings reader and the argument walk.
 */
#include "gui/window_args.h"

#include <algorithm>

#include "app/messages.h"

namespace varnelo::gui {

namespace {

const std::vector<std::string>& windowOptionNames() {
  // Built on the first call only; the help spellings come first, followed by every job option.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> all{"--help", "-h"};
    for (const std::string& name : jobOptionNames()) all.push_back(name);
    return all;
  }();
  return names;
}

// Options of varnelo-cli that the window has no use for: its check box
// stands for --no-skip, and it lists no failures and shows no version.
bool isCliOnlyOption(const std::string& arg) {
  // "--failed=x" gives "--failed"; without '=', find returns npos and the whole argument is the
  // name.
  const std::string name = arg.substr(0, arg.find('='));
  for (const char* cliOnly : {"--no-skip", "--failed", "--version", "-V"}) {
    if (name == cliOnly) return true;
  }
  return false;
}

}  // namespace

WindowArgs parseWindowArgs(const std::vector<std::string>& args, bool lookInDefaultPlaces) {
  const std::vector<std::string>& known = windowOptionNames();
  WindowArgs result;
  bool wantHelp = false;
  std::string firstError;
  // Only the first message survives: a bad settings line followed by an unknown option reports the
  // settings line.
  auto fail = [&](std::string message) {
    if (firstError.empty()) firstError = std::move(message);
  };
  // The settings file's options come first: the command line's win.
  std::string settingsError;
  // Reading the settings first lets options on the command line overwrite its values.
  if (!readSettingsFile(args, lookInDefaultPlaces, known, &result.options, &settingsError)) fail(settingsError);
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    std::string error;
    // Help is checked before the '-' test, so no help spelling is rejected as a stray argument.
    if (isHelpOption(arg)) {
      wantHelp = true;
    } else if (arg.size() < 2 || arg[0] != '-') {
      fail(formatMessage("unexpected argument '{1}': the window takes options only (a list goes into its box)", {arg}));
    } else if (isCliOnlyOption(arg)) {
      fail(formatMessage("option '{1}' is varnelo-cli's only", {arg.substr(0, arg.find('='))}));
    } else {
      // May move i past the option's value, so the loop's ++i then skips it.
      if (takeJobOption(args, &i, known, &result.options, &error) != OptionTake::taken) fail(error);
    }
  }
  // Help wins even when an error was recorded; the error text is then dropped.
  if (wantHelp) {
    result.action = WindowArgs::Action::help;
  } else if (!firstError.empty()) {
    result.action = WindowArgs::Action::usageError;
    result.error = firstError;
  }
  return result;
}

std::string windowUsageText() {
  // Only the message() pieces go through the message language; the joining line breaks are
  // literal.
  return message("Usage: varnelo [OPTION]...\n"
                 "Opens the window. Its job takes these options (as varnelo-cli does):\n") +
         "\n" + jobOptionsHelp() +
         message("  -C DIR          work in DIR (created if missing): ./data goes there\n") +
         message("  --help          show this text and exit (also -h and /?)\n") + "\n" +
         settingsFileExplanation() + "\n" +
         resolveExplanation() + message("Example: varnelo --resolve\n");
}

}  // namespace varnelo::gui

namespace varnelo::gui {

// "a.ini" with "no cookies" gives "Settings: a.ini  no cookies"; an empty file name gives the
// warning alone.
std::string openingStatusCaption(const std::string& settingsFile, const std::string& warning) {
  std::string caption = settingsFile.empty() ? std::string() : formatMessage("Settings: {1}", {settingsFile});
  if (!caption.empty() && !warning.empty()) caption += "  ";
  return caption + warning;
}

}  // namespace varnelo::gui
