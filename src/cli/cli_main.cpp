#include "cli/cli_main.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "app/engine.h"
#include "cli/address_list.h"
#include "cli/cli_args.h"
#include "cli/cli_controls.h"
#include "cli/failed_pages.h"
#include "cli/job_counters.h"
#include "cli/progress_display.h"
#include "platform/console.h"
#include "platform/files.h"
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
  return path == "-" ? std::string("standard input") : "list file '" + path + "'";
}

// Reads and checks the list; false (after saying why) when it cannot be used.
bool takeInList(const std::string& path, Text* box) {
  if (path == "-" && platform::isTerminal(kStandardInput)) {
    complain("reading page addresses from the terminal, one a line; end with " +
             std::string(platform::endOfInputKeys()));
  }
  std::string content;
  std::string error;
  if (!readListSource(path, &content, &error)) {
    complain(error);
    return false;
  }
  if (const int line = firstInvalidUtf8Line(content); line != 0) {
    complain(sourceName(path) + " is not UTF-8 text (line " + std::to_string(line) + ")");
    return false;
  }
  *box = addressBoxText(content);
  return true;
}

// Changes into each of `directories` in turn, creating it when missing, as
// make -C does; false (after saying why) when one cannot be used.
bool enterDirectories(const std::vector<std::string>& directories) {
  namespace fs = std::filesystem;
  for (const std::string& dir : directories) {
    std::error_code error;
    const fs::path path = fs::u8path(dir);
    if (!fs::is_directory(path, error)) fs::create_directories(path, error);
    if (error) {
      complain("cannot create directory '" + dir + "': " + error.message());
      return false;
    }
    fs::current_path(path, error);
    if (error) {
      complain("cannot change to directory '" + dir + "': " + error.message());
      return false;
    }
  }
  return true;
}

// Writes `text` whole to `path`; false (after saying why) when that fails.
bool writeFailedList(const std::string& path, const std::string& text) {
  errno = 0;
  if (platform::writeFileWhole(path, text.data(), text.size())) return true;
  const int error = errno;
  complain("cannot write failed list '" + path + "'" +
           (error != 0 ? std::string(": ") + std::strerror(error) : std::string()));
  return false;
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

// Runs the job on `box` to its end and prints the summary line; returns the
// addresses of the pages that failed, in list order, as the --failed file
// holds them.
std::string runJob(const Text& box, const CliArgs& parsed) {
  CliControls controls(box, /*overwriteChecked=*/!parsed.noSkip);
  JobCounters counters;
  FailedPages failed(&counters);
  Engine engine(controls, &failed, settingsOf(parsed));
  engine.clearSlotHandles();

  const auto started = std::chrono::steady_clock::now();
  auto secondsSinceStart = [started] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  };
  auto sample = [&] {
    DisplayState state;
    for (int slot = 1; slot <= static_cast<int>(state.bars.size()); ++slot) {
      state.bars[slot - 1] = engine.progress(slot);
      state.waitingToRetry[slot - 1] = engine.waitingToRetry(slot);
    }
    state.status = gbkToUtf8(controls.statusCaption());
    state.tally = counters.tally();
    state.elapsedSeconds = secondsSinceStart();
    return state;
  };
  const bool live =
      platform::isTerminal(kStandardError) && platform::enableTerminalSequences(kStandardError);
  const auto mode = live ? ProgressDisplay::Mode::live : ProgressDisplay::Mode::plain;
  {
    ProgressDisplay display(mode, kStandardError, sample);
    engine.startDownload();
    engine.waitUntilIdle();
    display.stop();
  }
  const std::string summary = summaryLine(counters.tally(), secondsSinceStart());
  platform::writeAll(kStandardOutput, summary + "\n");
  return failedListText(controls.readAddressBox(), failed.addresses());
}

}  // namespace

int runCli(const std::vector<std::string>& args) {
  const CliArgs parsed = parseCliArgs(args);
  switch (parsed.action) {
    case CliArgs::Action::help:
      platform::writeAll(kStandardOutput, usageText());
      return kExitOk;
    case CliArgs::Action::version:
      platform::writeAll(kStandardOutput, versionText());
      return kExitOk;
    case CliArgs::Action::usageError:
      complain(parsed.error);
      platform::writeAll(kStandardError, "Try 'varnelo-cli --help'.\n");
      return kExitUsage;
    case CliArgs::Action::run:
      break;
  }
  // As make -C does: the directory comes first, so a relative list or
  // --failed file is taken relative to it, wherever it stands on the line.
  if (!enterDirectories(parsed.directories)) return kExitUsage;
  Text box;
  if (!takeInList(parsed.listPath, &box)) return kExitUsage;
  // Emptied at once: an unwritable place is told before the job, not after
  // it, and no list from an earlier job is left standing meanwhile. The
  // list has been read already, so FILE may be the list itself.
  if (!parsed.failedPath.empty() && !writeFailedList(parsed.failedPath, "")) return kExitUsage;
  const std::string failedList = runJob(box, parsed);
  if (!parsed.failedPath.empty() && !writeFailedList(parsed.failedPath, failedList)) return kExitFailedList;
  return kExitOk;
}

}  // namespace varnelo::cli
