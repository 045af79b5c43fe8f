// The job log ./data/varnelo-log.txt: for each job its start, the options in
// effect, a line for each failed or skipped page and each failed picture
// (address, folder, reason) and the front end's end line. Plain UTF-8 text
// that grows by whole lines, so that two jobs writing at once never mix
// within a line (on Windows with CR LF and a byte order mark). Nothing is
// only in the log: the front ends tell the same counts and reasons.
#pragma once

#include <array>
#include <mutex>
#include <string>

#include "app/job_observer.h"
#include "app/job_settings.h"
#include "text/types.h"

namespace varnelo {

// Where the log lives, in code page 936 like every path of the job.
inline constexpr const char* kJobLogPath = "./data/varnelo-log.txt";

// The log's path as the front ends name it to the user: "data/varnelo-log.txt",
// with the system's separator ("data\varnelo-log.txt" on Windows).
std::string jobLogShownPath();

// The options a job runs with, as one line of the log (UTF-8, no line
// break): "options: check box on, --types jpg,gif, --retries 0, --per-host
// none, --resolve off, --skip-done off". Every job option goes here.
std::string jobOptionsLine(const JobSettings& settings, bool checkBoxOn);

// `folder` ("./data/pic/X") as the log and the reasons write it
// ("data/pic/X").
Text shownFolder(const Text& folder);

// Writes the log as the workers report, and passes every report on to
// `next` (may be null). Thread-safe. A log that cannot be written costs
// nothing but its lines: the job goes on.
class JobLog : public JobObserver {
 public:
  explicit JobLog(JobObserver* next = nullptr, Text path = kJobLogPath);

  // A job starts (./data exists): its start time and options
  // (jobOptionsLine) are written, and the lines of its reports follow.
  void beginJob(const JobSettings& settings, bool checkBoxOn);
  // The job's end line `endLine` (UTF-8, one line) is written; reports that
  // come after it are not, until the next beginJob.
  void endJob(const std::string& endLine);

  void pageFolder(int slot, const Text& address, const Text& folder) override;
  void pageSaved(int slot, const Text& address, bool withPictures) override;
  void pageDone(int slot, const Text& address, PageOutcome outcome, const Text& reason) override;
  void pictureDone(int slot, const Text& address, PictureOutcome outcome, std::uint64_t bytes,
                   const Text& reason) override;

 private:
  void write(const std::string& line);

  JobObserver* const next_;
  const std::string path_;  // file-system path
  mutable std::mutex mutex_;
  bool open_ = false;
  // Per slot (index slot % 21): the page being worked on and its folder,
  // once it has one.
  struct SlotPage {
    Text address;
    Text folder;
  };
  std::array<SlotPage, 21> pages_{};
};

}  // namespace varnelo
