#include "app/engine_context.h"

#include <utility>

#include "app/page_worker.h"

namespace varnelo {

EngineContext::EngineContext(ControlOps& controlOps, JobObserver* jobObserver, JobSettings jobSettings)
    : controls(controlOps),
      observer(jobObserver),
      settings(std::move(jobSettings)),
      tables(allocateSlotTables()),
      worker(pageWorker),
      hosts(settings.perHostLimit) {}

EngineContext::~EngineContext() { releaseSlotTables(tables); }

}  // namespace varnelo
