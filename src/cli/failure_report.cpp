/*
 * Turns failed page and picture reports into notes whose parts are bounded UTF-8 that cannot steer
 * a terminal, then either writes each as one line to fd_ at once or keeps them for a live display,
 * and forwards every report. failureLine fits a note to a width by cutting its addresses in the
 * middle, never its reason. A picture's page comes from the PageOf callback, asked by slot;
 * close() ends all writing and keeping.
 */
#include "cli/failure_report.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "app/messages.h"

#include "cli/progress_display.h"
#include "platform/console.h"

namespace varnelo::cli {

namespace {

// `text` (code page 936) as UTF-8 that cannot steer a terminal.
std::string shown(const Text& text) { return fitToColumns(utf8ForColumns(text, kLogLineColumns), kLogLineColumns); }

// An empty reason becomes the message "failed", so a note's reason is never empty.
std::string reasonText(const Text& reason) { return reason.empty() ? message("failed") : shown(reason); }

}  // namespace

FailureNote failedPageNote(const Text& address, const Text& reason) {
  return {.picture = false, .address = shown(address), .page = std::string(), .reason = reasonText(reason)};
}

FailureNote failedPictureNote(const Text& address, const Text& page, const Text& reason) {
  return {.picture = true, .address = shown(address), .page = shown(page), .reason = reasonText(reason)};
}

namespace {

// Also called with empty address and page, to measure what the rest of the line takes.
std::string composed(const FailureNote& note, const std::string& address, const std::string& page) {
  return note.picture ? formatMessage("failed picture {1} (page {2}): {3}", {address, page, note.reason})
                      : formatMessage("failed page {1}: {2}", {address, note.reason});
}

// The fewest columns an address is shortened to: its start and end stay
// recognisable.
constexpr int kShortestAddress = 16;
constexpr int kShortestPage = 10;

}  // namespace

std::string failureLine(const FailureNote& note, int columns) {
  std::string line = composed(note, note.address, note.page);
  // A line for a log is whole; its addresses are already bounded.
  if (columns >= kLogLineColumns || displayWidth(line) <= columns) return line;
  // room is what the addresses may take together: the columns less the width of the line with both
  // left empty.
  const int room = columns - displayWidth(composed(note, std::string(), std::string()));
  const int addressWidth = displayWidth(note.address);
  // A page note gives its address all the room, but at least 16 columns; when the reason leaves
  // less, the line ends up wider than `columns`.
  if (!note.picture) return composed(note, cutInMiddle(note.address, std::max(room, kShortestAddress)), note.page);
  // The page gets a third of the room (less if it needs less), the picture
  // the rest; each keeps at least a short start and end.
  const int pageWidth = displayWidth(note.page);
  // E.g. room 60, page 40 wide, address 100 wide: the page gets max(20, 10) = 20 and the address
  // 40; with an address only 20 wide, addressRoom 40 shrinks to 20 and the page takes the spare,
  // min(40, 20 + 20) = 40.
  int pageRoom = std::min(pageWidth, std::max(room / 3, kShortestPage));
  int addressRoom = std::max(room - pageRoom, std::min(addressWidth, kShortestAddress));
  if (addressRoom > addressWidth) {
    pageRoom = std::min(pageWidth, pageRoom + addressRoom - addressWidth);
    addressRoom = addressWidth;
  }
  return composed(note, cutInMiddle(note.address, addressRoom), cutInMiddle(note.page, pageRoom));
}

std::string failedPageLine(const Text& address, const Text& reason) {
  return failureLine(failedPageNote(address, reason), kLogLineColumns);
}

std::string failedPictureLine(const Text& address, const Text& page, const Text& reason) {
  return failureLine(failedPictureNote(address, page, reason), kLogLineColumns);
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

std::vector<FailureNote> FailureReport::recent() const {
  std::lock_guard<std::mutex> guard(mutex_);
  // With six notes kept, first is 2 and the last four are returned.
  const std::size_t first = all_.size() > kRecentLines ? all_.size() - kRecentLines : 0;
  return {all_.begin() + static_cast<std::ptrdiff_t>(first), all_.end()};
}

std::vector<FailureNote> FailureReport::all() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return all_;
}

void FailureReport::tell(FailureNote note) {
  std::lock_guard<std::mutex> guard(mutex_);
  // After close() notes are dropped in both modes.
  if (closed_) return;
  if (mode_ == Mode::lines) {
    // One write per line, so lines from several workers never mix.
    platform::writeAll(fd_, failureLine(note, kLogLineColumns) + "\n");
    return;
  }
  // Recent mode keeps every note; recent() returns the last kRecentLines of them.
  all_.push_back(std::move(note));
}

void FailureReport::pageDone(int slot, const Text& address, PageOutcome outcome, const Text& reason) {
  if (outcome == PageOutcome::failed) tell(failedPageNote(address, reason));
  if (next_) next_->pageDone(slot, address, outcome, reason);
}

void FailureReport::pictureDone(int slot, const Text& address, PictureOutcome outcome, std::uint64_t bytes,
                                const Text& reason) {
  if (outcome == PictureOutcome::failed || outcome == PictureOutcome::unanswered) {
    // The callback is copied under the lock and called outside it, so pageOf never runs while
    // mutex_ is held and setPageOf may replace it meanwhile.
    PageOf pageOf;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      pageOf = pageOf_;
    }
    tell(failedPictureNote(address, pageOf ? pageOf(slot) : Text(), reason));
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
