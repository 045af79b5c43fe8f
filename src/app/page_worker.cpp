#include "app/page_worker.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/done_record.h"
#include "app/host_book.h"
#include "app/job_intake.h"
#include "app/picture_address.h"
#include "app/request_verdict.h"
#include "app/retry_policy.h"
#include "http/request_rules.h"
#include "http/winhttp_request.h"
#include "http/wininet_request.h"
#include "platform/files.h"
#include "platform/transfer_failure.h"
#include "text/code_page.h"
#include "text/text_between.h"
#include "text/text_ops.h"

namespace varnelo {

namespace {

const Text kWorkerUserAgent =
    "Mozilla/5.0 (Linux; Android 8.0.0; LLD-AL00 Build/HONORLLD-AL00; wv) AppleWebKit/537.36 "
    "(KHTML, like Gecko) Version/4.0 Chrome/76.0.3809.89 Mobile Safari/537.36 T7/11.20 "
    "SP-engine/2.16.0 baiduboxapp/11.20.0.14 (Baidu; P1 8.0.0)";
// "<!-- 名称 -->" and "<!-- end 名称 -->" in code page 936.
const Text kNameMarkerLeft = "<!-- \xc3\xfb\xb3\xc6 -->";
const Text kNameMarkerRight = "<!-- end \xc3\xfb\xb3\xc6 -->";

constexpr int kMaxPasses = 255;
constexpr std::size_t kMaxPictureAddress = 10000;
constexpr std::size_t kMaxFolderName = 120;

using PageOutcome = JobObserver::PageOutcome;
using PictureOutcome = JobObserver::PictureOutcome;

bool isUnsafeSingleByte(unsigned char byte) {
  if (byte < 0x20) return true;
  switch (byte) {
    case '/': case '\\': case ':': case '*': case '?': case '"': case '<': case '>': case '|':
      return true;
    default:
      return false;
  }
}

// Cuts the folder name `safe`, whose lead bytes each open a whole two-byte
// character, to at most 120 bytes without splitting a character, then drops
// its trailing blanks and dots. A second byte is never a blank or a dot (it
// is 0x40 or above), so no character is split by the drop either.
void cutFolderName(Text& safe) {
  safe.resize(wholeCharactersWithin(safe, kMaxFolderName));
  const std::size_t kept = safe.find_last_not_of(" .");
  safe.resize(kept == Text::npos ? 0 : kept + 1);
}

// True when Windows takes the folder name `name` for a device: its part
// before the first dot, less trailing blanks, is CON, PRN, AUX, NUL, COM1 to
// COM9 or LPT1 to LPT9 in any letter case.
bool isDeviceName(const Text& name) {
  Text stem = name.substr(0, name.find('.'));
  const std::size_t kept = stem.find_last_not_of(' ');
  stem = textUpper(stem.substr(0, kept == Text::npos ? 0 : kept + 1));
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") return true;
  return stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) &&
         stem[3] >= '1' && stem[3] <= '9';
}

// Writes `bytes` whole to the code-page-936 `path`; false when that fails.
bool writeWhole(const Text& path, const void* bytes, std::size_t size) {
  errno = 0;  // what is left after a failure tells a full disk
  return platform::writeFileWhole(fileSystemPath(path), bytes, size);
}

// One request and what the engine makes of it.
struct Attempt {
  Verdict verdict;
  // For the host bookkeeping: why the request failed, and whether any
  // answer (whatever its status) came back.
  platform::TransferFailure failure = platform::TransferFailure::none;
  bool answered = false;
};

// The page at `address`, every other request argument left at its default;
// `attempt` gets the verdict on it (see judgePage). The page is kept only
// when the verdict is ok, so that neither an error page nor a part of a page
// is ever saved as the page. The address of the answer, after redirects,
// goes to `*finalUrl`.
Text requestPage(const Text& address, Attempt* attempt, Text* finalUrl) {
  PageRequestReport report;
  // An address longer than any request sends fails as the request would
  // fail it, without a copy of it made for the request.
  if (address.size() > kLongestAddress) {
    report.failure = platform::TransferFailure::notSent;
    attempt->verdict = judgePage(report);
    attempt->failure = report.failure;
    attempt->answered = false;
    return Text();
  }
  WinHttpOptions options;
  options.url = address;
  options.responseHeaders = &report.responseHeaders;
  options.statusText = &report.statusText;
  options.failure = &report.failure;
  options.finalUrl = finalUrl;
  Bytes body;
  options.body = &body;
  Text page = fetchWithWinHttp(options);
  report.bodyBytes = body.size();
  Bytes().swap(body);  // the page is held once, as text
  report.pageEmpty = page.empty();
  attempt->verdict = judgePage(report);
  attempt->failure = report.failure;
  attempt->answered = isAnyAnswer(report.responseHeaders);
  if (attempt->verdict.end != Verdict::End::ok) Text().swap(page);
  return page;
}

// Marks `slot` as waiting for `delay` before a retry; the worker keeps its
// slot meanwhile.
void waitToRetry(EngineContext& context, int slot, std::chrono::milliseconds delay) {
  std::atomic<bool>& waiting = context.waitingToRetry[slot - 1];
  waiting.store(true);
  waitBeforeRetry(context.settings.retry, delay);
  waiting.store(false);
}

// Makes one request to the host `key` through `request` (which fills an
// Attempt), within the host's share of the per-host limit, and notes how it
// went; a host given up is not asked at all.
template <typename Request>
Attempt askHost(EngineContext& context, const Text& key, Request request) {
  Attempt attempt;
  attempt.verdict = hostGaveUpVerdict();
  if (context.hosts.gaveUp(key)) return attempt;
  HostBook::Turn turn = context.hosts.take(key);
  // It may have been given up while this request waited for its turn.
  if (context.hosts.gaveUp(key)) return attempt;
  request(&attempt);
  // A connection failure is booked against the host that could not be
  // reached: after a redirect, that is not the one asked, which answered.
  const Text& hop = platform::lastFailureAddress();
  const Text hopKey = hop.empty() ? key : hostKeyOf(hop);
  if (platform::isConnectionFailure(attempt.failure) && !hopKey.empty() && hopKey != key) {
    context.hosts.note(hopKey, attempt.failure, false);
    context.hosts.note(key, platform::TransferFailure::none, true);
  } else {
    context.hosts.note(key, attempt.failure, attempt.answered);
  }
  return attempt;
}

// True when the failure `verdict` tells of is final: it will not pass, the
// retries are used up (`retry` is the number the next one would have), or
// the host has been given up meanwhile.
bool isFinal(EngineContext& context, const Verdict& verdict, int retry, const Text& key) {
  return !verdict.mayRetry || retry > context.settings.retry.retries || context.hosts.gaveUp(key);
}

// The page at `address` (see requestPage), asked for again as the job's
// retry policy allows while it fails for a reason that may pass; `verdict`
// gets the verdict on the last try. The address the page came from after
// redirects goes to `*pageAddress` (`address` when the request does not tell).
Text fetchPage(EngineContext& context, int slot, const Text& address, Verdict* verdict,
               Text* pageAddress) {
  const Text key = hostKeyOf(address);
  for (int retry = 1;; ++retry) {
    Text page;
    Text finalUrl;
    const Attempt attempt =
        askHost(context, key, [&](Attempt* made) { page = requestPage(address, made, &finalUrl); });
    *verdict = attempt.verdict;
    if (attempt.verdict.end == Verdict::End::ok) {
      *pageAddress = finalUrl.empty() ? address : finalUrl;
      return page;
    }
    if (isFinal(context, attempt.verdict, retry, key)) return Text();
    waitToRetry(context, slot, retryDelay(context.settings.retry, retry, attempt.verdict.facts.responseHeaders));
  }
}

// Streams a picture's body into its file as it arrives. Only the body of a
// 2xx answer is written at all (an error page, or an answer whose status
// cannot be known, is no picture), and the file gets its name only once
// the picture is judged whole (see commit).
class PictureFile final : public BodySink {
 public:
  explicit PictureFile(const Text& fileName) : path_(fileSystemPath(fileName)) {}

  bool start(const Text& responseHeaders) override { return isSuccessStatus(responseHeaders); }

  bool take(const std::uint8_t* data, std::size_t size) override {
    if (writeFailed_) return false;
    errno = 0;  // what is left after a failure tells a full disk
    if (!file_) {
      file_.emplace(path_);
      if (!file_->open()) return failWrite();
    }
    if (!file_->append(data, size)) return failWrite();
    bytes_ += size;
    return true;
  }

  void finish() override { complete_ = true; }

  bool complete() const { return complete_; }
  std::size_t bytes() const { return bytes_; }
  // The verdict on a write that failed, when one did.
  const std::optional<Verdict>& writeFailure() const { return writeFailure_; }

  // Gives the whole picture its name; false when that fails (see
  // writeFailure).
  bool commit() {
    errno = 0;
    return (file_ && file_->commit()) || failWrite();
  }

  // Nothing stays at the picture's path, where the failed fetch of an
  // earlier job may have left a picture; after a failed write it is left
  // alone.
  void removeAny() {
    if (!writeFailure_) platform::deleteFile(path_);
  }

 private:
  bool failWrite() {
    writeFailed_ = true;
    writeFailure_ = writeFailedVerdict("picture");
    return false;
  }

  std::string path_;
  std::optional<platform::WholeFileWriter> file_;
  std::size_t bytes_ = 0;
  bool writeFailed_ = false;
  std::optional<Verdict> writeFailure_;
  bool complete_ = false;
};

// Fetches the picture at the non-empty `address` into `file`, every other
// request argument left at its default (no cookies supplied), and judges
// it (see judgePicture).
void requestPicture(const Text& address, PictureFile& file, Attempt* attempt) {
  WinInetOptions options;
  options.url = address;
  options.bodySink = &file;
  PictureRequestReport report;
  options.responseHeaders = &report.responseHeaders;
  options.failure = &report.failure;
  fetchWithWinInet(options);
  report.bodyWhole = file.complete();
  report.bodyBytes = file.bytes();
  attempt->failure = report.failure;
  attempt->answered = isAnyAnswer(report.responseHeaders);
  attempt->verdict = file.writeFailure() ? *file.writeFailure() : judgePicture(report);
}

PictureOutcome outcomeOf(Verdict::End end) {
  switch (end) {
    case Verdict::End::ok: return PictureOutcome::saved;
    case Verdict::End::empty: return PictureOutcome::empty;
    case Verdict::End::unanswered: return PictureOutcome::unanswered;
    case Verdict::End::failed: break;
  }
  return PictureOutcome::failed;
}

// What one picture came to, as the observer hears it.
struct PictureResult {
  PictureOutcome outcome = PictureOutcome::empty;
  std::size_t bytes = 0;  // of a picture saved, or of one whose write failed
  Text reason;
};

// Fetches the picture at `address` into the file `fileName` (see
// PictureFile), asked for again as the job's retry policy allows while it
// fails for a reason that may pass and the page's wait budget lasts
// (`waitLeft`, reduced by each wait).
PictureResult fetchPictureRetrying(EngineContext& context, int slot, const Text& address,
                                   const Text& fileName, std::chrono::milliseconds* waitLeft) {
  const Text key = address.empty() ? Text() : hostKeyOf(address);
  for (int retry = 1;; ++retry) {
    PictureFile file(fileName);
    Attempt attempt;
    if (address.empty()) {
      PictureRequestReport none;
      none.hasAddress = false;
      attempt.verdict = judgePicture(none);
    } else {
      attempt = askHost(context, key, [&](Attempt* made) { requestPicture(address, file, made); });
    }
    Verdict& verdict = attempt.verdict;
    if (verdict.end == Verdict::End::ok) {
      if (file.commit()) return {PictureOutcome::saved, file.bytes(), Text()};
      verdict = *file.writeFailure();
    }
    const std::chrono::milliseconds delay = retryDelay(context.settings.retry, retry, verdict.facts.responseHeaders);
    if (isFinal(context, verdict, retry, key) || delay > *waitLeft) {
      file.removeAny();
      return {outcomeOf(verdict.end), file.writeFailure() ? file.bytes() : 0, failureReason(verdict.facts)};
    }
    *waitLeft -= delay;
    waitToRetry(context, slot, delay);
  }
}

// Writes `page` whole to `folder`/index.html in UTF-8, opened by the byte
// order mark so that a browser reads it as UTF-8 whatever character set the
// page itself declares; false when the write fails.
bool savePage(const Text& folder, const Text& page) {
  const Text bytes = "\xEF\xBB\xBF" + gbkToUtf8(page);
  return writeWhole(folder + "/index.html", bytes.data(), bytes.size());
}

// Removes the code-page-936 `folder` when it is an empty directory.
void removeEmptyFolder(const Text& folder) { platform::removeEmptyDirectory(fileSystemPath(folder)); }

// True when the page named `name` has a folder below ./data/pic or
// ./data/no_pic; never for the empty name, whose folder is ./data/pic itself.
bool savedByAnEarlierRun(const Text& name) {
  return !name.empty() && (isDirectory("./data/pic/" + name) || isDirectory("./data/no_pic/" + name));
}

void reportPage(EngineContext& context, int slot, const Text& address, PageOutcome outcome,
                const Text& reason = Text()) {
  if (context.observer) context.observer->pageDone(slot, address, outcome, reason);
}

// How the job cuts each picture address out of the page whose address
// (after redirects) is `pageAddress`: from the last "http" before the
// mention, or, when the job resolves addresses, as a browser resolves them.
PictureAddressCut pictureAddressCut(const JobSettings& settings, const Text& page, const Text& pageAddress) {
  if (!settings.resolveAddresses) return pictureAddressIn;
  return [base = pageBaseAddress(page, pageAddress)](const Text& prefix) {
    return resolvedPictureAddress(prefix, base);
  };
}

// Walks `page` for lower-case mentions of `extension` (at most 255), fetching
// each picture, its address cut by `cut`, into
// "./data/pic/<name>/<n><extension>" and setting the slot's progress before
// each fetch; retries wait only as long as `waitLeft` allows.
void downloadPictures(EngineContext& context, int slot, const Text& page, const Text& name,
                      const Text& extension, int total, const PictureAddressCut& cut,
                      std::chrono::milliseconds* waitLeft) {
  std::atomic<int>& progress = context.tables->slot(slot).progress;
  forEachPictureMention(page, extension, cut, [&](int n, const Text& address) {
    progress.store(progressPercent(n, total));
    const Text fileName = "./data/pic/" + name + "/" + std::to_string(n) + extension;
    // An error page is no picture: its number stays free, as for no answer.
    const PictureResult result = fetchPictureRetrying(context, slot, address, fileName, waitLeft);
    if (context.observer) context.observer->pictureDone(slot, address, result.outcome, result.bytes, result.reason);
  });
}

}  // namespace

int statusCodeOf(const Text& responseHeaders) {
  const std::size_t lineEnd = std::min(responseHeaders.find("\r\n"), responseHeaders.size());
  if (responseHeaders.rfind("HTTP/", 0) != 0) return 0;
  const std::size_t space = responseHeaders.find(' ');
  if (space == Text::npos || space + 4 > lineEnd) return 0;
  if (space + 4 < lineEnd && responseHeaders[space + 4] != ' ') return 0;
  int code = 0;
  for (std::size_t i = space + 1; i < space + 4; ++i) {
    const auto digit = static_cast<unsigned char>(responseHeaders[i]);
    if (!std::isdigit(digit)) return 0;
    code = code * 10 + (digit - '0');
  }
  return code;
}

std::int64_t fileSizeKb(const Text& path) {
  const std::int64_t size = platform::fileSize(fileSystemPath(path));
  return size < 0 ? -1 : (size + 1023) / 1024;
}

bool setProcessUserAgent(const Text& /*userAgent*/) { return false; }

Text choosePageName(const Text& page) {
  Text marked = textBetween(page, kNameMarkerLeft, kNameMarkerRight);
  return marked.empty() ? textBetween(page, "<title>", "</title>") : marked;
}

Text safeFolderName(const Text& name) {
  Text safe;
  safe.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto byte = static_cast<unsigned char>(name[i]);
    if (isLeadByte(byte) && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) >= 0x40) {
      safe.push_back(name[i]);
      safe.push_back(name[++i]);
    } else {
      // A lead byte without a second byte is no whole character; left in
      // place it would swallow the path separator after it. 0xFF is no
      // character at all; 0x80, the euro sign, stays.
      const bool unsafe = isLeadByte(byte) || byte == 0xFF || isUnsafeSingleByte(byte);
      safe.push_back(unsafe ? '_' : name[i]);
    }
  }
  if (safe.empty()) return safe;
  cutFolderName(safe);
  // Windows drops trailing blanks and dots from a folder's name; a name
  // without them is the same folder on both systems. "." and ".." go too.
  if (safe.empty()) return "_";
  if (isDeviceName(safe)) {
    safe.insert(0, 1, '_');
    cutFolderName(safe);
  }
  return safe;
}

Text pictureAddressIn(const Text& prefix) {
  const Pos at = textFindLast(prefix, "http");
  if (at < 0) return Text();
  return textMiddle(prefix, at, static_cast<Pos>(kMaxPictureAddress));
}

void forEachPictureMention(const Text& page, const Text& extension,
                           const std::function<void(int n, const Text& address)>& visit) {
  forEachPictureMention(page, extension, pictureAddressIn, visit);
}

void forEachPictureMention(const Text& page, const Text& extension, const PictureAddressCut& cut,
                           const std::function<void(int n, const Text& address)>& visit) {
  Pos from = 1;  // the remaining text starts here
  for (int n = 1; n <= kMaxPasses; ++n) {
    const Pos at = textFind(page, extension, from);
    if (at < 0) return;
    const Pos end = at + static_cast<Pos>(extension.size()) - 1;  // last byte of the mention
    const Text prefix = textMiddle(page, from, end - from + 1);
    from = end + 1;
    visit(n, cut(prefix));
  }
}

int progressPercent(int n, int total) {
  if (total <= 0) return 0;
  return static_cast<int>(static_cast<double>(n) / static_cast<double>(total) * 100.0);
}

void pageWorker(EngineContext& context, int slot) {
  SlotTables& tables = *context.tables;
  // Not copied: a slot's address stays as it is while its worker runs.
  const Text& address = tables.slot(slot).address;
  tables.slot(slot).progress.store(0);
  setProcessUserAgent(kWorkerUserAgent);
  // A page the record of finished pages names is not fetched again.
  if (context.doneRecord && context.doneRecord->names(address)) {
    reportPage(context, slot, address, PageOutcome::skipped);
    return;
  }

  Verdict pageVerdict;
  Text pageAddress;
  const Text page = fetchPage(context, slot, address, &pageVerdict, &pageAddress);
  if (page.empty()) {
    reportPage(context, slot, address, PageOutcome::failed, failureReason(pageVerdict.facts));
    return;
  }
  const Text name = safeFolderName(choosePageName(page));
  if (isDirectory("./data/" + name) && context.controls.readOverwriteCheckBox() == 1) {
    reportPage(context, slot, address, PageOutcome::skipped);
    return;
  }
  if (context.settings.skipSavedPages && (!context.doneRecord || context.doneRecord->judgesByFolder()) &&
      savedByAnEarlierRun(name)) {
    reportPage(context, slot, address, PageOutcome::skipped);
    return;
  }
  const std::vector<Text>& extensions = context.settings.pictureExtensions;
  int total = 0;
  for (const Text& extension : extensions) total += countOccurrences(page, extension, false);
  const Text folder = (total == 0 ? "./data/no_pic/" : "./data/pic/") + name;
  const bool folderIsNew = !isDirectory(folder);
  ensureDirectory(folder);
  const bool saved = savePage(folder, page);
  const Text saveFailure = saved ? Text() : failureReason(writeFailedVerdict("index.html").facts);

  const PictureAddressCut cut = pictureAddressCut(context.settings, page, pageAddress);
  std::chrono::milliseconds waitLeft = context.settings.retry.pictureWaitBudget;
  for (const Text& extension : extensions)
    downloadPictures(context, slot, page, name, extension, total, cut, &waitLeft);

  const PageOutcome outcome = !saved        ? PageOutcome::failed
                              : total == 0 ? PageOutcome::savedWithoutPictures
                                           : PageOutcome::savedWithPictures;
  // A failed page leaves no folder behind that --skip-done or the check box
  // would take for a saved one; a folder of an earlier run always stays.
  if (outcome == PageOutcome::failed && folderIsNew) removeEmptyFolder(folder);
  reportPage(context, slot, address, outcome, saveFailure);
}

}  // namespace varnelo
