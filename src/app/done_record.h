// The record of finished pages that lets a job stopped half-way be resumed:
// ./data/.varnelo-done, one page address a line (UTF-8), a line appended
// for each page that was saved with every one of its pictures. Every job
// writes it; only a job that skips the pages saved by earlier runs reads it.
#pragma once

#include <array>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/job_observer.h"
#include "text/types.h"

namespace varnelo {

// Where the record lives, in code page 936 like every path of the job.
inline constexpr const char* kDoneRecordPath = "./data/.varnelo-done";

// The addresses of the whole lines of the record's `content`, in order. A
// last line without its line break was cut short by a crash and is left out;
// a CR before a line break is no part of the address.
std::vector<std::string> doneRecordLines(const std::string& content);

// Watches the page workers' reports, appends each page that ended well to
// the record, and passes every report on to `next` (may be null). A page
// ended well when it was saved (with or without pictures) and none of its
// pictures failed or went unanswered; an empty picture (no address, an
// empty answer) does not count against it, since fetching it again would
// give the same. Thread-safe.
class DoneRecord : public JobObserver {
 public:
  explicit DoneRecord(JobObserver* next = nullptr, Text path = kDoneRecordPath);

  // At the start of each job, once ./data exists: notes whether the record
  // exists (creating an empty one when not, so that a job stopped before its
  // first page ended still leaves one) and reads it.
  void beginJob(bool skipDone);

  // False when the record tells that the page at `address` (code page 936)
  // did not end well in an earlier job: the record existed at this job's
  // start and does not name it (it lost a picture, or its job was stopped
  // while it ran). A page whose folder exists is then not taken as saved.
  bool vouchesFor(const Text& address) const;

  // True when the job skips pages saved by earlier runs and the record names
  // `address` (code page 936): it was read at the job's start or the page
  // ended well since.
  bool names(const Text& address) const;

  // True when the job skips pages saved by earlier runs but no record
  // existed at its start (a tree from before the record was kept): then a
  // page's folder below ./data/pic or ./data/no_pic tells that it is done,
  // and a page skipped by that rule is added to the record.
  bool judgesByFolder() const;

  void pageDone(int slot, const Text& address, PageOutcome outcome, const Text& reason) override;
  void pictureDone(int slot, const Text& address, PictureOutcome outcome, std::uint64_t bytes,
                   const Text& reason) override;
  void pageFolder(int slot, const Text& address, const Text& folder) override;
  void pageSaved(int slot, const Text& address, bool withPictures) override;

 private:
  void add(const Text& address);

  JobObserver* const next_;
  const std::string path_;  // file-system path
  mutable std::mutex mutex_;
  bool skipDone_ = false;
  bool judgesByFolder_ = false;
  bool existed_ = false;  // the record existed at the job's start
  std::unordered_set<std::string> done_;  // UTF-8 addresses
  // Per slot (index slot % 21): a picture of the page being worked on was lost.
  std::array<bool, 21> pictureLost_{};
};

}  // namespace varnelo
