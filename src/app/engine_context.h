// What the job intake, the dispatchers and the page workers of one engine
// share: the window's control operations, the slot tables and lineCount.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "app/control_ops.h"
#include "app/folder_claims.h"
#include "app/host_book.h"
#include "app/job_observer.h"
#include "app/job_settings.h"
#include "app/slot_tables.h"

namespace varnelo {

class DoneRecord;

struct EngineContext {
  // Allocates the slot tables; the worker routine is pageWorker.
  EngineContext(ControlOps& controls, JobObserver* observer, JobSettings settings = {});
  // Waits for every dispatcher and worker, then releases the tables.
  ~EngineContext();
  EngineContext(const EngineContext&) = delete;
  EngineContext& operator=(const EngineContext&) = delete;

  ControlOps& controls;
  JobObserver* observer;  // may be null
  const JobSettings settings;
  std::unique_ptr<SlotTables> tables;
  // Lines of the last cleaned address list; written by startDownload, which
  // hands its low 32 bits to the dispatcher it starts with that list.
  std::atomic<std::int64_t> lineCount{0};
  // The routine a dispatcher starts in a slot for each address; set before
  // the first job.
  std::function<void(EngineContext&, int slot)> worker;
  // Per slot (index slot - 1): true while its worker waits to make a failed
  // request again, so that a front end can show it.
  std::array<std::atomic<bool>, kSlotCount> waitingToRetry{};
  // Bytes of picture bodies received so far by this engine's workers,
  // counted as they arrive (a front end shows them while a large picture
  // streams, and the rate from them).
  std::atomic<std::uint64_t> receivedBytes{0};
  // The record of finished pages, when the engine keeps one; null else.
  DoneRecord* doneRecord = nullptr;
  // The hosts the job at hand has asked: those given up after failing to
  // connect (forgotten when the next job starts), and the requests under
  // way to each (settings.perHostLimit).
  HostBook hosts;
  // The folder names this job's pages have taken (see FolderClaims);
  // emptied when a press finds the engine idle.
  FolderClaims folders;
};

}  // namespace varnelo
