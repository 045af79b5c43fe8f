// How varnelo-cli tells the counts of a job (app/job_counters.h).
#pragma once

#include <cstdint>
#include <string>

#include "app/job_counters.h"

namespace varnelo::cli {

// `bytes` in the largest unit that keeps the figure at 1 or more: "512 B",
// "31.5 KiB", "7.25 MiB", "1.20 GiB".
std::string humanBytes(std::uint64_t bytes);

// How a job ended, beyond its counts.
struct JobEnd {
  // Stopped by Ctrl-C or a termination request, with this many pages
  // still running (a page counts as saved once its index.html is written).
  bool interrupted = false;
  int pagesRunning = 0;
  // The job cut picture addresses from the last "http" only, so that
  // --resolve would fetch what was not fetchable.
  bool resolveWouldHelp = true;
};

// The one summary line printed at the end of a job (no line break), e.g.
// "pages: 3 saved (2 with pictures, 1 without), 1 skipped, 0 failed; pictures:
// 40 saved, 1 empty, 2 failed; 1310720 bytes (1.25 MiB); 2.41 s", then
// "; 3 not fetchable" when mentions gave no address to ask for (with
// " (--resolve, or resolve=1 in varnelo.ini, fetches them)" when it would), and for an interrupted job
// "; 2 pages still running; interrupted". Scripts read it: words are only
// ever added at its end, "; interrupted" last. These are the English words
// (the message catalog's key); in another language the line is that
// language's, so a script sets VARNELO_LANGUAGE=en.
std::string summaryLine(const JobTally& tally, double elapsedSeconds, const JobEnd& end = {});

}  // namespace varnelo::cli
