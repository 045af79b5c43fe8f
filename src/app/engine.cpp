#include "app/engine.h"

#include <mutex>
#include <utility>

#include "app/done_record.h"
#include "app/engine_context.h"
#include "app/job_intake.h"
#include "app/slot_tables.h"
#include "http/job_cookies.h"

namespace varnelo {

struct Engine::State {
  // The record sees every report first and passes it on to the front end's
  // observer.
  State(ControlOps& controls, JobObserver* observer, JobSettings settings)
      : record(observer), context(controls, &record, std::move(settings)) {
    context.doneRecord = &record;
  }
  DoneRecord record;
  EngineContext context;
};

Engine::Engine(ControlOps& controls, JobObserver* observer, JobSettings settings)
    : state_(std::make_unique<State>(controls, observer, std::move(settings))) {}

// The context's destructor waits for every thread before it releases the
// slot tables, so no worker can touch them afterwards.
Engine::~Engine() = default;

void Engine::clearSlotHandles() { varnelo::clearSlotHandles(*state_->context.tables); }

void Engine::startDownload() {
  state_->record.beginJob(state_->context.settings.skipSavedPages);
  // Cookies that one job's answers set do not reach the next job.
  if (state_->context.settings.cookies) state_->context.settings.cookies->beginJob();
  varnelo::startDownload(state_->context);
}

void Engine::refreshProgress() {
  for (int slot = 1; slot <= kSlotCount; ++slot) {
    state_->context.controls.setBarPosition(slot, progress(slot));
  }
}

int Engine::progress(int slot) const {
  if (slot < 1 || slot > kSlotCount) return 0;
  return state_->context.tables->slot(slot).progress.load();
}

bool Engine::waitingToRetry(int slot) const {
  if (slot < 1 || slot > kSlotCount) return false;
  return state_->context.waitingToRetry[slot - 1].load();
}

Text Engine::pageAddress(int slot) const {
  if (slot < 1 || slot > kSlotCount) return Text();
  SlotTables& tables = *state_->context.tables;
  std::lock_guard<std::mutex> guard(tables.mutex);
  return tables.slot(slot).address;
}

bool Engine::idle() const {
  SlotTables& tables = *state_->context.tables;
  std::lock_guard<std::mutex> guard(tables.mutex);
  return tables.activeThreads == 0;
}

void Engine::waitUntilIdle() { waitForAllThreads(*state_->context.tables); }

}  // namespace varnelo
