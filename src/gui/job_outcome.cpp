#include "gui/job_outcome.h"

#include "text/code_page.h"

namespace varnelo::gui {

namespace {

std::string number(std::uint64_t value) { return std::to_string(value); }

// The UTF-8 `text` in code page 936; every character of the end line is one
// that 936 holds.
Text gbkFromUtf8(const std::string& text) {
  return encodeFromUtf16(decodeToUtf16(text, kCodePageUtf8), kCodePageGbk);
}

}  // namespace

std::string endLine(const OutcomeCounts& counts) {
  std::string line = "完成：" + number(counts.pagesSaved) + " 页已保存，" +
                     number(counts.pagesSkipped) + " 页跳过，" + number(counts.pagesFailed) +
                     " 页失败；图片 " + number(counts.picturesSaved) + " 张已保存，";
  if (counts.picturesEmpty > 0) line += number(counts.picturesEmpty) + " 张为空，";
  return line + number(counts.picturesFailed) + " 张失败";
}

std::vector<std::string> statusRows(const std::string& caption,
                                    const std::function<bool(const std::string&)>& fitsOnOneRow) {
  static const std::string kBreakAfter = "；";
  const std::size_t at = caption.find(kBreakAfter);
  if (at == std::string::npos || fitsOnOneRow(caption)) return {caption};
  const std::size_t end = at + kBreakAfter.size();
  return {caption.substr(0, end), caption.substr(end)};
}

void JobOutcome::pageDone(int slot, const Text& address, PageOutcome outcome, const Text& reason) {
  counters_.pageDone(slot, address, outcome, reason);
}

void JobOutcome::pictureDone(int slot, const Text& address, PictureOutcome outcome, std::uint64_t bytes,
                             const Text& reason) {
  counters_.pictureDone(slot, address, outcome, bytes, reason);
}

void JobOutcome::startCount() {
  counters_.reset();
  awaitingEnd_.store(true);
}

Text JobOutcome::finishCount() {
  awaitingEnd_.store(false);
  return gbkFromUtf8(endLine(counts()));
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
  };
}

}  // namespace varnelo::gui
