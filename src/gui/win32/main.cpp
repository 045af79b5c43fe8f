// Start-up and shut-down of the window program on Windows.
#include <windows.h>

#include <cstdio>
#include <string>
#include <utility>

#include "app/engine.h"
#include "app/job_options.h"
#include "app/messages.h"
#include "gui/job_outcome.h"
#include "gui/win32/main_window.h"
#include "gui/win32/text_window.h"
#include "gui/win32/window_controls.h"
#include "gui/window_args.h"
#include "platform/console.h"

namespace {

constexpr int kExitUsage = 2;

std::wstring wideFromUtf8(const std::string& text) {
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  if (length <= 1) return std::wstring();
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide.data(), length);
  wide.resize(static_cast<std::size_t>(length - 1));
  return wide;
}

// A window program has no console to write to: what it has to say about
// its command line goes into a message box.
void tell(const std::string& text, UINT icon) {
  MessageBoxW(nullptr, wideFromUtf8(text).c_str(), L"varnelo", MB_OK | icon);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, PWSTR /*commandLine*/,
                    int showCommand) {
  // The embedded manifest declares per-monitor DPI awareness; this covers a
  // copy of the program whose manifest was stripped.
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);

  // The job options, as a shortcut's target may carry them; read by the same
  // code as varnelo-cli's, with the same messages.
  const varnelo::gui::WindowArgs parsed =
      varnelo::gui::parseWindowArgs(varnelo::platform::commandLineArguments(0, nullptr),
                                    /*lookInDefaultPlaces=*/true);
  switch (parsed.action) {
    case varnelo::gui::WindowArgs::Action::help:
      // A message box would wrap the help's lines again: it gets a window
      // of its own that lays it out as written.
      varnelo::gui::win32::showTextWindow(L"varnelo", varnelo::gui::windowUsageText());
      return 0;
    case varnelo::gui::WindowArgs::Action::usageError:
      tell("varnelo: " + parsed.error + "\n\n" + varnelo::message("Try 'varnelo.exe --help'."), MB_ICONERROR);
      return kExitUsage;
    case varnelo::gui::WindowArgs::Action::run:
      break;
  }
  std::string error;
  if (!varnelo::enterDirectories(parsed.options.directories, &error)) {
    tell("varnelo: " + error, MB_ICONERROR);
    return kExitUsage;
  }
  varnelo::JobSettings settings = varnelo::jobSettingsOf(parsed.options);
  std::string cookieWarning;
  if (!varnelo::loadJobCookies(parsed.options, &settings, &error, &cookieWarning)) {
    tell("varnelo: " + error, MB_ICONERROR);
    return kExitUsage;
  }

  // The engine holds the slot tables and lives until the process ends: the
  // workers may still be running when the window closes, and they use the
  // tables until the process takes them down, so the tables are released by
  // the end of the process rather than by a destructor that would wait.
  auto* controls = new varnelo::gui::win32::WindowControls;
  auto* outcome = new varnelo::gui::JobOutcome;
  auto* engine = new varnelo::Engine(*controls, outcome, std::move(settings));
  auto* window = new varnelo::gui::win32::MainWindow(
      varnelo::gui::engineHandlers(*engine, *outcome, *controls), *controls);
  if (!window->valid()) return 1;
  // Where the user looks first: which settings file the job's options came
  // from, and what was wrong with the cookie file.
  const std::string opening = varnelo::gui::openingStatusCaption(parsed.options.settingsFile, cookieWarning);
  if (!opening.empty())
    SetWindowTextW(window->control(varnelo::gui::ControlRole::StatusLabel), wideFromUtf8(opening).c_str());
  window->show(showCommand);
  const int result = varnelo::gui::win32::runMessageLoop(window->handle());

  // Closing the window ends the program at once, whatever the dispatcher and
  // the workers are doing: their files are written to temporary names and
  // renamed when whole, so nothing half-written is left behind. Terminating
  // rather than exiting keeps a worker that holds a lock from stalling the
  // end of the process.
  std::fflush(nullptr);
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(result));
  return result;
}
