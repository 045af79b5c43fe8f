// The pages of a varnelo-cli job that did not come through whole, for
// --failed: the pages that failed and the pages some of whose pictures
// failed, so that the list they make runs exactly those again; after an
// interruption also the pages that had not ended.
#pragma once

#include <array>
#include <mutex>
#include <string>
#include <vector>

#include "app/job_observer.h"
#include "text/types.h"

namespace varnelo::cli {

// Collects the failed pages as the workers report them and passes every
// report on to `next` (may be null). Thread-safe. A skipped page does not
// count: it was not fetched, so nothing of it failed in this job.
class FailedPages : public JobObserver {
 public:
  explicit FailedPages(JobObserver* next = nullptr) : next_(next) {}

  void pageDone(int slot, const Text& address, PageOutcome outcome, const Text& reason) override;
  void pictureDone(int slot, const Text& address, PictureOutcome outcome,
                   std::uint64_t bytes, const Text& reason) override;
  void pageFolder(int slot, const Text& address, const Text& folder) override;
  void pageSaved(int slot, const Text& address, bool withPictures) override;

  // The addresses (code page 936) of the failed pages, in the order their
  // workers ended; a page listed twice that failed twice is here twice.
  std::vector<Text> addresses() const;
  // The addresses of the pages that ended well (saved with every picture
  // that had an address and an answer, or skipped), in the order they ended.
  std::vector<Text> endedWell() const;
  // The same lists handed over, for the end of the job: what is reported
  // afterwards starts them anew.
  std::vector<Text> takeAddresses();
  std::vector<Text> takeEndedWell();

 private:
  JobObserver* const next_;
  mutable std::mutex mutex_;
  // Per slot (index slot - 1): a picture of the page being worked on failed.
  // A slot runs one page at a time and reports its pictures before the page.
  std::array<bool, 21> pictureFailed_{};
  std::vector<Text> addresses_;
  std::vector<Text> endedWell_;
};

// The content of the --failed file: each of the `failed` addresses converted
// to UTF-8 on a line of its own ending in LF, in the order of the lines of
// the cleaned address list `cleanedList` (code page 936, CR LF breaks);
// addresses the list does not hold follow in the order given. Empty when
// `failed` is empty.
std::string failedListText(const Text& cleanedList, const std::vector<Text>& failed);

// The content of the --failed file after an interruption: each address that
// the job hands out from `cleanedList` (its non-empty lines, as the
// dispatcher reads them) and that did not end well, in list order, as
// failedListText writes them; each of the `endedWell` addresses accounts for
// one line of its own.
std::string unfinishedListText(Text cleanedList, const std::vector<Text>& endedWell);

}  // namespace varnelo::cli
