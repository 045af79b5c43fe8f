#include "gui/window_handlers.h"

#include "app/control_ops.h"
#include "app/engine.h"
#include "gui/job_outcome.h"
#include "gui/window_layout.h"
#include "text/code_page.h"

namespace varnelo::gui {

WindowHandlers engineHandlers(Engine& engine, JobOutcome& outcome, ControlOps& controls) {
  return {
      .created = [&engine] { engine.clearSlotHandles(); },
      .startPressed =
          [&engine, &outcome, &controls] {
            for (int slot = 1; slot <= kBarCount; ++slot) controls.setBarState(slot, BarState::normal);
            outcome.startCount();
            if (const std::string cannot = engine.startDownload(); !cannot.empty()) {
              // Nothing was started, so no end line will come to replace it.
              outcome.finishCount();
              controls.setStatusCaption(captionFromUtf8(cannot));
            }
          },
      // The dispatcher shows "就绪" before it ends, so the end line always
      // comes after it.
      .timerTick =
          [&engine, &outcome, &controls] {
            engine.refreshProgress();
            if (outcome.awaitingEnd() && engine.idle()) {
              const Text line = outcome.finishCount(!engine.settings().resolveAddresses);
              controls.setStatusCaption(line);
              engine.endJob(gbkToUtf8(line));
              const auto states = outcome.barStates();
              for (int slot = 1; slot <= kBarCount; ++slot) {
                if (const auto& state = states[static_cast<std::size_t>(slot - 1)]) controls.setBarState(slot, *state);
              }
            }
          },
  };
}

}  // namespace varnelo::gui
