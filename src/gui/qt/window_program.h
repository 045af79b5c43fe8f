// The window program's start, apart from main() so that a test can start it
// as a user does: the command line read (varnelo [OPTION]...), the job
// options applied, the window shown.
#pragma once

#include <string>
#include <vector>

namespace varnelo {
class Engine;
}

namespace varnelo::gui {

class JobOutcome;
class MainWindow;
class WindowControls;

struct WindowProgram {
  // -1 while the window is up; else the exit status to end with at once
  // (0 after --help, 2 after a usage error or an unusable -C directory).
  int exitCode = -1;
  // The window and what it works with; they live until the process ends.
  WindowControls* controls = nullptr;
  JobOutcome* outcome = nullptr;
  Engine* engine = nullptr;
  MainWindow* window = nullptr;
};

// Reads `args` (the options the toolkit took for itself removed). --help
// prints the usage to standard output; a bad command line or a -C directory
// that cannot be used is told on standard error, as varnelo-cli tells it.
// Otherwise changes into the -C directories, makes the engine with the job
// the options ask for (the window's own job without options) and shows the
// window.
WindowProgram startWindowProgram(const std::vector<std::string>& args);

}  // namespace varnelo::gui
