#include "cli/cli_main.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>
#include <utility>
#include <thread>

#include "app/data_folder.h"
#include "app/engine.h"
#include "app/messages.h"
#include "cli/address_list.h"
#include "cli/cli_args.h"
#include "cli/cli_controls.h"
#include "cli/failed_pages.h"
#include "cli/failure_report.h"
#include "cli/job_counters.h"
#include "cli/progress_display.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/output_files.h"
#include "text/code_page.h"

namespace varnelo::cli {

namespace {

using platform::kStandardError;
using platform::kStandardInput;
using platform::kStandardOutput;

void complain(const std::string& message) {
  platform::writeAll(kStandardError, "varnelo-cli: " + message + "\n");
}

std::string sourceName(const std::string& path) {
  return path == "-" ? message("standard input") : formatMessage("list file '{1}'", {path});
}

std::string utf8Of(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// The full path of the relative `path` (UTF-8) in the current directory.
std::string fullPathOf(const std::string& path) {
  std::error_code error;
  const std::filesystem::path full = std::filesystem::absolute(std::filesystem::u8path(path), error);
  return error ? path : utf8Of(full.lexically_normal());
}

// Reads and checks the list; false (after saying why) when it cannot be used.
// `afterDashC`: the current directory is one that -C chose, so a relative
// FILE that cannot be read is told with the full path looked at.
bool takeInList(const std::string& path, bool afterDashC, Text* box) {
  if (path == "-" && platform::isTerminal(kStandardInput)) {
    complain(formatMessage("reading page addresses from the terminal, one a line; end with {1}",
                           {platform::endOfInputKeys()}));
  }
  std::string content;
  std::string error;
  const bool relative = path != "-" && std::filesystem::u8path(path).is_relative();
  if (!readListSource(path, &content, &error, afterDashC && relative ? fullPathOf(path) : std::string())) {
    complain(error);
    return false;
  }
  ListEncoding encoding = ListEncoding::utf8;
  const int firstNonUtf8Line = firstInvalidUtf8Line(content);
  content = listAsUtf8(std::move(content), &encoding);
  if (encoding == ListEncoding::chinese) {
    // Said once, so that a list meant as UTF-8 but broken is noticed.
    complain(formatMessage("{1} is not UTF-8 text (line {2}): read it as Chinese text in the system's code page "
                           "(GBK/GB18030, what Notepad calls ANSI)",
                           {sourceName(path), std::to_string(firstNonUtf8Line)}));
  }
  *box = addressBoxText(content);
  return true;
}

// The directories that -C made, outermost first, and where the process
// stood before, so that they can be taken away again when the job does not
// start.
struct MadeDirectories {
  std::filesystem::path startedIn;
  std::vector<std::filesystem::path> made;

  // Goes back to where the process started and removes the directories
  // made, innermost first; one that holds anything by now stays.
  void takeAway() const {
    std::error_code error;
    std::filesystem::current_path(startedIn, error);
    for (auto it = made.rbegin(); it != made.rend(); ++it) std::filesystem::remove(*it, error);
  }
};

// Changes into each of `directories` in turn, creating it when missing, as
// make -C does, and notes in `*made` what it created; false (after saying
// why) when one cannot be used.
bool enterDirectories(const std::vector<std::string>& directories, MadeDirectories* made) {
  namespace fs = std::filesystem;
  for (const std::string& dir : directories) {
    std::error_code error;
    const fs::path path = fs::u8path(dir);
    if (!fs::is_directory(path, error)) {
      // The parts that do not exist yet, innermost first.
      std::vector<fs::path> missing;
      const fs::path full = fs::absolute(path, error).lexically_normal();
      for (fs::path part = full; !error && part.has_relative_path() && !fs::exists(part, error);
           part = part.parent_path()) {
        missing.push_back(part);
      }
      error.clear();
      fs::create_directories(path, error);
      for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        std::error_code gone;
        if (fs::is_directory(*it, gone)) made->made.push_back(*it);
      }
    }
    if (error) {
      complain(formatMessage("cannot create directory '{1}': {2}", {dir, error.message()}));
      return false;
    }
    fs::current_path(path, error);
    if (error) {
      complain(formatMessage("cannot change to directory '{1}': {2}", {dir, error.message()}));
      return false;
    }
  }
  return true;
}

// The place named by --failed, and how to say it: with its full path when
// -C chose the directory a relative name is taken in.
std::string failedListName(const std::string& path, bool afterDashC) {
  const bool relative = std::filesystem::u8path(path).is_relative();
  if (!(afterDashC && relative)) return "'" + path + "'";
  return formatMessage("'{1}' (at '{2}')", {path, fullPathOf(path)});
}

// True when the --failed file can be written at the end; false (after saying
// why) when not. Nothing is written or cut short.
bool canWriteFailedList(const std::string& path, bool afterDashC) {
  const int error = platform::checkUserFileWritable(path);
  if (error == 0) return true;
  complain(formatMessage("cannot write failed list {1}: {2}", {failedListName(path, afterDashC), std::strerror(error)}));
  return false;
}

// Writes `text` to the --failed file: a regular file whole, anything else
// (a terminal, a pipe, a FIFO) as a stream; false (after saying why) when
// that fails.
bool writeFailedList(const std::string& path, bool afterDashC, const std::string& text) {
  const int error = platform::writeUserFile(path, text);
  if (error == 0) return true;
  complain(formatMessage("cannot write failed list {1}: {2}", {failedListName(path, afterDashC), std::strerror(error)}));
  return false;
}

// Below a live display, which showed only the last few: every failure of
// the job, each whole on its own line (the terminal wraps a long one).
void tellEveryFailure(const std::vector<FailureNote>& failures) {
  if (failures.empty()) return;
  std::string text = formatMessage("Failed ({1}):", {std::to_string(failures.size())}) + "\n";
  for (const FailureNote& failure : failures) text += "  " + failureLine(failure, kLogLineColumns) + "\n";
  platform::writeAll(kStandardError, text);
}

// The engine settings the options ask for; without options, the window's.
JobSettings settingsOf(const CliArgs& parsed) {
  JobSettings settings = jobSettingsOf(parsed);
  // Tests shorten the doubling waits; nothing else reads this.
  if (const char* base = std::getenv("VARNELO_RETRY_BASE_MS"); base != nullptr && *base != '\0') {
    char* end = nullptr;
    const long ms = std::strtol(base, &end, 10);
    if (*end == '\0' && ms >= 0 && ms <= 1000) settings.retry.backoffBase = std::chrono::milliseconds(ms);
  }
  return settings;
}

// Waits until every worker of the job has ended, or until the user
// interrupts it, whichever comes first; returns the interruption, or none.
platform::Interruption waitForJob(Engine& engine) {
  // Shared with the thread that waits for the engine, which outlives this
  // call when the job is interrupted (the process then ends without it).
  struct Idle {
    std::mutex mutex;
    std::condition_variable reached;
    bool idle = false;
  };
  auto state = std::make_shared<Idle>();
  std::thread waiter([state, &engine] {
    engine.waitUntilIdle();
    {
      std::lock_guard<std::mutex> guard(state->mutex);
      state->idle = true;
    }
    state->reached.notify_all();
  });
  std::unique_lock<std::mutex> lock(state->mutex);
  for (;;) {
    // An interruption is noted by a flag, looked at ten times a second.
    if (state->reached.wait_for(lock, std::chrono::milliseconds(100), [&] { return state->idle; })) {
      lock.unlock();
      waiter.join();
      return platform::Interruption::none;
    }
    if (const platform::Interruption how = platform::interruption(); how != platform::Interruption::none) {
      waiter.detach();
      return how;
    }
  }
}

// Runs the job on `box` to its end, or until the user interrupts it, and
// prints the summary line; writes the --failed file. Returns the exit
// status: kExitOk when every page and picture ended well, kExitFailures
// when any failed or the --failed file could not be written. An
// interrupted job does not return: the process ends as the interruption
// asked, once the summary and the --failed file are out, without waiting
// for the workers (every file they write is whole or absent).
int runJob(Text box, const CliArgs& parsed, JobSettings settings, bool afterDashC) {
  CliControls controls(std::move(box), /*overwriteChecked=*/!parsed.noSkip);
  const bool live =
      platform::isTerminal(kStandardError) && platform::enableTerminalSequences(kStandardError);
  JobCounters counters;
  FailureReport reasons(live ? FailureReport::Mode::recent : FailureReport::Mode::lines, kStandardError,
                        &counters);
  // The pages that did not come through whole are gathered only for a
  // --failed file: a long address is not held once more for nothing.
  FailedPages failed(&reasons);
  JobObserver* const observer = parsed.failedPath.empty() ? static_cast<JobObserver*>(&reasons) : &failed;
  Engine engine(controls, observer, std::move(settings));
  reasons.setPageOf([&engine](int slot) { return engine.pageAddress(slot); });
  engine.clearSlotHandles();

  const auto started = std::chrono::steady_clock::now();
  auto secondsSinceStart = [started] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  };
  // Called only from the display's thread.
  RateMeter rate;
  auto sample = [&] {
    DisplayState state;
    for (int slot = 1; slot <= static_cast<int>(state.bars.size()); ++slot) {
      state.bars[slot - 1] = engine.progress(slot);
      state.waitingToRetry[slot - 1] = engine.waitingToRetry(slot);
    }
    state.status = utf8ForColumns(controls.statusCaption(), kLogLineColumns);
    state.tally = counters.tally();
    state.elapsedSeconds = secondsSinceStart();
    state.receivedBytes = engine.receivedBytes();
    rate.note(state.elapsedSeconds, state.receivedBytes);
    state.bytesPerSecond = rate.perSecond();
    state.failures = reasons.recent();
    return state;
  };
  const auto mode = live ? ProgressDisplay::Mode::live : ProgressDisplay::Mode::plain;
  platform::catchInterruptions();
  platform::Interruption interruption = platform::Interruption::none;
  std::string cannotStart;
  {
    ProgressDisplay display(mode, kStandardError, sample);
    cannotStart = engine.startDownload();
    if (cannotStart.empty()) interruption = waitForJob(engine);
    display.stop();
  }
  if (!cannotStart.empty()) {
    // The folder was writable a moment ago (runCli looked); nothing was asked.
    complain(cannotStart);
    return kExitUsage;
  }
  const bool interrupted = interruption != platform::Interruption::none;
  const int pagesRunning = interrupted ? engine.pagesRunning() : 0;
  // What workers still running after an interruption report is not told:
  // the summary below is the job's last word.
  reasons.close();
  if (live) tellEveryFailure(reasons.all());
  const JobTally tally = counters.tally();
  const std::string summary = summaryLine(
      tally, secondsSinceStart(),
      {.interrupted = interrupted, .pagesRunning = pagesRunning, .resolveWouldHelp = !parsed.resolveAddresses});
  platform::writeAll(kStandardOutput, summary + "\n");
  engine.endJob(summary);
  int status = tally.failures() == 0 ? kExitOk : kExitFailures;
  if (!parsed.failedPath.empty()) {
    // After an interruption, the pages not handed out yet or still running
    // are listed too, so that the list runs everything missing.
    const std::string text = interrupted ? unfinishedListText(controls.readAddressBox(), failed.takeEndedWell())
                                         : failedListText(controls.readAddressBox(), failed.takeAddresses());
    if (!writeFailedList(parsed.failedPath, afterDashC, text)) status = kExitFailures;
  }
  if (interrupted) platform::endAfterInterruption(interruption);
  return status;
}

}  // namespace

int runCli(const std::vector<std::string>& args) {
  const CliArgs parsed = parseCliArgs(args, /*lookInDefaultPlaces=*/true);
  switch (parsed.action) {
    case CliArgs::Action::help:
      platform::writeAll(kStandardOutput, usageText());
      return kExitOk;
    case CliArgs::Action::version:
      platform::writeAll(kStandardOutput, versionText());
      return kExitOk;
    case CliArgs::Action::usageError:
      complain(parsed.error);
      platform::writeAll(kStandardError, message("Try 'varnelo-cli --help'.") + "\n");
      return kExitUsage;
    case CliArgs::Action::run:
      break;
  }
  // As make -C does: the directory comes first, so a relative list or
  // --failed file is taken relative to it, wherever it stands on the line.
  MadeDirectories made;
  std::error_code noWhere;
  made.startedIn = std::filesystem::current_path(noWhere);
  const bool afterDashC = !parsed.directories.empty();
  // A job that does not start leaves no directory behind for -C.
  auto giveUp = [&made] {
    made.takeAway();
    return kExitUsage;
  };
  if (!enterDirectories(parsed.directories, &made)) return giveUp();
  Text box;
  if (!takeInList(parsed.listPath, afterDashC, &box)) return giveUp();
  // Told before the job rather than after it; the file itself is left as it
  // is until the job's end, so FILE may be the list being run, and an
  // interrupted job still leaves a list that runs everything missing.
  if (!parsed.failedPath.empty() && !canWriteFailedList(parsed.failedPath, afterDashC)) return giveUp();
  JobSettings settings = settingsOf(parsed);
  std::string cookieError, cookieWarning;
  if (!loadJobCookies(parsed, &settings, &cookieError, &cookieWarning)) {
    complain(cookieError);
    return giveUp();
  }
  // A job that could keep nothing asks no server for anything.
  if (const std::string cannot = checkDataFolder(); !cannot.empty()) {
    complain(cannot);
    return giveUp();
  }
  if (!cookieWarning.empty()) complain(cookieWarning);
  return runJob(std::move(box), parsed, std::move(settings), afterDashC);
}

}  // namespace varnelo::cli
