/*
 * Sorts each finished page of a job into failed or ended well, then turns those lists into the
 * text of the --failed file. pictureDone marks a per-slot flag when a picture fails, and pageDone
 * reads and clears it, so a slot's pictures must be reported before its page. failedListText and
 * unfinishedListText match list lines against the collected addresses by count, so duplicate lines
 * pair off one for one.
 */
#include "cli/failed_pages.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "app/job_intake.h"
#include "app/slot_dispatcher.h"
#include "text/code_page.h"

namespace varnelo::cli {

namespace {

// An unanswered picture counts as failed too, so its page goes to the --failed list.
bool pictureFailed(JobObserver::PictureOutcome outcome) {
  return outcome == JobObserver::PictureOutcome::failed ||
         outcome == JobObserver::PictureOutcome::unanswered;
}

// Calls `visit` with each line of `list` split at LF, one CR before it
// dropped, as views into `list`.
template <typename Visit>
void forEachLineOf(const Text& list, Visit visit) {
  // Looping while start equals the size yields a last empty line after a final LF: "a\nb\n" gives
  // "a", "b" and "".
  std::size_t start = 0;
  while (start <= list.size()) {
    const std::size_t end = std::min(list.find('\n', start), list.size());
    std::string_view line(list.data() + start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    visit(line);
    start = end + 1;
  }
}

// How many times each of `addresses` is there, counted by views into them.
std::unordered_map<std::string_view, int> countsOf(const std::vector<Text>& addresses) {
  std::unordered_map<std::string_view, int> counts;
  for (const Text& address : addresses) ++counts[address];
  return counts;
}

void appendLine(std::string& text, std::string_view address) {
  text += gbkToUtf8(address);
  text += '\n';
}

}  // namespace

void FailedPages::pageDone(int slot, const Text& address, PageOutcome outcome,
                           const Text& reason) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    // The slot picks its flag modulo the array's size, so slot 22 shares the flag of slot 1.
    bool& lostPicture = pictureFailed_.at(static_cast<std::size_t>(slot) % pictureFailed_.size());
    // A skipped page ends well even with its flag set; any other page with a failed picture is
    // listed as failed.
    if (outcome == PageOutcome::failed || (outcome != PageOutcome::skipped && lostPicture)) {
      addresses_.push_back(address);
    } else {
      endedWell_.push_back(address);
    }
    // Cleared for every page, so the next page on this slot starts without a failed picture.
    lostPicture = false;
  }
  if (next_) next_->pageDone(slot, address, outcome, reason);
}

void FailedPages::pictureDone(int slot, const Text& address, PictureOutcome outcome,
                              std::uint64_t bytes, const Text& reason) {
  if (pictureFailed(outcome)) {
    std::lock_guard<std::mutex> guard(mutex_);
    pictureFailed_.at(static_cast<std::size_t>(slot) % pictureFailed_.size()) = true;
  }
  if (next_) next_->pictureDone(slot, address, outcome, bytes, reason);
}

std::vector<Text> FailedPages::addresses() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return addresses_;
}

std::vector<Text> FailedPages::endedWell() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return endedWell_;
}

std::vector<Text> FailedPages::takeAddresses() {
  std::lock_guard<std::mutex> guard(mutex_);
  return std::exchange(addresses_, {});
}

std::vector<Text> FailedPages::takeEndedWell() {
  std::lock_guard<std::mutex> guard(mutex_);
  return std::exchange(endedWell_, {});
}

std::string failedListText(const Text& cleanedList, const std::vector<Text>& failed) {
  // Each matching list line uses up one count: with failed {A, A} and lines A, B, A, A, only the
  // first two A lines are written.
  std::unordered_map<std::string_view, int> pending = countsOf(failed);
  std::string text;
  forEachLineOf(cleanedList, [&](std::string_view given) {
    // Workers report the address a line stands for (see pastedAddress).
    const Text line = pastedAddress(Text(given));
    auto found = pending.find(line);
    if (found == pending.end() || found->second == 0) return;
    --found->second;
    appendLine(text, line);
  });
  // Addresses whose counts the list did not use up follow in `failed` order; find cannot miss, as
  // every key came from `failed`.
  for (const Text& address : failed) {
    auto found = pending.find(address);
    if (found->second == 0) continue;
    --found->second;
    appendLine(text, address);
  }
  return text;
}

std::string unfinishedListText(Text cleanedList, const std::vector<Text>& endedWell) {
  std::unordered_map<std::string_view, int> ended = countsOf(endedWell);
  std::string text;
  ListLineReader reader(std::move(cleanedList));
  for (;;) {
    const Text line = pastedAddress(reader.next());
    // An empty line ends the walk only once the reader is exhausted; before that it is a blank
    // line and is skipped.
    if (line.empty()) {
      if (reader.exhausted()) break;
      continue;
    }
    auto found = ended.find(line);
    // Each ended-well entry cancels one occurrence: with endedWell {A} and lines A, A, the second
    // A is written.
    if (found != ended.end() && found->second > 0) {
      --found->second;
      continue;
    }
    appendLine(text, line);
  }
  return text;
}

void FailedPages::pageFolder(int slot, const Text& address, const Text& folder) {
  if (next_) next_->pageFolder(slot, address, folder);
}

void FailedPages::pageSaved(int slot, const Text& address, bool withPictures) {
  if (next_) next_->pageSaved(slot, address, withPictures);
}

}  // namespace varnelo::cli
