#include "http/wininet_request.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "http/cookies.h"
#include "http/header_text.h"
#include "http/request_rules.h"
#include "http/response_headers.h"
#include "platform/wininet_like.h"
#include "text/text_between.h"
#include "text/text_ops.h"

namespace varnelo {

namespace {

using platform::WinInetConnection;
using platform::WinInetRequest;
using platform::WinInetRoot;

const Text kDefaultAgent = "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";

// The least size of the header buffer, which is filled with spaces: when
// no headers came, the spaces are what the caller gets.
constexpr std::size_t kHeaderBufferSize = 5000;

// The body is read through a buffer of this size, reused for every read.
constexpr std::size_t kReadBufferSize = 64 * 1024;

// The verb for a method number; any number outside 0..7 means "GET".
Text verbOf(int method) {
  static const char* const kVerbs[] = {"GET",     "POST",   "HEAD",  "PUT",
                                       "OPTIONS", "DELETE", "TRACE", "CONNECT"};
  return (method >= 0 && method <= 7) ? kVerbs[method] : "GET";
}

// The agent text: the default one unless the block has a User-Agent line;
// then that line's value as spelled exactly "User-Agent:", else the value
// after the first ":" of the whole block.
Text agentOf(const Text& block) {
  if (!textContains(block, "User-Agent:", true)) return kDefaultAgent;
  Text agent = textTrim(textBetween(block + "\r\n", "User-Agent:", "\r\n"));
  if (agent.empty()) agent = valueAfterColon(block);
  return agent;
}

// The block completed with the default lines that it lacks.
Text withDefaultHeaders(Text block, int method, const Text& url) {
  if (block.empty()) block = "Accept: */*";
  if (!textContains(block, "Accept:", true)) block += "\r\nAccept: */*";
  if (!textContains(block, "Referer:", true)) block += "\r\nReferer: " + url;
  if (!textContains(block, "Accept-Language:", true)) block += "\r\nAccept-Language: zh-cn";
  if (method == 1 && !textContains(block, "Content-Type:", true))
    block += "\r\nContent-Type: application/x-www-form-urlencoded";
  return block;
}

// Gathers a body whole, for callers that bring no sink of their own.
class WholeBody final : public BodySink {
 public:
  bool start(const Text&) override { return true; }
  bool take(const std::uint8_t* data, std::size_t size) override {
    body_.insert(body_.end(), data, data + size);
    return true;
  }
  void finish() override { complete_ = true; }
  // The body when it arrived whole; empty otherwise, so that a body that
  // broke off is never handed out as if it were whole.
  Bytes take() { return complete_ ? std::move(body_) : Bytes(); }

 private:
  Bytes body_;
  bool complete_ = false;
};

// Reads the body of an answered request into `sink` through one buffer
// of its own, until its end, a failed read or a refusal of the sink. (No
// thread_local buffer: the Windows build's runtime may free a thread's
// storage before the destructors of its thread_locals run.)
void streamBody(WinInetRequest& request, BodySink& sink) {
  const std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[kReadBufferSize]);
  for (;;) {
    std::size_t read = 0;
    if (!request.readFile(buffer.get(), kReadBufferSize, read)) return;
    if (read == 0) break;
    if (!sink.take(buffer.get(), read)) return;
  }
  sink.finish();
}

}  // namespace

Bytes fetchWithWinInet(const WinInetOptions& options) {
  const Text& url = options.url;
  FailureReport failure(options.failure);
  // An address cut from page text may hold line breaks; it goes into the
  // Referer line, so such an address is not fetched at all.
  if (url.size() > kLongestAddress || holdsControlByte(url)) {
    platform::noteTransferFailure(platform::TransferFailure::notSent);
    return Bytes();
  }
  // The server is asked for the address without its fragment; the Referer
  // line names the whole address.
  const Text address = withoutFragment(url);
  Text block = options.headers;
  if (options.normaliseHeaders) block = normaliseHeaderNames(block);

  const int method = (options.method < 0 || options.method > 7) ? 0 : options.method;
  const Text verb = verbOf(method);
  const bool secure = textLower(textLeft(url, 8)) == "https://";
  const bool cookiesSupplied = options.cookies != nullptr;
  const Text cookies = cookiesSupplied ? *options.cookies : Text();

  // The proxy serves every scheme: a redirect from an http picture to an
  // https one goes through it too, never around it.
  std::unique_ptr<WinInetRoot> root =
      options.proxy.empty()
          ? WinInetRoot::open(agentOf(block), platform::kInternetOpenTypeDirect, Text(), Text(), 0)
          : WinInetRoot::open(agentOf(block), platform::kInternetOpenTypeProxy, options.proxy, Text(), 0);
  if (!root) return Bytes();

  std::unique_ptr<WinInetConnection> connection = WinInetConnection::connect(
      *root, hostOfUrl(address), portOfUrl(address), platform::kInternetServiceHttp);
  if (!connection) return Bytes();

  std::uint32_t flags = platform::kInternetFlagReload | (method == 0 ? platform::kInternetFlagNoCacheWrite : 0);
  if (cookiesSupplied) flags |= platform::kInternetFlagNoCookies;
  if (options.noRedirect) flags |= platform::kInternetFlagNoAutoRedirect;
  flags |= secure ? platform::kInternetFlagSecure : platform::kInternetFlagIgnoreRedirectToHttps;

  std::unique_ptr<WinInetRequest> request =
      WinInetRequest::open(*connection, verb, pathOfUrl(address), "HTTP/1.1", flags);
  if (!request) return Bytes();

  // Every certificate error and every change of scheme on redirect is
  // accepted; the outcome does not matter.
  request->setOption(platform::kInternetOptionSecurityFlags, 0x0001F380);
  if (!options.proxy.empty() && !options.proxyUser.empty() && !options.proxyPassword.empty()) {
    request->setTextOption(platform::kInternetOptionProxyUsername, options.proxyUser);
    request->setTextOption(platform::kInternetOptionProxyPassword, options.proxyPassword);
  }

  if (options.addDefaultHeaders) block = withDefaultHeaders(block, method, url);
  if (!cookies.empty())
    block += textContains(cookies, "Cookie:") ? "\r\n" + cookies : "\r\nCookie: " + cookies;

  // Header lines from the caller's headers or cookies never carry a control
  // byte either; such a request is not sent.
  if (headerLineHoldsControlByte(block)) {
    platform::noteTransferFailure(platform::TransferFailure::notSent);
    return Bytes();
  }

  Bytes requestBody;
  if (method != 0) requestBody = !options.postBytes.empty() ? options.postBytes : bytesOf(options.postText);
  const bool answered = request->sendRequest(block, requestBody);

  // The headers are in before any byte of the body. Their size is asked
  // first, so that the status the transport received is always known,
  // however long the header block.
  std::size_t headerSize = 0;
  request->queryInfo(platform::kHttpQueryRawHeadersCrlf, nullptr, headerSize);
  std::vector<char> headerBuffer(std::max(headerSize, kHeaderBufferSize), ' ');
  std::size_t headerLength = headerBuffer.size();
  request->queryInfo(platform::kHttpQueryRawHeadersCrlf, headerBuffer.data(), headerLength);
  std::size_t textEnd = 0;
  while (textEnd < headerBuffer.size() && headerBuffer[textEnd] != '\0') ++textEnd;
  const Text responseHeaders(headerBuffer.data(), textEnd);
  if (options.responseHeaders) *options.responseHeaders = responseHeaders;

  // A failed send shows as an empty body, which no sink hears of.
  WholeBody whole;
  BodySink& sink = options.bodySink ? *options.bodySink : whole;
  if (answered && sink.start(responseHeaders)) streamBody(*request, sink);
  Bytes body = whole.take();

  request.reset();
  connection.reset();
  root.reset();

  // The cookies received are gathered only for a caller that asks for them
  // (a picture answer may set many); a merge also updates the caller's own.
  const bool merges = options.mergeReceivedCookies && cookiesSupplied;
  if (options.receivedCookies || merges) {
    Text received = collectResponseCookies(responseHeaders);
    if (merges) received = mergeCookies(*options.cookies, received);
    if (options.receivedCookies) *options.receivedCookies = std::move(received);
  }
  return body;
}

}  // namespace varnelo
