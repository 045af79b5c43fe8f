#include "gui/window_handlers.h"

#include "app/control_ops.h"
#include "app/engine.h"
#include "gui/job_outcome.h"

namespace varnelo::gui {

WindowHandlers engineHandlers(Engine& engine, JobOutcome& outcome, ControlOps& controls) {
  return {
      .created = [&engine] { engine.clearSlotHandles(); },
      .startPressed =
          [&engine, &outcome] {
            outcome.startCount();
            engine.startDownload();
          },
      // The dispatcher shows "就绪" before it ends, so the end line always
      // comes after it.
      .timerTick =
          [&engine, &outcome, &controls] {
            engine.refreshProgress();
            if (outcome.awaitingEnd() && engine.idle()) {
              controls.setStatusCaption(outcome.finishCount());
            }
          },
  };
}

}  // namespace varnelo::gui
