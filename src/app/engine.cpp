#include "app/engine.h"

#include <mutex>
#include <utility>

#include "app/data_folder.h"
#include "app/done_record.h"
#include "app/engine_context.h"
#include "app/job_intake.h"
#include "app/job_log.h"
#include "app/slot_tables.h"
#include "http/job_cookies.h"

namespace varnelo {

struct Engine::State {
  // The record sees every report first and passes it on to the front end's
  // observer.
  State(ControlOps& controls, JobObserver* observer, JobSettings settings)
      : log(observer), record(&log), context(controls, &record, std::move(settings)) {
    context.doneRecord = &record;
  }
  JobLog log;
  DoneRecord record;
  EngineContext context;
};

Engine::Engine(ControlOps& controls, JobObserver* observer, JobSettings settings)
    : state_(std::make_unique<State>(controls, observer, std::move(settings))) {}

// The context's destructor waits for every thread before it releases the
// slot tables, so no worker can touch them afterwards.
Engine::~Engine() = default;

void Engine::clearSlotHandles() { varnelo::clearSlotHandles(*state_->context.tables); }

std::string Engine::startDownload() {
  EngineContext& context = state_->context;
  // Nothing is asked of any server for a job that could keep nothing.
  if (std::string cannot = checkDataFolder(); !cannot.empty()) return cannot;
  // A press while a job runs joins that job: its pages keep their folders.
  // A job starts with no host given up: one that was dead in an earlier job
  // may be back.
  if (idle()) {
    context.folders.reset();
    context.hosts.forgetFailures();
    // Cookies that one job's answers set do not reach the next job.
    if (context.settings.cookies) context.settings.cookies->beginJob();
  }
  state_->record.beginJob(context.settings.skipSavedPages);
  state_->log.beginJob(context.settings, context.controls.readOverwriteCheckBox() == 1);
  varnelo::startDownload(context);
  return std::string();
}

const JobSettings& Engine::settings() const { return state_->context.settings; }

void Engine::endJob(const std::string& endLine) { state_->log.endJob(endLine); }

int Engine::pagesRunning() const {
  SlotTables& tables = *state_->context.tables;
  std::lock_guard<std::mutex> guard(tables.mutex);
  int running = 0;
  for (int slot = 1; slot <= kSlotCount; ++slot) {
    if (isSlotBusy(tables.slot(slot).handle) == 1) ++running;
  }
  return running;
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

std::uint64_t Engine::receivedBytes() const { return state_->context.receivedBytes.load(); }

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
