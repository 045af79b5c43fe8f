// What the window tells once a job has ended: the pages and pictures of the
// job, counted as the workers report them, and the one line of outcome that
// the status line shows until the next press of the start button.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/control_ops.h"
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
  // Mentions that gave no address to ask for (a relative address while the
  // job does not resolve them): nothing was fetched, nothing came back empty.
  std::uint64_t picturesNotFetchable = 0;
};

// The counts of the end line in UTF-8, for example
// "完成：28 页已保存，1 页跳过，3 页失败；图片 1151 张已保存，243 张失败".
// Empty pictures show as "，N 张为空" after the saved ones, and mentions
// that gave no address as "，N 处地址无法下载" at the end, each only when
// there are some.
std::string endLine(const OutcomeCounts& counts);

// The whole end line the status line shows (UTF-8): endLine, then, when
// some mentions were not fetchable and `resolveWouldHelp`, "；用 resolve=1
// 可下载这些地址" (the settings file's line, the window's way to --resolve), and at the end where the job log is:
// "；详情见 data\varnelo-log.txt" (the system's separator).
std::string fullEndLine(const OutcomeCounts& counts, bool resolveWouldHelp);

// The UTF-8 `text` in code page 936, as the status line is given it; a
// character that 936 does not hold becomes "?".
Text captionFromUtf8(const std::string& text);

// The rows the status line draws `caption` (UTF-8) in: the caption itself
// when `fitsOnOneRow` says so or when it holds no "；"; else the caption
// broken after some of its "；", as few rows as its parts fit on, each row
// taking as many whole parts as fit (a part wider than a row stands alone).
// An end line with large figures is wider than the status line (400 pixels
// hold some 33 Chinese characters); an address never holds "；" and is
// drawn as before.
std::vector<std::string> statusRows(const std::string& caption,
                                    const std::function<bool(const std::string&)>& fitsOnOneRow);

// Counts a job's outcome for the window. The workers report from their own
// threads; startCount and finishCount belong to the window's thread.
class JobOutcome final : public JobObserver {
 public:
  void pageDone(int slot, const Text& address, PageOutcome outcome, const Text& reason) override;
  void pictureDone(int slot, const Text& address, PictureOutcome outcome, std::uint64_t bytes,
                   const Text& reason) override;
  void pageSaved(int slot, const Text& address, bool withPictures) override;

  // A press of the start button: the counts start again from zero (workers
  // of an earlier press that end later are counted in the new count), and
  // the end of the job is awaited.
  void startCount();
  // True from startCount until finishCount.
  bool awaitingEnd() const { return awaitingEnd_.load(); }
  // Call once the engine is idle: ends the awaited count and gives its end
  // line (fullEndLine) in code page 936, ready for the status line.
  Text finishCount(bool resolveWouldHelp = true);
  // The state each slot's bar ends in, for the slots that ran a page since
  // startCount: error when its last page failed, paused when it was saved
  // but lost pictures, normal else (saved whole, or skipped). Index slot - 1.
  std::array<std::optional<BarState>, 20> barStates() const;
  // The counts so far; each figure is exact, the set need not be one
  // instant while workers still report.
  OutcomeCounts counts() const;

 private:
  JobCounters counters_;
  std::atomic<bool> awaitingEnd_{false};
  mutable std::mutex mutex_;
  // Per slot (index slot % 21): a picture of its page was lost; the state
  // its last page ended in since startCount.
  std::array<bool, 21> pictureLost_{};
  std::array<std::optional<BarState>, 21> lastState_{};
};

}  // namespace varnelo::gui
