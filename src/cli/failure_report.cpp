#include "cli/failure_report.h"

#include <utility>

#include "cli/progress_display.h"
#include "platform/console.h"

namespace varnelo::cli {

namespace {

// `text` (code page 936) as UTF-8 that cannot steer a terminal.
std::string shown(const Text& text) { return fitToColumns(utf8ForColumns(text, kLogLineColumns), kLogLineColumns); }

std::string reasonText(const Text& reason) { return reason.empty() ? std::string("failed") : shown(reason); }

}  // namespace

std::string failedPageLine(const Text& address, const Text& reason) {
  return "failed page " + shown(address) + ": " + reasonText(reason);
}

std::string failedPictureLine(const Text& address, const Text& page, const Text& reason) {
  return "failed picture " + shown(address) + " (page " + shown(page) + "): " + reasonText(reason);
}

FailureReport::FailureReport(Mode mode, int fd, JobObserver* next) : mode_(mode), fd_(fd), next_(next) {}

void FailureReport::setPageOf(PageOf pageOf) {
  std::lock_guard<std::mutex> guard(mutex_);
  pageOf_ = std::move(pageOf);
}

void FailureReport::close() {
  std::lock_guard<std::mutex> guard(mutex_);
  closed_ = true;
}

std::vector<std::string> FailureReport::recent() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return {recent_.begin(), recent_.end()};
}

void FailureReport::tell(const std::string& line) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (closed_) return;
  if (mode_ == Mode::lines) {
    // One write per line, so lines from several workers never mix.
    platform::writeAll(fd_, line + "\n");
    return;
  }
  recent_.push_back(line);
  if (recent_.size() > kRecentLines) recent_.pop_front();
}

void FailureReport::pageDone(int slot, const Text& address, PageOutcome outcome, const Text& reason) {
  if (outcome == PageOutcome::failed) tell(failedPageLine(address, reason));
  if (next_) next_->pageDone(slot, address, outcome, reason);
}

void FailureReport::pictureDone(int slot, const Text& address, PictureOutcome outcome, std::uint64_t bytes,
                                const Text& reason) {
  if (outcome == PictureOutcome::failed || outcome == PictureOutcome::unanswered) {
    PageOf pageOf;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      pageOf = pageOf_;
    }
    tell(failedPictureLine(address, pageOf ? pageOf(slot) : Text(), reason));
  }
  if (next_) next_->pictureDone(slot, address, outcome, bytes, reason);
}

void FailureReport::pageFolder(int slot, const Text& address, const Text& folder) {
  if (next_) next_->pageFolder(slot, address, folder);
}

void FailureReport::pageSaved(int slot, const Text& address, bool withPictures) {
  if (next_) next_->pageSaved(slot, address, withPictures);
}

}  // namespace varnelo::cli
