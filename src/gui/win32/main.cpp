// Start-up and shut-down of the window program on Windows.
#include <windows.h>

#include <cstdio>

#include "app/engine.h"
#include "gui/job_outcome.h"
#include "gui/win32/main_window.h"
#include "gui/win32/window_controls.h"

int WINAPI wWinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, PWSTR /*commandLine*/,
                    int showCommand) {
  // The embedded manifest declares per-monitor DPI awareness; this covers a
  // copy of the program whose manifest was stripped.
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);

  // The engine holds the slot tables and lives until the process ends: the
  // workers may still be running when the window closes, and they use the
  // tables until the process takes them down, so the tables are released by
  // the end of the process rather than by a destructor that would wait.
  auto* controls = new varnelo::gui::win32::WindowControls;
  auto* outcome = new varnelo::gui::JobOutcome;
  auto* engine = new varnelo::Engine(*controls, outcome);
  auto* window = new varnelo::gui::win32::MainWindow(
      varnelo::gui::engineHandlers(*engine, *outcome, *controls), *controls);
  if (!window->valid()) return 1;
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
