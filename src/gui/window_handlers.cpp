#include "gui/window_handlers.h"

#include "app/engine.h"

namespace varnelo::gui {

WindowHandlers engineHandlers(Engine& engine) {
  return {
      .created = [&engine] { engine.clearSlotHandles(); },
      .startPressed = [&engine] { engine.startDownload(); },
      .timerTick = [&engine] { engine.refreshProgress(); },
  };
}

}  // namespace varnelo::gui
