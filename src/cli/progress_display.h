// What varnelo-cli shows on standard error while a job runs: on a terminal a
// live display redrawn about ten times a second, elsewhere a plain line now
// and then.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <cstdint>
#include <thread>
#include <vector>

#include "cli/failure_report.h"
#include "cli/job_counters.h"
#include "text/types.h"

namespace varnelo::cli {

// One look at the job: the twenty bars, the status line (UTF-8), the counts.
struct DisplayState {
  std::array<int, 20> bars{};
  // Slots whose worker waits to make a failed request again (--retries).
  std::array<bool, 20> waitingToRetry{};
  std::string status;
  JobTally tally;
  double elapsedSeconds = 0;
  // Bytes of picture bodies received so far, and lately per second.
  std::uint64_t receivedBytes = 0;
  double bytesPerSecond = 0;
  // The last few failures, oldest first.
  std::vector<FailureNote> failures;
};

// The rate of a count that grows, over its last few seconds.
class RateMeter {
 public:
  // Notes that the count stood at `count` at `seconds` (never earlier
  // than the last note).
  void note(double seconds, std::uint64_t count);
  // The growth per second over the notes of the last kWindowSeconds (0
  // before two notes a moment apart).
  double perSecond() const;

  static constexpr double kWindowSeconds = 3.0;

 private:
  std::vector<std::pair<double, std::uint64_t>> notes_;
};

// Columns that `utf8` takes on a terminal: two for East Asian wide
// characters, one for everything else; an invalid byte counts as one.
int displayWidth(std::string_view utf8);

// `utf8` with control characters (C0, DEL, C1) shown as "?" so nothing from a
// list can steer the terminal, cut to at most `columns` columns; a cut text
// ends in "..." (when 4 columns or more). A `columns` below 1 gives empty text.
std::string fitToColumns(std::string_view utf8, int columns);

// `utf8` shortened in its middle to at most `columns` columns: its start,
// "...", its end (whole characters; control characters as "?"); a text
// that fits is given back disarmed. Below 5 columns, fitToColumns.
std::string cutInMiddle(std::string_view utf8, int columns);

// The most columns that a line written for a log (not a terminal) shows of
// an address or status.
inline constexpr int kLogLineColumns = 1 << 20;

// The UTF-8 form of enough of the start of the code page 936 `text` that
// fitToColumns(…, columns) gives for it what it gives for the whole text:
// a long address is not converted whole only to be cut.
std::string utf8ForColumns(const Text& text, int columns);

// The glyph of one small bar: a space for 0, then "▁" to "█" in eight steps
// (any value above 0 shows at least "▁"); values outside 0 to 100 are clamped.
std::string_view barGlyph(int value);

// Elapsed time as "m:ss" below an hour, "h:mm:ss" above.
std::string clockText(double seconds);

// The counts as the summary line words them: "pages: N saved, N skipped, N
// failed; pictures: N saved, N empty, N failed; SIZE".
std::string countsText(const JobTally& tally);

// The lines of one live frame, none wider than `columns`: the bars, the
// status line, the counts (without the size), the bytes received, their rate and the time,
// then the state's failures (addresses shortened in their middle, a reason
// too long for one line carried on to the next). A slot waiting to retry
// shows "r" in place of its bar, and the counts line tells how many do.
std::vector<std::string> liveFrame(const DisplayState& state, int columns);

// One plain progress line (no line break, nothing that redraws).
std::string plainLine(const DisplayState& state);

// Draws from a background thread until stop(). Live mode hides the cursor,
// redraws the frame in place every 100 ms and leaves the last frame standing;
// plain mode writes one plainLine every `plainInterval`.
class ProgressDisplay {
 public:
  enum class Mode { live, plain };
  using Sampler = std::function<DisplayState()>;

  ProgressDisplay(Mode mode, int fd, Sampler sampler,
                  std::chrono::milliseconds plainInterval = std::chrono::seconds(5));
  // Stops the thread if stop() has not run.
  ~ProgressDisplay();
  ProgressDisplay(const ProgressDisplay&) = delete;
  ProgressDisplay& operator=(const ProgressDisplay&) = delete;

  // Ends the drawing thread; live mode draws the final frame and shows the cursor again.
  void stop();

 private:
  void run();
  void drawLive();
  void writeAll(const std::string& bytes);

  const Mode mode_;
  const int fd_;
  const Sampler sampler_;
  const std::chrono::milliseconds plainInterval_;
  int linesDrawn_ = 0;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace varnelo::cli
