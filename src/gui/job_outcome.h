// What the window tells once a job has ended: the pages and pictures of the
// job, counted as the workers report them, and the one line of outcome that
// the status line shows until the next press of the start button.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/job_counters.h"
#include "app/job_observer.h"
#include "text/types.h"

namespace varnelo::gui {

struct OutcomeCounts {
  std::uint64_t pagesSaved = 0;      // index.html written, below ./data/pic or ./data/no_pic
  std::uint64_t pagesSkipped = 0;    // its folder existed and the check box was checked
  std::uint64_t pagesFailed = 0;     // not fetched, an error status, cut short, or not written
  std::uint64_t picturesSaved = 0;
  // No address before the mention, or an empty answer: there was nothing to
  // save, and nothing the user could fetch again, so these are no failures.
  std::uint64_t picturesEmpty = 0;
  std::uint64_t picturesFailed = 0;  // an error status, no answer, cut short, or not written
};

// The end line in UTF-8, for example
// "完成：28 页已保存，1 页跳过，3 页失败；图片 1151 张已保存，243 张失败".
// Empty pictures show as "，N 张为空" after the saved ones, only when there
// are some.
std::string endLine(const OutcomeCounts& counts);

// The rows the status line draws `caption` (UTF-8) in: the caption itself
// when `fitsOnOneRow` says so or when it holds no "；"; else two rows, the
// caption broken after its first "；". An end line with large figures is
// wider than the status line (400 pixels hold some 33 Chinese characters),
// and its pages and pictures each fit on a row of their own; an address
// never holds "；" and is drawn as before.
std::vector<std::string> statusRows(const std::string& caption,
                                    const std::function<bool(const std::string&)>& fitsOnOneRow);

// Counts a job's outcome for the window. The workers report from their own
// threads; startCount and finishCount belong to the window's thread.
class JobOutcome final : public JobObserver {
 public:
  void pageDone(int slot, const Text& address, PageOutcome outcome, const Text& reason) override;
  void pictureDone(int slot, const Text& address, PictureOutcome outcome, std::uint64_t bytes,
                   const Text& reason) override;

  // A press of the start button: the counts start again from zero (workers
  // of an earlier press that end later are counted in the new count), and
  // the end of the job is awaited.
  void startCount();
  // True from startCount until finishCount.
  bool awaitingEnd() const { return awaitingEnd_.load(); }
  // Call once the engine is idle: ends the awaited count and gives its end
  // line in code page 936, ready for the status line.
  Text finishCount();
  // The counts so far; each figure is exact, the set need not be one
  // instant while workers still report.
  OutcomeCounts counts() const;

 private:
  JobCounters counters_;
  std::atomic<bool> awaitingEnd_{false};
};

}  // namespace varnelo::gui
