/*
 * Builds one engine's shared state; destruction releases its slot tables.
 */
#include "app/engine_context.h"

#include <utility>

#include "app/job_intake.h"
#include "app/page_worker.h"

namespace varnelo {

// hosts uses the member settings, set first by declaration order, not the moved-from argument.
EngineContext::EngineContext(ControlOps& controlOps, JobObserver* jobObserver, JobSettings jobSettings)
    : controls(controlOps),
      observer(jobObserver),
      settings(std::move(jobSettings)),
      tables(allocateSlotTables()),
      worker(pageWorker),
      hosts(settings.perHostLimit),
      folders([](const Text& name) {
        // A folder under either output tree counts.
        return isDirectory("./data/pic/" + name) || isDirectory("./data/no_pic/" + name);
      }) {}

EngineContext::~EngineContext() { releaseSlotTables(tables); }

}  // namespace varnelo
