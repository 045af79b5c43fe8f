/*
 * Keeps the job log while passing every worker report on to next_: beginJob clears the per-slot
 * table and opens the log, the reports are recorded or written and then forwarded unchanged, and
 * endJob closes the log again. pageFolder stores a page's folder in its slot, so that pageDone and
 * pictureDone, which carry no folder, can name it. mutex_ guards that table and open_, while the
 * file itself is appended to after the lock is let go. Between the start and end lines, only
 * failed pages, skipped pages and failed or unanswered pictures produce lines.
 */
#include "app/job_log.h"

#include <ctime>
#include <utility>

#include "app/job_intake.h"
#include "app/messages.h"
#include "platform/files.h"
#include "platform/output_files.h"
#include "text/code_page.h"

namespace varnelo {

namespace {

// Maps slots onto the 21 entries of pages_: a negative slot uses entry 0 and slot 23 uses entry 2,
// so slots 21 apart share an entry.
std::size_t indexOf(int slot) { return static_cast<std::size_t>(slot < 0 ? 0 : slot) % 21; }

// The local time now, "2026-12-13 15:04:05".
std::string now() {
  // localtime returns a pointer to storage shared by every caller, so the call and the strftime
  // that reads its result happen under one lock.
  static std::mutex clock;  // localtime's result is shared
  const std::time_t seconds = std::time(nullptr);
  // Stays empty when localtime fails, so the line then shows no time.
  char text[32] = "";
  std::lock_guard<std::mutex> guard(clock);
  if (const std::tm* local = std::localtime(&seconds)) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", local);
  return text;
}

// `text` (code page 936) as UTF-8 on one line: control characters show as "?".
std::string oneLine(const Text& text) {
  std::string line = gbkToUtf8(text);
  for (char& c : line) {
    // Only single bytes below 0x20 and DEL are replaced, while the bytes of multibyte UTF-8
    // characters are all 0x80 or above and stay, so an address holding a line break cannot split a
    // log line.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return line;
}

std::string onOff(bool on) { return on ? "on" : "off"; }

// The request options a job was given, each only when it differs from the
// default: ", --referer page, --cookies on, --proxy 127.0.0.1:3128 (with a
// password)". Header lines show their names only and the proxy no
// credentials, since the log may be shown to others.
std::string requestOptionsPart(const JobSettings& settings) {
  std::string part;
  switch (settings.referer) {
    // The default picture mode adds nothing, like every other option left at its default.
    case RefererMode::picture: break;
    case RefererMode::page: part += ", --referer page"; break;
    case RefererMode::none: part += ", --referer none"; break;
    case RefererMode::address: part += ", --referer " + oneLine(settings.refererAddress); break;
  }
  if (!settings.userAgent.empty()) part += ", --user-agent " + oneLine(settings.userAgent);
  for (const Text& line : settings.extraHeaders) {
    // Only the part before the first ":" is shown, or the whole line when it has none:
    // "Authorization: x" logs as ", --header Authorization: ...".
    part += ", --header " + oneLine(line.substr(0, line.find(':'))) + ": ...";
  }
  if (settings.cookies) part += ", --cookies on";
  if (!settings.proxy.empty()) {
    part += ", --proxy " + oneLine(settings.proxy);
    if (!settings.proxyUser.empty() || !settings.proxyPassword.empty()) part += " (with a password)";
  }
  return part;
}

}  // namespace

std::string jobLogShownPath() { return platform::shownPath("data/varnelo-log.txt"); }

std::string jobOptionsLine(const JobSettings& settings, bool checkBoxOn) {
  std::string types;
  for (const Text& extension : settings.pictureExtensions) {
    if (!types.empty()) types += ",";
    // Extensions are stored as ".jpg", and the dot is dropped so the line reads as the option is
    // typed: ".jpg", ".gif" give "jpg,gif".
    types += extension.starts_with(".") ? extension.substr(1) : extension;
  }
  // A per-host limit of 0 or less is written as none.
  return "options: check box " + onOff(checkBoxOn) + ", --types " + types + ", --retries " +
         std::to_string(settings.retry.retries) + ", --per-host " +
         (settings.perHostLimit > 0 ? std::to_string(settings.perHostLimit) : std::string("none")) +
         ", --resolve " + onOff(settings.resolveAddresses) + ", --skip-done " + onOff(settings.skipSavedPages) +
         requestOptionsPart(settings);
}

Text shownFolder(const Text& folder) { return folder.starts_with("./") ? folder.substr(2) : folder; }

// The path is converted to the file system's form once, here, rather than on each write.
JobLog::JobLog(JobObserver* next, Text path) : next_(next), path_(fileSystemPath(path)) {}

void JobLog::write(const std::string& line) {
  // A log that cannot be written loses only its own lines.
  platform::appendTextLine(path_, line);
}

void JobLog::beginJob(const JobSettings& settings, bool checkBoxOn) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    open_ = true;
    // Every slot entry is cleared so that no folder from an earlier job is named for a page of
    // this one.
    pages_.fill({});
  }
  write(formatMessage("job started {1}", {now()}));
  write(jobOptionsLine(settings, checkBoxOn));
}

void JobLog::endJob(const std::string& endLine) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    // A second endJob, or one without a beginJob before it, writes nothing.
    if (!open_) return;
    open_ = false;
  }
  write(formatMessage("job ended {1}: {2}", {now(), endLine}));
}

void JobLog::pageFolder(int slot, const Text& address, const Text& folder) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    pages_[indexOf(slot)] = {address, folder};
  }
  if (next_) next_->pageFolder(slot, address, folder);
}

void JobLog::pageSaved(int slot, const Text& address, bool withPictures) {
  if (next_) next_->pageSaved(slot, address, withPictures);
}

void JobLog::pageDone(int slot, const Text& address, PageOutcome outcome, const Text& reason) {
  Text folder;
  bool open = false;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    SlotPage& page = pages_[indexOf(slot)];
    // The folder counts only when the slot still holds this very page; a page that failed before
    // pageFolder leaves it empty, and the line then shows "-".
    if (page.address == address) folder = page.folder;
    // Cleared in every case so that the slot's next page starts without a folder.
    page = {};
    open = open_;
  }
  // Lines are written only between beginJob and endJob, but every report is still passed on below.
  if (open && outcome == PageOutcome::failed) {
    write(formatMessage("failed page {1} (folder {2}): {3}",
                        {oneLine(address), folder.empty() ? std::string("-") : oneLine(shownFolder(folder)),
                         reason.empty() ? std::string("failed") : oneLine(reason)}));
  } else if (open && outcome == PageOutcome::skipped) {
    // A page skipped by its folder has one; one skipped by the record of
    // finished pages was not even fetched.
    write(folder.empty()
              ? formatMessage("skipped page {1}: finished by an earlier job (data/.varnelo-done)", {oneLine(address)})
              : formatMessage("skipped page {1} (folder {2}): saved before this job",
                              {oneLine(address), oneLine(shownFolder(folder))}));
  }
  if (next_) next_->pageDone(slot, address, outcome, reason);
}

void JobLog::pictureDone(int slot, const Text& address, PictureOutcome outcome, std::uint64_t bytes,
                         const Text& reason) {
  // Empty and notFetchable pictures, like saved ones, leave no line.
  if (outcome == PictureOutcome::failed || outcome == PictureOutcome::unanswered) {
    SlotPage page;
    bool open = false;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      // The slot's page is copied under the lock and used after it, with no address check: it is
      // whatever page the slot last named.
      page = pages_[indexOf(slot)];
      open = open_;
    }
    if (open) {
      write(formatMessage("failed picture {1} (page {2}, folder {3}): {4}",
                          {oneLine(address), oneLine(page.address), oneLine(shownFolder(page.folder)),
                           reason.empty() ? std::string("failed") : oneLine(reason)}));
    }
  }
  if (next_) next_->pictureDone(slot, address, outcome, bytes, reason);
}

}  // namespace varnelo
