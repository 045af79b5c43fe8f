/*
 * Formats a job's tally into the one summary line, the fixed part first, then the not-fetchable
 * and interrupted tails, each empty when it has nothing to tell.
 */
#include "cli/job_counters.h"

#include <cstdio>

#include "app/messages.h"

namespace varnelo::cli {

// Each pass divides by 1024 up to TiB: 1310720 bytes gives 1280 KiB, then 1.25 MiB, printed with
// two decimals as it is below 10.
std::string humanBytes(std::uint64_t bytes) {
  static const char* const units[] = {"KiB", "MiB", "GiB", "TiB"};
  if (bytes < 1024) return std::to_string(bytes) + " B";
  double value = static_cast<double>(bytes) / 1024.0;
  int unit = 0;
  // unit stops at 3, so values past 1024 TiB stay in TiB with no decimals.
  while (value >= 1024.0 && unit < 3) {
    value /= 1024.0;
    ++unit;
  }
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, value < 10.0 ? "%.2f %s" : value < 100.0 ? "%.1f %s" : "%.0f %s",
                value, units[unit]);
  return buffer;
}

namespace {

std::string notFetchablePart(const JobTally& t, const JobEnd& end) {
  if (t.picturesNotFetchable == 0) return std::string();
  // The --resolve hint is added only when end says resolving would fetch these pictures.
  return formatMessage("; {1} not fetchable", {std::to_string(t.picturesNotFetchable)}) +
         (end.resolveWouldHelp ? message(" (--resolve, or resolve=1 in varnelo.ini, fetches them)") : std::string());
}

std::string interruptedPart(const JobEnd& end) {
  if (!end.interrupted) return std::string();
  const std::string running = std::to_string(end.pagesRunning);
  // The count picks singular or plural wording.
  if (end.pagesRunning == 1) return formatMessage("; {1} page still running; interrupted", {running});
  return formatMessage("; {1} pages still running; interrupted", {running});
}

}  // namespace

std::string summaryLine(const JobTally& t, double elapsedSeconds, const JobEnd& end) {
  char seconds[32];
  // Seconds are printed with two decimals, e.g. 2.41.
  std::snprintf(seconds, sizeof seconds, "%.2f", elapsedSeconds);
  const auto n = [](std::uint64_t count) { return std::to_string(count); };
  return formatMessage("pages: {1} saved ({2} with pictures, {3} without), {4} skipped, {5} failed; "
                       "pictures: {6} saved, {7} empty, {8} failed; {9} bytes ({10}); {11} s",
                       {n(t.pagesSaved()), n(t.pagesWithPictures), n(t.pagesWithoutPictures), n(t.pagesSkipped),
                        n(t.pagesFailed), n(t.picturesSaved), n(t.picturesEmpty), n(t.picturesFailed),
                        n(t.pictureBytes), humanBytes(t.pictureBytes), seconds}) +
         notFetchablePart(t, end) + interruptedPart(end);
}

}  // namespace varnelo::cli
