// Start-up and shut-down of the window program.
#include <cstdio>
#include <cstdlib>

#include <QApplication>

#include "gui/qt/window_program.h"
#include "platform/console.h"

int main(int argc, char** argv) {
  // Qt takes its own options (-platform, -style, ...) out of argc and argv;
  // the job options stay.
  QApplication application(argc, argv);
  const varnelo::gui::WindowProgram program =
      varnelo::gui::startWindowProgram(varnelo::platform::commandLineArguments(argc, argv));
  if (program.exitCode >= 0) {
    std::fflush(nullptr);
    return program.exitCode;
  }
  QApplication::exec();

  // Closing the window ends the program at once, whatever the dispatcher and
  // the workers are doing: their files are written to temporary names and
  // renamed when whole, so nothing half-written is left behind.
  std::fflush(nullptr);
  std::_Exit(0);
}
