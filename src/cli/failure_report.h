// Tells each failed page and picture of a varnelo-cli job with its reason,
// as the workers report it: one line each on standard error, or, under a
// live display, the last few lines for the display to show.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "app/job_observer.h"
#include "text/types.h"

namespace varnelo::cli {

// The line that tells a failed page (UTF-8, no line break): "failed page
// ADDRESS: REASON"; the reason "failed" when none was given. Control
// characters from the address or reason show as "?".
std::string failedPageLine(const Text& address, const Text& reason);

// The line that tells a failed picture: "failed picture ADDRESS (page
// PAGE): REASON", as failedPageLine.
std::string failedPictureLine(const Text& address, const Text& page, const Text& reason);

// Passes every report on to `next` (may be null). Thread-safe.
class FailureReport : public JobObserver {
 public:
  // lines: each line is written to `fd` as it comes; recent: the last
  // kRecentLines are kept for recent().
  enum class Mode { lines, recent };
  static constexpr std::size_t kRecentLines = 4;
  // The address of the page that the worker in a slot works on.
  using PageOf = std::function<Text(int slot)>;

  FailureReport(Mode mode, int fd, JobObserver* next = nullptr);

  // Names the page of a picture; until set, a picture's page shows empty.
  void setPageOf(PageOf pageOf);
  // From now on nothing more is written or kept.
  void close();
  // The last lines, oldest first (recent mode; empty in lines mode).
  std::vector<std::string> recent() const;

  void pageDone(int slot, const Text& address, PageOutcome outcome, const Text& reason) override;
  void pictureDone(int slot, const Text& address, PictureOutcome outcome, std::uint64_t bytes,
                   const Text& reason) override;
  void pageFolder(int slot, const Text& address, const Text& folder) override;
  void pageSaved(int slot, const Text& address, bool withPictures) override;

 private:
  void tell(const std::string& line);

  const Mode mode_;
  const int fd_;
  JobObserver* const next_;
  mutable std::mutex mutex_;
  PageOf pageOf_;
  bool closed_ = false;
  std::deque<std::string> recent_;
};

}  // namespace varnelo::cli
