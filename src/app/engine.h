// The download engine as the front ends see it: the slot tables, the job
// intake behind the start button, the progress refresh behind the timer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/control_ops.h"
#include "app/job_observer.h"
#include "app/job_settings.h"
#include "text/types.h"

namespace varnelo {

class Engine {
 public:
  // Allocates the slot tables. `controls` and `observer` (may be null) must
  // outlive the engine. `settings` hold for every job it runs; the defaults
  // are the window's job.
  explicit Engine(ControlOps& controls, JobObserver* observer = nullptr, JobSettings settings = {});
  // Waits for every dispatcher and worker to end, then releases the tables.
  // Workers call the control operations, so a window whose thread carries
  // them out must not destroy the engine while a job runs; it ends the
  // process instead.
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // The window's created event: every slot's thread handle back to none.
  void clearSlotHandles();
  // The start button: makes sure ./data and its two folders can be written
  // (when not, starts nothing and returns why, in UTF-8: "cannot write in
  // ./data: Permission denied"); then begins the job log, cleans the list in
  // the address box, writes ./data/url.txt and starts a dispatcher thread,
  // and returns empty at once. A press that finds the engine idle begins a
  // new job: the folder names of earlier jobs are free again.
  std::string startDownload();
  // The job has ended (or is given up): `endLine` (UTF-8) ends its part of
  // the job log ./data/varnelo-log.txt.
  void endJob(const std::string& endLine);
  // The pages whose workers are still running.
  int pagesRunning() const;
  // The settings every job of this engine runs with.
  const JobSettings& settings() const;
  // The timer tick: copies each slot's progress value into its bar.
  void refreshProgress();
  // Progress value of `slot` (1 to 20).
  int progress(int slot) const;
  // True while the worker in `slot` (1 to 20) waits to make a failed request
  // again.
  bool waitingToRetry(int slot) const;
  // Bytes of picture bodies received so far, counted as they arrive.
  std::uint64_t receivedBytes() const;
  // The address of the page that the worker in `slot` (1 to 20) works on,
  // or worked on last; empty when none. Stable while that worker reports.
  Text pageAddress(int slot) const;
  // True when every dispatcher has handed out its lines and every worker it
  // started has ended (also before the first job); never blocks for longer
  // than the slot bookkeeping takes.
  bool idle() const;
  // Blocks until every dispatcher has handed out its lines and every worker
  // it started has ended.
  void waitUntilIdle();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace varnelo
