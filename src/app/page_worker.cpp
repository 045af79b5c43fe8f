#include "app/page_worker.h"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/done_record.h"
#include "app/job_intake.h"
#include "app/picture_address.h"
#include "app/retry_policy.h"
#include "http/winhttp_request.h"
#include "http/wininet_request.h"
#include "platform/files.h"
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
  if (safe.size() > kMaxFolderName) {
    std::size_t cut = 0;
    while (cut < kMaxFolderName) {
      const std::size_t length = isLeadByte(static_cast<unsigned char>(safe[cut])) ? 2 : 1;
      if (cut + length > kMaxFolderName) break;
      cut += length;
    }
    safe.resize(cut);
  }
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
  return platform::writeFileWhole(fileSystemPath(path), bytes, size);
}

// One answer to a page request, with what tells a passing failure apart.
struct PageAnswer {
  Text page;
  Text statusText;
  Text responseHeaders;
  // The address the page came from, after any redirects.
  Text finalUrl;
};

// The page at `address`, every other request argument left at its default;
// the page is empty when it could not be fetched, when the answer's status
// is outside 200-299 (an error page is no page of the list) or when its body
// broke off (the request's status output then keeps its 713 message), so
// that neither an error page nor a part of a page is ever saved as the page.
PageAnswer requestPage(const Text& address) {
  WinHttpOptions options;
  options.url = address;
  PageAnswer answer;
  options.responseHeaders = &answer.responseHeaders;
  options.statusText = &answer.statusText;
  options.finalUrl = &answer.finalUrl;
  answer.page = fetchWithWinHttp(options);
  if (answer.statusText == kMessage713 || isErrorStatus(answer.responseHeaders)) answer.page.clear();
  return answer;
}

// Marks `slot` as waiting for the whole of the wait before retry number
// `retry`; the worker keeps its slot meanwhile.
void waitToRetry(EngineContext& context, int slot, int retry, const Text& responseHeaders) {
  const RetryPolicy& policy = context.settings.retry;
  std::atomic<bool>& waiting = context.waitingToRetry[slot - 1];
  waiting.store(true);
  waitBeforeRetry(policy, retryDelay(policy, retry, responseHeaders));
  waiting.store(false);
}

// The page at `address` (see requestPage), asked for again as the job's
// retry policy allows while it fails for a reason that may pass. The address
// the page came from after redirects goes to `*pageAddress` (`address` when
// the request does not tell).
Text fetchPage(EngineContext& context, int slot, const Text& address, Text* pageAddress) {
  for (int retry = 1;; ++retry) {
    PageAnswer answer = requestPage(address);
    if (!answer.page.empty()) {
      *pageAddress = answer.finalUrl.empty() ? address : answer.finalUrl;
      return std::move(answer.page);
    }
    if (retry > context.settings.retry.retries ||
        !pageFailureMayPass(answer.statusText, answer.responseHeaders)) {
      return Text();
    }
    waitToRetry(context, slot, retry, answer.responseHeaders);
  }
}

// Streams a picture's body into its file as it arrives. The file gets its
// name only when the body came whole with a status of 200-299; an error
// page is no picture, and it is not written at all.
class PictureFile final : public BodySink {
 public:
  explicit PictureFile(const Text& fileName) : path_(fileSystemPath(fileName)) {}

  bool start(const Text& responseHeaders) override {
    errorStatus_ = isErrorStatus(responseHeaders);
    return !errorStatus_;
  }

  bool take(const std::uint8_t* data, std::size_t size) override {
    if (!file_) {
      file_.emplace(path_);
      writeFailed_ = !file_->open();
    }
    writeFailed_ = writeFailed_ || !file_->append(data, size);
    bytes_ += size;
    return !writeFailed_;
  }

  void finish() override { complete_ = true; }

  // True when the request for `address` failed for a reason that may pass
  // (see pictureFailureMayPass): a body that did not come whole counts as
  // none, as a request that returns the body whole would have given.
  bool mayPass(const Text& address, const Text& responseHeaders) const {
    if (writeFailed_) return false;
    return pictureFailureMayPass(address, responseHeaders, complete_ ? bytes_ : 0);
  }

  // Names the file when the whole body is in it; otherwise nothing stays at
  // the picture's path, where the failed fetch of an earlier job may have
  // left a picture (a failed write leaves it alone). `mayPass` tells a
  // picture that got no answer, or only part of one, from an empty one.
  PictureOutcome settle(bool mayPass) {
    if (errorStatus_) return removeAny(PictureOutcome::failed);
    if (writeFailed_) return PictureOutcome::failed;
    if (!complete_ || bytes_ == 0)
      return removeAny(mayPass ? PictureOutcome::unanswered : PictureOutcome::empty);
    return file_->commit() ? PictureOutcome::saved : PictureOutcome::failed;
  }

  // The bytes the outcome speaks of: none for a picture that did not come
  // whole.
  std::size_t reportedBytes() const {
    return errorStatus_ || (!complete_ && !writeFailed_) ? 0 : bytes_;
  }

 private:
  PictureOutcome removeAny(PictureOutcome outcome) {
    platform::deleteFile(path_);
    return outcome;
  }

  std::string path_;
  std::optional<platform::WholeFileWriter> file_;
  std::size_t bytes_ = 0;
  bool errorStatus_ = false;
  bool writeFailed_ = false;
  bool complete_ = false;
};

// Fetches the picture at `address` into `file`, every other request
// argument left at its default (no cookies supplied); returns the answer's
// raw headers, empty when none came.
Text fetchPictureInto(const Text& address, PictureFile& file) {
  WinInetOptions options;
  options.url = address;
  options.bodySink = &file;
  Text responseHeaders;
  options.responseHeaders = &responseHeaders;
  fetchWithWinInet(options);
  return responseHeaders;
}

// Fetches the picture at `address` into the file `fileName` (see
// PictureFile), asked for again as the job's retry policy allows while it
// fails for a reason that may pass; returns the outcome of the last try.
PictureOutcome fetchPictureRetrying(EngineContext& context, int slot, const Text& address,
                                    const Text& fileName, std::size_t* bytes) {
  for (int retry = 1;; ++retry) {
    PictureFile file(fileName);
    const Text responseHeaders = fetchPictureInto(address, file);
    const bool mayPass = file.mayPass(address, responseHeaders);
    if (!mayPass || retry > context.settings.retry.retries) {
      const PictureOutcome outcome = file.settle(mayPass);
      *bytes = file.reportedBytes();
      return outcome;
    }
    waitToRetry(context, slot, retry, responseHeaders);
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
// each fetch.
void downloadPictures(EngineContext& context, int slot, const Text& page, const Text& name,
                      const Text& extension, int total, const PictureAddressCut& cut) {
  std::atomic<int>& progress = context.tables->slot(slot).progress;
  forEachPictureMention(page, extension, cut, [&](int n, const Text& address) {
    progress.store(progressPercent(n, total));
    const Text fileName = "./data/pic/" + name + "/" + std::to_string(n) + extension;
    // An error page is no picture: its number stays free, as for no answer.
    std::size_t bytes = 0;
    const PictureOutcome outcome = fetchPictureRetrying(context, slot, address, fileName, &bytes);
    if (context.observer) context.observer->pictureDone(slot, address, outcome, bytes, Text());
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

bool isErrorStatus(const Text& responseHeaders) {
  const int code = statusCodeOf(responseHeaders);
  return code != 0 && (code < 200 || code > 299);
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
  Text address;
  {
    std::lock_guard<std::mutex> guard(tables.mutex);
    address = tables.slot(slot).address;
  }
  tables.slot(slot).progress.store(0);
  setProcessUserAgent(kWorkerUserAgent);
  // A page the record of finished pages names is not fetched again.
  if (context.doneRecord && context.doneRecord->names(address)) {
    reportPage(context, slot, address, PageOutcome::skipped);
    return;
  }

  Text pageAddress;
  const Text page = fetchPage(context, slot, address, &pageAddress);
  if (page.empty()) {
    reportPage(context, slot, address, PageOutcome::failed);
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

  const PictureAddressCut cut = pictureAddressCut(context.settings, page, pageAddress);
  for (const Text& extension : extensions) downloadPictures(context, slot, page, name, extension, total, cut);

  const PageOutcome outcome = !saved        ? PageOutcome::failed
                              : total == 0 ? PageOutcome::savedWithoutPictures
                                           : PageOutcome::savedWithPictures;
  // A failed page leaves no folder behind that --skip-done or the check box
  // would take for a saved one; a folder of an earlier run always stays.
  if (outcome == PageOutcome::failed && folderIsNew) removeEmptyFolder(folder);
  reportPage(context, slot, address, outcome);
}

}  // namespace varnelo
