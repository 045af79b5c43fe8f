#include "gui/job_outcome.h"

#include "text/code_page.h"

namespace varnelo::gui {

namespace {

void bump(std::atomic<std::uint64_t>& counter) { counter.fetch_add(1, std::memory_order_relaxed); }

std::uint64_t read(const std::atomic<std::uint64_t>& counter) {
  return counter.load(std::memory_order_relaxed);
}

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

void JobOutcome::pageDone(int, const Text&, PageOutcome outcome, const Text&) {
  switch (outcome) {
    case PageOutcome::savedWithPictures:
    case PageOutcome::savedWithoutPictures: bump(pagesSaved_); break;
    case PageOutcome::skipped: bump(pagesSkipped_); break;
    case PageOutcome::failed: bump(pagesFailed_); break;
  }
}

void JobOutcome::pictureDone(int, const Text&, PictureOutcome outcome, std::uint64_t, const Text&) {
  switch (outcome) {
    case PictureOutcome::saved: bump(picturesSaved_); break;
    case PictureOutcome::empty: bump(picturesEmpty_); break;
    case PictureOutcome::unanswered:
    case PictureOutcome::failed: bump(picturesFailed_); break;
  }
}

void JobOutcome::startCount() {
  for (auto* counter : {&pagesSaved_, &pagesSkipped_, &pagesFailed_, &picturesSaved_,
                        &picturesEmpty_, &picturesFailed_}) {
    counter->store(0, std::memory_order_relaxed);
  }
  awaitingEnd_.store(true);
}

Text JobOutcome::finishCount() {
  awaitingEnd_.store(false);
  return gbkFromUtf8(endLine(counts()));
}

OutcomeCounts JobOutcome::counts() const {
  return {
      .pagesSaved = read(pagesSaved_),
      .pagesSkipped = read(pagesSkipped_),
      .pagesFailed = read(pagesFailed_),
      .picturesSaved = read(picturesSaved_),
      .picturesEmpty = read(picturesEmpty_),
      .picturesFailed = read(picturesFailed_),
  };
}

}  // namespace varnelo::gui
