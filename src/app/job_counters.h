// What the page workers of a job did, counted as they report it; both front
// ends tell it from these counts.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "app/job_observer.h"

namespace varnelo {

struct JobTally {
  // A page counts as saved once its index.html is written, before its
  // pictures.
  std::uint64_t pagesWithPictures = 0;     // saved below ./data/pic
  std::uint64_t pagesWithoutPictures = 0;  // saved below ./data/no_pic
  std::uint64_t pagesSkipped = 0;          // folder existed, check box on
  std::uint64_t pagesFailed = 0;           // not fetched, an error status or cut short
  std::uint64_t picturesSaved = 0;
  std::uint64_t picturesEmpty = 0;         // an empty answer
  std::uint64_t picturesNotFetchable = 0;  // the mention gave no address to ask for
  std::uint64_t picturesFailed = 0;        // an error status, no answer, cut short, not written
  std::uint64_t pictureBytes = 0;          // bytes of the saved pictures

  std::uint64_t pagesSaved() const { return pagesWithPictures + pagesWithoutPictures; }
  // What did not end well: failed pages and failed pictures. An empty or
  // not fetchable picture is none: fetching it again would give the same.
  std::uint64_t failures() const { return pagesFailed + picturesFailed; }
};

// Thread-safe: the workers report from their own threads while the display reads.
class JobCounters : public JobObserver {
 public:
  void pageDone(int slot, const Text& address, PageOutcome outcome, const Text& reason) override;
  void pictureDone(int slot, const Text& address, PictureOutcome outcome,
                   std::uint64_t bytes, const Text& reason) override;
  void pageSaved(int slot, const Text& address, bool withPictures) override;

  // The counts so far; each figure is exact, the set need not be one instant.
  JobTally tally() const;
  // Every count back to zero; a worker's report that comes meanwhile is
  // counted in the new count.
  void reset();

 private:
  std::atomic<std::uint64_t> pagesWithPictures_{0};
  std::atomic<std::uint64_t> pagesWithoutPictures_{0};
  std::atomic<std::uint64_t> pagesSkipped_{0};
  std::atomic<std::uint64_t> pagesFailed_{0};
  std::atomic<std::uint64_t> picturesSaved_{0};
  std::atomic<std::uint64_t> picturesEmpty_{0};
  std::atomic<std::uint64_t> picturesNotFetchable_{0};
  std::atomic<std::uint64_t> picturesFailed_{0};
  std::atomic<std::uint64_t> pictureBytes_{0};
  // Per slot (index slot % 21): the page there was counted as saved when
  // its index.html was written, so its pageDone counts it no more.
  std::array<std::atomic<bool>, 21> savedEarly_{};
};

}  // namespace varnelo
