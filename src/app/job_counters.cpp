/*
 * Counts page and picture reports in relaxed atomics, so worker threads add to them and the
 * display reads them without a lock. A page counts as saved when its index.html is reported
 * written. A per-slot flag set then stops that page's final report from counting it a second time.
 * tally reads each count separately.
 */
#include "app/job_counters.h"

namespace varnelo {

namespace {
void bump(std::atomic<std::uint64_t>& counter, std::uint64_t by = 1) {
  counter.fetch_add(by, std::memory_order_relaxed);
}
std::uint64_t read(const std::atomic<std::uint64_t>& counter) {
  return counter.load(std::memory_order_relaxed);
}
// Negative slots go to 0 and slot 21 wraps to 0, so slots 0 to 20 each get their own flag.
std::size_t indexOf(int slot) { return static_cast<std::size_t>(slot < 0 ? 0 : slot) % 21; }
}  // namespace

void JobCounters::pageSaved(int slot, const Text&, bool withPictures) {
  bump(withPictures ? pagesWithPictures_ : pagesWithoutPictures_);
  savedEarly_[indexOf(slot)].store(true);
}

void JobCounters::pageDone(int slot, const Text&, PageOutcome outcome, const Text&) {
  // Only a page whose index.html was never reported written is counted here.
  const bool countedAlready = savedEarly_[indexOf(slot)].exchange(false);
  switch (outcome) {
    case PageOutcome::savedWithPictures:
      if (!countedAlready) bump(pagesWithPictures_);
      break;
    case PageOutcome::savedWithoutPictures:
      if (!countedAlready) bump(pagesWithoutPictures_);
      break;
    // Skipped and failed pages have no early count, so each report counts once.
    case PageOutcome::skipped: bump(pagesSkipped_); break;
    case PageOutcome::failed: bump(pagesFailed_); break;
  }
}

void JobCounters::pictureDone(int, const Text&, PictureOutcome outcome, std::uint64_t bytes,
                              const Text&) {
  switch (outcome) {
    case PictureOutcome::saved:
      bump(picturesSaved_);
      bump(pictureBytes_, bytes);
      break;
    case PictureOutcome::empty: bump(picturesEmpty_); break;
    case PictureOutcome::notFetchable: bump(picturesNotFetchable_); break;
    case PictureOutcome::unanswered:
    // Unanswered and failed pictures share one count, which failures() adds to failed pages.
    case PictureOutcome::failed: bump(picturesFailed_); break;
  }
}

void JobCounters::reset() {
  for (auto* counter : {&pagesWithPictures_, &pagesWithoutPictures_, &pagesSkipped_, &pagesFailed_,
                        &picturesSaved_, &picturesEmpty_, &picturesNotFetchable_, &picturesFailed_,
                        &pictureBytes_}) {
    counter->store(0, std::memory_order_relaxed);
  }
}

JobTally JobCounters::tally() const {
  JobTally t;
  t.pagesWithPictures = read(pagesWithPictures_);
  t.pagesWithoutPictures = read(pagesWithoutPictures_);
  t.pagesSkipped = read(pagesSkipped_);
  t.pagesFailed = read(pagesFailed_);
  t.picturesSaved = read(picturesSaved_);
  t.picturesEmpty = read(picturesEmpty_);
  t.picturesNotFetchable = read(picturesNotFetchable_);
  t.picturesFailed = read(picturesFailed_);
  t.pictureBytes = read(pictureBytes_);
  return t;
}

}  // namespace varnelo
