#include "app/done_record.h"

#include <cerrno>
#include <utility>

#include "app/job_intake.h"
#include "platform/files.h"
#include "platform/output_files.h"
#include "text/code_page.h"

namespace varnelo {

namespace {

bool lost(JobObserver::PictureOutcome outcome) {
  return outcome == JobObserver::PictureOutcome::failed || outcome == JobObserver::PictureOutcome::unanswered;
}

std::size_t indexOf(int slot) { return static_cast<std::size_t>(slot < 0 ? 0 : slot) % 21; }

}  // namespace

std::vector<std::string> doneRecordLines(const std::string& content) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end = content.find('\n'); end != std::string::npos; end = content.find('\n', start)) {
    std::string line = content.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

DoneRecord::DoneRecord(JobObserver* next, Text path) : next_(next), path_(fileSystemPath(path)) {}

void DoneRecord::beginJob(bool skipDone) {
  std::string content;
  const bool exists = platform::readWholeFile(path_, content) != ENOENT;
  // A job that writes nothing else still leaves the record, so that a tree
  // it began is never judged by its folders.
  if (!isDirectory("./data")) ensureDirectory("./data");
  platform::createFileIfMissing(path_);
  std::lock_guard<std::mutex> guard(mutex_);
  skipDone_ = skipDone;
  judgesByFolder_ = skipDone && !exists;
  existed_ = exists;
  done_.clear();
  for (std::string& line : doneRecordLines(content)) done_.insert(std::move(line));
}

bool DoneRecord::vouchesFor(const Text& address) const {
  std::lock_guard<std::mutex> guard(mutex_);
  return !existed_ || done_.count(gbkToUtf8(address)) != 0;
}

bool DoneRecord::names(const Text& address) const {
  std::lock_guard<std::mutex> guard(mutex_);
  return skipDone_ && done_.count(gbkToUtf8(address)) != 0;
}

bool DoneRecord::judgesByFolder() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return judgesByFolder_;
}

void DoneRecord::add(const Text& address) {
  const std::string line = gbkToUtf8(address);
  {
    std::lock_guard<std::mutex> guard(mutex_);
    // A page the record names already is not written twice.
    if (!done_.insert(line).second) return;
  }
  // A record that cannot be written costs only a page fetched again by a
  // later resumed job; the job itself goes on.
  platform::appendLine(path_, line);
}

void DoneRecord::pageDone(int slot, const Text& address, PageOutcome outcome, const Text& reason) {
  bool endedWell = false;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    bool& pictureLost = pictureLost_[indexOf(slot)];
    switch (outcome) {
      case PageOutcome::savedWithPictures:
      case PageOutcome::savedWithoutPictures: endedWell = !pictureLost; break;
      // Skipped by its folder in a tree without a record: done by the rule
      // the user chose, and kept as done once the record exists.
      case PageOutcome::skipped: endedWell = judgesByFolder_; break;
      case PageOutcome::failed: break;
    }
    pictureLost = false;
  }
  if (endedWell && !address.empty()) add(address);
  if (next_) next_->pageDone(slot, address, outcome, reason);
}

void DoneRecord::pictureDone(int slot, const Text& address, PictureOutcome outcome, std::uint64_t bytes,
                             const Text& reason) {
  if (lost(outcome)) {
    std::lock_guard<std::mutex> guard(mutex_);
    pictureLost_[indexOf(slot)] = true;
  }
  if (next_) next_->pictureDone(slot, address, outcome, bytes, reason);
}

void DoneRecord::pageFolder(int slot, const Text& address, const Text& folder) {
  if (next_) next_->pageFolder(slot, address, folder);
}

void DoneRecord::pageSaved(int slot, const Text& address, bool withPictures) {
  if (next_) next_->pageSaved(slot, address, withPictures);
}

}  // namespace varnelo
