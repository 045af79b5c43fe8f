#include "cli/job_counters.h"

#include <cstdio>

namespace varnelo::cli {

std::string humanBytes(std::uint64_t bytes) {
  static const char* const units[] = {"KiB", "MiB", "GiB", "TiB"};
  if (bytes < 1024) return std::to_string(bytes) + " B";
  double value = static_cast<double>(bytes) / 1024.0;
  int unit = 0;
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
  return "; " + std::to_string(t.picturesNotFetchable) + " not fetchable" +
         (end.resolveWouldHelp ? " (--resolve fetches them)" : "");
}

std::string interruptedPart(const JobEnd& end) {
  if (!end.interrupted) return std::string();
  return "; " + std::to_string(end.pagesRunning) + (end.pagesRunning == 1 ? " page" : " pages") +
         " still running; interrupted";
}

}  // namespace

std::string summaryLine(const JobTally& t, double elapsedSeconds, const JobEnd& end) {
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.2f s", elapsedSeconds);
  return "pages: " + std::to_string(t.pagesSaved()) + " saved (" +
         std::to_string(t.pagesWithPictures) + " with pictures, " +
         std::to_string(t.pagesWithoutPictures) + " without), " +
         std::to_string(t.pagesSkipped) + " skipped, " + std::to_string(t.pagesFailed) +
         " failed; pictures: " + std::to_string(t.picturesSaved) + " saved, " +
         std::to_string(t.picturesEmpty) + " empty, " + std::to_string(t.picturesFailed) +
         " failed; " + std::to_string(t.pictureBytes) + " bytes (" + humanBytes(t.pictureBytes) +
         "); " + seconds + notFetchablePart(t, end) + interruptedPart(end);
}

}  // namespace varnelo::cli
