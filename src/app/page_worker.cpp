#include "app/page_worker.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/done_record.h"
#include "app/folder_claims.h"
#include "app/host_book.h"
#include "app/job_intake.h"
#include "app/picture_address.h"
#include "app/request_lines.h"
#include "app/request_verdict.h"
#include "app/retry_policy.h"
#include "http/job_cookies.h"
#include "http/request_rules.h"
#include "http/response_decoding.h"
#include "http/winhttp_request.h"
#include "http/wininet_request.h"
#include "platform/charset_decoder.h"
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
  platform::clearFileError();  // what is left after a failure tells why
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

// The cookies of the job's jar for a request to `url` into `*cookies`, when
// the job keeps a jar; false (the request's own cookie handling stays) when
// it does not. With the user's own Cookie line the jar sends none, and the
// request's automatic cookies stay out of the way all the same.
bool jobCookiesFor(const JobSettings& settings, const Text& url, Text* cookies) {
  if (!settings.cookies && !userSendsCookieLine(settings)) return false;
  *cookies = settings.cookies && !userSendsCookieLine(settings) ? settings.cookies->cookieTextFor(url) : Text();
  return true;
}

// The request options of a page or picture request that the job's options
// ask for: the proxy and its credentials.
template <typename Options>
void applyProxy(const JobSettings& settings, Options& options) {
  options.proxy = settings.proxy;
  options.proxyUser = settings.proxyUser;
  options.proxyPassword = settings.proxyPassword;
}

// A failure that the proxy caused is told with the proxy's name.
void nameProxy(const JobSettings& settings, Attempt* attempt) {
  if (!settings.proxy.empty()) attempt->verdict.facts.proxy = settings.proxy;
}

// The page at `address`, with the request arguments the job's options ask
// for (header lines, a proxy, the jar's cookies) and every other left at
// its default; `attempt` gets the verdict on it (see judgePage). The page
// is kept only when the verdict is ok, so that neither an error page nor a
// part of a page is ever saved as the page. The address of the answer,
// after redirects, goes to `*finalUrl`; the page with every character it
// holds to `*characters` (see decodePageCharacters).
Text requestPage(const JobSettings& settings, const Text& address, Attempt* attempt, Text* finalUrl,
                 PageCharacters* characters) {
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
  options.headers = pageRequestHeaders(settings);
  applyProxy(settings, options);
  Text cookies;
  if (jobCookiesFor(settings, address, &cookies)) {
    options.cookies = &cookies;
    options.mergeReceivedCookies = false;
  }
  options.responseHeaders = &report.responseHeaders;
  options.statusText = &report.statusText;
  options.failure = &report.failure;
  options.finalUrl = finalUrl;
  Bytes body;
  options.body = &body;
  Text page = fetchWithWinHttp(options);
  report.bodyBytes = body.size();
  report.pageEmpty = page.empty();
  attempt->verdict = judgePage(report);
  attempt->failure = report.failure;
  attempt->answered = isAnyAnswer(report.responseHeaders);
  nameProxy(settings, attempt);
  if (settings.cookies) settings.cookies->takeAnswer(finalUrl->empty() ? address : *finalUrl, report.responseHeaders);
  if (attempt->verdict.end != Verdict::End::ok) {
    Text().swap(page);
    *characters = PageCharacters();
    return page;
  }
  // The page is held as text and as its characters; the body goes.
  RegexObject regex;
  *characters = decodePageCharacters(body, regex);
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
  // Through a proxy every connection is made to the proxy: a dead proxy is
  // one host given up, not each host behind it.
  const Text connectKey = context.settings.proxy.empty() ? key : "proxy " + context.settings.proxy;
  Attempt attempt;
  attempt.verdict = hostGaveUpVerdict();
  nameProxy(context.settings, &attempt);
  if (context.hosts.gaveUp(connectKey)) return attempt;
  HostBook::Turn turn = context.hosts.take(key);
  // It may have been given up while this request waited for its turn.
  if (context.hosts.gaveUp(connectKey)) return attempt;
  request(&attempt);
  // Through a proxy, every failure to connect is the proxy's.
  if (!context.settings.proxy.empty()) {
    context.hosts.note(connectKey, attempt.failure, attempt.answered);
    return attempt;
  }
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
  const Text connectKey = context.settings.proxy.empty() ? key : "proxy " + context.settings.proxy;
  return !verdict.mayRetry || retry > context.settings.retry.retries || context.hosts.gaveUp(connectKey);
}

// The page at `address` (see requestPage), asked for again as the job's
// retry policy allows while it fails for a reason that may pass; `verdict`
// gets the verdict on the last try. The address the page came from after
// redirects goes to `*pageAddress` (`address` when the request does not tell),
// its characters to `*characters`.
Text fetchPage(EngineContext& context, int slot, const Text& address, Verdict* verdict,
               Text* pageAddress, PageCharacters* characters) {
  const Text key = hostKeyOf(address);
  for (int retry = 1;; ++retry) {
    Text page;
    Text finalUrl;
    const Attempt attempt =
        askHost(context, key, [&](Attempt* made) {
          page = requestPage(context.settings, address, made, &finalUrl, characters);
        });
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
  // `received` counts every byte of a body as it arrives.
  PictureFile(const Text& fileName, std::atomic<std::uint64_t>& received)
      : name_(fileName), path_(fileSystemPath(fileName)), received_(received) {}

  bool start(const Text& responseHeaders) override { return isSuccessStatus(responseHeaders); }

  bool take(const std::uint8_t* data, std::size_t size) override {
    received_.fetch_add(size, std::memory_order_relaxed);
    if (writeFailed_) return false;
    platform::clearFileError();  // what is left after a failure tells why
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
    platform::clearFileError();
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
    writeFailure_ = writeFailedVerdict(name_);
    return false;
  }

  Text name_;  // code page 936, for the words of a failure
  std::string path_;
  std::atomic<std::uint64_t>& received_;
  std::optional<platform::WholeFileWriter> file_;
  std::size_t bytes_ = 0;
  bool writeFailed_ = false;
  std::optional<Verdict> writeFailure_;
  bool complete_ = false;
};

// Fetches the picture at the non-empty `address`, found on the page at
// `pageAddress`, into `file`, with the request arguments the job's options
// ask for (header lines, a proxy, the jar's cookies) and every other left
// at its default (no cookies supplied without a jar), and judges it (see
// judgePicture).
void requestPicture(const JobSettings& settings, const Text& address, const Text& pageAddress, PictureFile& file,
                    Attempt* attempt) {
  WinInetOptions options;
  options.url = address;
  const PictureHeaders headers = pictureRequestHeaders(settings, address, pageAddress);
  options.headers = headers.block;
  options.addDefaultHeaders = headers.addDefaultHeaders;
  applyProxy(settings, options);
  Text cookies;
  if (jobCookiesFor(settings, address, &cookies)) {
    options.cookies = &cookies;
    options.mergeReceivedCookies = false;
  }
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
  nameProxy(settings, attempt);
  if (settings.cookies) settings.cookies->takeAnswer(address, report.responseHeaders);
}

PictureOutcome outcomeOf(const Verdict& verdict) {
  switch (verdict.end) {
    case Verdict::End::ok: return PictureOutcome::saved;
    case Verdict::End::empty:
      // A mention that gave no address is no empty answer: nothing was asked.
      return verdict.facts.kind == FailureKind::noAddress ? PictureOutcome::notFetchable : PictureOutcome::empty;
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
                                   const Text& pageAddress, const Text& fileName,
                                   std::chrono::milliseconds* waitLeft) {
  const Text key = address.empty() ? Text() : hostKeyOf(address);
  for (int retry = 1;; ++retry) {
    PictureFile file(fileName, context.receivedBytes);
    Attempt attempt;
    if (address.empty()) {
      PictureRequestReport none;
      none.hasAddress = false;
      attempt.verdict = judgePicture(none);
    } else {
      attempt = askHost(context, key, [&](Attempt* made) {
        requestPicture(context.settings, address, pageAddress, file, made);
      });
    }
    Verdict& verdict = attempt.verdict;
    if (verdict.end == Verdict::End::ok) {
      if (file.commit()) return {PictureOutcome::saved, file.bytes(), Text()};
      verdict = *file.writeFailure();
    }
    const std::chrono::milliseconds delay = retryDelay(context.settings.retry, retry, verdict.facts.responseHeaders);
    if (isFinal(context, verdict, retry, key) || delay > *waitLeft) {
      file.removeAny();
      return {outcomeOf(verdict), file.writeFailure() ? file.bytes() : 0, failureReason(verdict.facts)};
    }
    *waitLeft -= delay;
    waitToRetry(context, slot, delay);
  }
}

// Writes the page's characters (UTF-8) whole to `folder`/index.html, opened
// by the byte order mark so that a browser reads it as UTF-8 whatever
// character set the page itself declares; false when the write fails.
bool savePage(const Text& folder, const std::string& characters) {
  const std::string bytes = "\xEF\xBB\xBF" + characters;
  return writeWhole(folder + "/index.html", bytes.data(), bytes.size());
}

// Removes the code-page-936 `folder` when it is an empty directory.
void removeEmptyFolder(const Text& folder) { platform::removeEmptyDirectory(fileSystemPath(folder)); }

// The folder of the page named `name` that an earlier job saved: below
// ./data/pic when there is one, else below ./data/no_pic.
Text savedFolderOf(const Text& name) {
  const Text withPictures = "./data/pic/" + name;
  return isDirectory(withPictures) ? withPictures : "./data/no_pic/" + name;
}

void reportPage(EngineContext& context, int slot, const Text& address, PageOutcome outcome,
                const Text& reason = Text()) {
  if (context.observer) context.observer->pageDone(slot, address, outcome, reason);
}

// Walks the page for the mentions of one extension, calling back with each
// pass's number and address.
using PictureWalk =
    std::function<void(const Text& extension, const std::function<void(int n, const Text& address)>& visit)>;

// How the job walks the page whose address (after redirects) is
// `pageAddress`: its lower-case mentions, each address from the last "http"
// before it; or, when the job resolves addresses, as a browser reads the
// page's characters.
PictureWalk pictureWalk(const JobSettings& settings, const Text& page, const PageCharacters& characters,
                        const Text& pageAddress) {
  if (!settings.resolveAddresses) {
    return [&page](const Text& extension, const std::function<void(int, const Text&)>& visit) {
      forEachPictureMention(page, extension, pictureAddressIn, visit);
    };
  }
  const QueryEncoder encodeQuery = [charset = characters.charset](std::string_view utf8) {
    return platform::encodeForQuery(utf8, charset);
  };
  return [addresses = std::make_shared<PictureAddresses>(characters.text, pageAddress, encodeQuery)](
             const Text& extension, const std::function<void(int, const Text&)>& visit) {
    addresses->forEach(extension, visit);
  };
}

// Walks the page with `walk` for mentions of `extension` (at most 255),
// fetching each picture into "./data/pic/<name>/<n><extension>" and setting
// the slot's progress before each fetch; retries wait only as long as
// `waitLeft` allows.
void downloadPictures(EngineContext& context, int slot, const PictureWalk& walk, const Text& pageAddress,
                      const Text& name, const Text& extension, int total, std::chrono::milliseconds* waitLeft) {
  std::atomic<int>& progress = context.tables->slot(slot).progress;
  walk(extension, [&](int n, const Text& address) {
    progress.store(progressPercent(n, total));
    const Text fileName = "./data/pic/" + name + "/" + std::to_string(n) + extension;
    // An error page is no picture: its number stays free, as for no answer.
    const PictureResult result = fetchPictureRetrying(context, slot, address, pageAddress, fileName, waitLeft);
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
  // The thread ends with the page: the failure its last request noted
  // goes with it (see platform/transfer_failure.cpp).
  struct FailureClearedAtEnd {
    ~FailureClearedAtEnd() { platform::clearTransferFailure(); }
  } clearedAtEnd;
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
  PageCharacters characters;
  const Text page = fetchPage(context, slot, address, &pageVerdict, &pageAddress, &characters);
  if (page.empty()) {
    reportPage(context, slot, address, PageOutcome::failed, failureReason(pageVerdict.facts));
    return;
  }
  const Text pageName = safeFolderName(choosePageName(page));
  // Another address of this job may have taken the name: then the page
  // writes into "NAME (2)", ..., never into that page's folder.
  const FolderClaims::Claim claim = context.folders.claim(pageName, address);
  const Text& name = claim.name;
  // The check box skips a page saved before this job, wherever it was
  // saved; a folder of a page that the record of finished pages tells
  // unfinished (a picture lost, its job stopped half-way) does not count,
  // so the failed list and a resumed job fetch it again. A page without a
  // name would be saved into ./data/pic itself; it is skipped when ./data/
  // exists. The box is read only when there is something to skip, at that
  // moment.
  const bool savedBefore =
      pageName.empty() ? isDirectory("./data/")
                       : claim.existedBefore && (!context.doneRecord || context.doneRecord->vouchesFor(address));
  if (savedBefore && context.controls.readOverwriteCheckBox() == 1) {
    if (context.observer) {
      context.observer->pageFolder(slot, address, pageName.empty() ? Text("./data") : savedFolderOf(name));
    }
    reportPage(context, slot, address, PageOutcome::skipped);
    return;
  }
  if (context.settings.skipSavedPages && (!context.doneRecord || context.doneRecord->judgesByFolder()) &&
      !pageName.empty() && claim.existedBefore) {
    if (context.observer) context.observer->pageFolder(slot, address, savedFolderOf(name));
    reportPage(context, slot, address, PageOutcome::skipped);
    return;
  }
  const std::vector<Text>& extensions = context.settings.pictureExtensions;
  int total = 0;
  for (const Text& extension : extensions) total += countOccurrences(page, extension, false);
  const Text folder = (total == 0 ? "./data/no_pic/" : "./data/pic/") + name;
  if (context.observer) context.observer->pageFolder(slot, address, folder);
  const bool folderIsNew = !isDirectory(folder);
  ensureDirectory(folder);
  const bool saved = savePage(folder, characters.text);
  const Text saveFailure = saved ? Text() : failureReason(writeFailedVerdict(folder + "/index.html").facts);
  if (saved && context.observer) context.observer->pageSaved(slot, address, total != 0);

  const PictureWalk walk = pictureWalk(context.settings, page, characters, pageAddress);
  std::chrono::milliseconds waitLeft = context.settings.retry.pictureWaitBudget;
  // Pictures go below ./data/pic only: a page the count sent to no_pic has
  // none to fetch, also where --resolve reads a mention the count does not
  // see (one written with a character reference, one after a zero byte).
  if (total > 0) {
    for (const Text& extension : extensions) {
      downloadPictures(context, slot, walk, pageAddress, name, extension, total, &waitLeft);
    }
  }

  const PageOutcome outcome = !saved        ? PageOutcome::failed
                              : total == 0 ? PageOutcome::savedWithoutPictures
                                           : PageOutcome::savedWithPictures;
  // A failed page leaves no folder behind that --skip-done or the check box
  // would take for a saved one; a folder of an earlier run always stays.
  if (outcome == PageOutcome::failed && folderIsNew) removeEmptyFolder(folder);
  reportPage(context, slot, address, outcome, saveFailure);
}

}  // namespace varnelo
