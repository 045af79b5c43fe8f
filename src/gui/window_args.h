// The window's command line: varnelo [--resolve] [--types LIST]
// [--retries N] [--skip-done] [--per-host N] [-C DIR] and the request and
// settings-file options (--cookies, --proxy, --config, ...), the job options of
// varnelo-cli read by the same code, so that a shortcut can carry them.
// Without options the job is the window's own.
#pragma once

#include <string>
#include <vector>

#include "app/job_options.h"

namespace varnelo::gui {

struct WindowArgs {
  enum class Action { run, help, usageError };
  Action action = Action::run;
  JobOptions options;
  // For usageError: what is wrong, in one line, without the program name.
  std::string error;
};

// The parsed arguments (without the program name and without the options
// the window toolkit took for itself). --help (-h, "/?") wins over
// everything else; an unknown option, a bad or missing value, an option of
// varnelo-cli's only or any other argument gives usageError, with the same
// messages as varnelo-cli's. A settings file's options come first, as for
// varnelo-cli (see readSettingsFile); a bad line in it is a usageError.
WindowArgs parseWindowArgs(const std::vector<std::string>& args, bool lookInDefaultPlaces = false);

// What the status line says when the window opens (UTF-8): which settings
// file is in effect, then `warning` (about the cookie file); empty when
// there is neither.
std::string openingStatusCaption(const std::string& settingsFile, const std::string& warning);

// The text of --help, ending in a line break.
std::string windowUsageText();

}  // namespace varnelo::gui
