// What a window's events run, whatever toolkit draws it.
#pragma once

#include <functional>

namespace varnelo {
class Engine;
}

namespace varnelo::gui {

// Empty functions are skipped.
struct WindowHandlers {
  std::function<void()> created;       // once, when the window and its controls exist
  std::function<void()> startPressed;  // a click on the start button
  std::function<void()> timerTick;     // every tick of the 100 ms timer
};

// The window's events wired to `engine`, as the program runs them: created
// clears the slot handles, the start button starts a download, the timer
// refreshes the bars. `engine` must outlive the window.
WindowHandlers engineHandlers(Engine& engine);

}  // namespace varnelo::gui
