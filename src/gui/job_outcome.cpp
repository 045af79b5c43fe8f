/*
 * Counts a job's pages and pictures as workers report them, remembers how each slot's last page
 * ended, and words the end line for the status line. Worker threads call pageDone and pictureDone;
 * the per-slot arrays are guarded by mutex_, while the totals go to counters_. startCount clears
 * both and sets awaitingEnd_, and finishCount clears it and turns counts() into a code page 936
 * caption.
 */
#include "gui/job_outcome.h"

#include "app/job_log.h"
#include "text/code_page.h"

namespace varnelo::gui {

namespace {

std::string number(std::uint64_t value) { return std::to_string(value); }

// Slots 1 to 20 map to themselves; a negative slot maps to 0, and so does 21, so index 0 never
// reaches barStates.
std::size_t indexOf(int slot) { return static_cast<std::size_t>(slot < 0 ? 0 : slot) % 21; }

}  // namespace

Text captionFromUtf8(const std::string& text) {
  return encodeFromUtf16(decodeToUtf16(text, kCodePageUtf8), kCodePageGbk);
}

std::string endLine(const OutcomeCounts& counts) {
  std::string line = "完成：" + number(counts.pagesSaved) + " 页已保存，" +
                     number(counts.pagesSkipped) + " 页跳过，" + number(counts.pagesFailed) +
                     " 页失败；图片 " + number(counts.picturesSaved) + " 张已保存，";
  // Empty pictures are worded only when there are some; failed pictures always are.
  if (counts.picturesEmpty > 0) line += number(counts.picturesEmpty) + " 张为空，";
  line += number(counts.picturesFailed) + " 张失败";
  if (counts.picturesNotFetchable > 0) line += "，" + number(counts.picturesNotFetchable) + " 处地址无法下载";
  return line;
}

std::string fullEndLine(const OutcomeCounts& counts, bool resolveWouldHelp) {
  std::string line = endLine(counts);
  if (counts.picturesNotFetchable > 0 && resolveWouldHelp) line += "；用 resolve=1 可下载这些地址";
  return line + "；详情见 " + jobLogShownPath();
}

std::vector<std::string> statusRows(const std::string& caption,
                                    const std::function<bool(const std::string&)>& fitsOnOneRow) {
  static const std::string kBreakAfter = "；";
  // A caption with no "；" stays one row even when it is too wide.
  if (caption.find(kBreakAfter) == std::string::npos || fitsOnOneRow(caption)) return {caption};
  std::vector<std::string> parts;
  // Each part keeps its trailing "；", so "A；B；C" gives "A；", "B；" and "C".
  for (std::size_t start = 0; start < caption.size();) {
    const std::size_t at = caption.find(kBreakAfter, start);
    const std::size_t end = at == std::string::npos ? caption.size() : at + kBreakAfter.size();
    parts.push_back(caption.substr(start, end - start));
    start = end;
  }
  std::vector<std::string> rows;
  for (const std::string& part : parts) {
    // Packs parts greedily: if only "A；B；" fits, the rows are "A；B；" and "C"; the first part is
    // pushed even when it is too wide.
    if (!rows.empty() && fitsOnOneRow(rows.back() + part)) {
      rows.back() += part;
    } else {
      rows.push_back(part);
    }
  }
  return rows;
}

void JobOutcome::pageDone(int slot, const Text& address, PageOutcome outcome, const Text& reason) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    const std::size_t at = indexOf(slot);
    // A failed page wins over lost pictures, so a saved page that lost a picture gives paused.
    lastState_[at] = outcome == PageOutcome::failed ? BarState::error
                     : pictureLost_[at]             ? BarState::paused
                                                    : BarState::normal;
    // Cleared so the slot's next page starts without this page's lost pictures.
    pictureLost_[at] = false;
  }
  // Counted after the lock is released, since mutex_ guards only the per-slot arrays.
  counters_.pageDone(slot, address, outcome, reason);
}

void JobOutcome::pictureDone(int slot, const Text& address, PictureOutcome outcome, std::uint64_t bytes,
                             const Text& reason) {
  // Only failed and unanswered pictures mark the slot; empty or unfetchable ones do not.
  if (outcome == PictureOutcome::failed || outcome == PictureOutcome::unanswered) {
    std::lock_guard<std::mutex> guard(mutex_);
    pictureLost_[indexOf(slot)] = true;
  }
  counters_.pictureDone(slot, address, outcome, bytes, reason);
}

void JobOutcome::pageSaved(int slot, const Text& address, bool withPictures) {
  counters_.pageSaved(slot, address, withPictures);
}

void JobOutcome::startCount() {
  counters_.reset();
  {
    std::lock_guard<std::mutex> guard(mutex_);
    lastState_.fill(std::nullopt);
  }
  awaitingEnd_.store(true);
}

Text JobOutcome::finishCount(bool resolveWouldHelp) {
  awaitingEnd_.store(false);
  return captionFromUtf8(fullEndLine(counts(), resolveWouldHelp));
}

std::array<std::optional<BarState>, 20> JobOutcome::barStates() const {
  std::lock_guard<std::mutex> guard(mutex_);
  std::array<std::optional<BarState>, 20> states;
  // Output index slot - 1 reads lastState_ at slot, so lastState_[0] is left out.
  for (int slot = 1; slot <= 20; ++slot) states[static_cast<std::size_t>(slot - 1)] = lastState_[indexOf(slot)];
  return states;
}

OutcomeCounts JobOutcome::counts() const {
  const JobTally tally = counters_.tally();
  return {
      .pagesSaved = tally.pagesSaved(),
      .pagesSkipped = tally.pagesSkipped,
      .pagesFailed = tally.pagesFailed,
      .picturesSaved = tally.picturesSaved,
      .picturesEmpty = tally.picturesEmpty,
      .picturesFailed = tally.picturesFailed,
      .picturesNotFetchable = tally.picturesNotFetchable,
  };
}

}  // namespace varnelo::gui
