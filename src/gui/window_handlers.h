// What a window's events run, whatever toolkit draws it.
#pragma once

#include <functional>

namespace varnelo {
class ControlOps;
class Engine;
}

namespace varnelo::gui {

class JobOutcome;

// Empty functions are skipped.
struct WindowHandlers {
  std::function<void()> created;       // once, when the window and its controls exist
  std::function<void()> startPressed;  // a click on the start button
  std::function<void()> timerTick;     // every tick of the 100 ms timer
};

// The window's events wired to `engine`, as the program runs them: created
// clears the slot handles; the start button puts every bar back in its
// normal state, starts a new count in `outcome` and a download (when
// ./data cannot be written, the status line says so and nothing starts);
// the timer refreshes the bars and, once every dispatcher and worker has
// ended after a press, shows `outcome`'s end line in the status line
// through `controls`, where it stays until the next press, ends the job's
// log with it, and shows in each bar that ran a page how its last page
// went. `engine` reports to `outcome`; all three must outlive the window.
WindowHandlers engineHandlers(Engine& engine, JobOutcome& outcome, ControlOps& controls);

}  // namespace varnelo::gui
