#include "gui/qt/window_program.h"

#include <QLabel>
#include <QString>
#include <utility>

#include "app/engine.h"
#include "app/job_options.h"
#include "app/messages.h"
#include "gui/job_outcome.h"
#include "gui/qt/main_window.h"
#include "gui/qt/window_controls.h"
#include "gui/window_args.h"
#include "platform/console.h"

namespace varnelo::gui {

namespace {

constexpr int kExitUsage = 2;

WindowProgram endWith(int exitCode) {
  WindowProgram program;
  program.exitCode = exitCode;
  return program;
}

void complain(const std::string& message) {
  platform::writeAll(platform::kStandardError, "varnelo: " + message + "\n");
}

}  // namespace

WindowProgram startWindowProgram(const std::vector<std::string>& args) {
  const WindowArgs parsed = parseWindowArgs(args, /*lookInDefaultPlaces=*/true);
  switch (parsed.action) {
    case WindowArgs::Action::help:
      platform::writeAll(platform::kStandardOutput, windowUsageText());
      return endWith(0);
    case WindowArgs::Action::usageError:
      complain(parsed.error);
      platform::writeAll(platform::kStandardError, message("Try 'varnelo --help'.") + "\n");
      return endWith(kExitUsage);
    case WindowArgs::Action::run:
      break;
  }
  std::string error;
  if (!enterDirectories(parsed.options.directories, &error)) {
    complain(error);
    return endWith(kExitUsage);
  }
  JobSettings settings = jobSettingsOf(parsed.options);
  std::string cookieWarning;
  if (!loadJobCookies(parsed.options, &settings, &error, &cookieWarning)) {
    complain(error);
    return endWith(kExitUsage);
  }
  // The engine holds the slot tables and lives until the process ends: the
  // workers may still be running when the window closes, and they use the
  // tables until the process takes them down, so the tables are released by
  // the end of the process rather than by a destructor that would wait.
  WindowProgram program;
  program.controls = new WindowControls;
  program.outcome = new JobOutcome;
  program.engine = new Engine(*program.controls, program.outcome, std::move(settings));
  program.window = new MainWindow(engineHandlers(*program.engine, *program.outcome, *program.controls),
                                  *program.controls);
  // Where the user looks first: which settings file the job's options came
  // from, and what was wrong with the cookie file.
  const std::string opening = openingStatusCaption(parsed.options.settingsFile, cookieWarning);
  if (!opening.empty()) program.window->statusLabel()->setText(QString::fromUtf8(opening));
  program.window->show();
  return program;
}

}  // namespace varnelo::gui
