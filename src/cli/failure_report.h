// Tells each failed page and picture of a varnelo-cli job with its reason,
// as the workers report it: one line each on standard error, or, under a
// live display, the last few lines for the display to show.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "app/job_observer.h"
#include "text/types.h"

namespace varnelo::cli {

// One failed page or picture, its parts as UTF-8 that cannot steer a
// terminal (control characters shown as "?").
struct FailureNote {
  bool picture = false;
  std::string address;
  std::string page;    // a picture's page
  std::string reason;  // never empty
};

// The note for a failed page, or for a failed picture of `page`.
FailureNote failedPageNote(const Text& address, const Text& reason);
FailureNote failedPictureNote(const Text& address, const Text& page, const Text& reason);

// The line that tells `note`, at most `columns` wide where it can be: the
// addresses are shortened in their middle ("http://host/ab...yz.jpg"),
// never the reason; a line whose reason alone does not fit keeps a short
// start and end of each address and stays wider.
std::string failureLine(const FailureNote& note, int columns);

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
  // kRecentLines are kept for recent(), and every one for all().
  enum class Mode { lines, recent };
  static constexpr std::size_t kRecentLines = 4;
  // The address of the page that the worker in a slot works on.
  using PageOf = std::function<Text(int slot)>;

  FailureReport(Mode mode, int fd, JobObserver* next = nullptr);

  // Names the page of a picture; until set, a picture's page shows empty.
  void setPageOf(PageOf pageOf);
  // From now on nothing more is written or kept.
  void close();
  // The last failures, oldest first (recent mode; empty in lines mode).
  std::vector<FailureNote> recent() const;
  // Every failure told so far, oldest first (recent mode; empty in lines mode).
  std::vector<FailureNote> all() const;

  void pageDone(int slot, const Text& address, PageOutcome outcome, const Text& reason) override;
  void pictureDone(int slot, const Text& address, PictureOutcome outcome, std::uint64_t bytes,
                   const Text& reason) override;
  void pageFolder(int slot, const Text& address, const Text& folder) override;
  void pageSaved(int slot, const Text& address, bool withPictures) override;

 private:
  void tell(FailureNote note);

  const Mode mode_;
  const int fd_;
  JobObserver* const next_;
  mutable std::mutex mutex_;
  PageOf pageOf_;
  bool closed_ = false;
  std::vector<FailureNote> all_;
};

}  // namespace varnelo::cli
