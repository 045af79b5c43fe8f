// What both requests' transport does between the first request and the
// final answer, against real local servers: redirects under one rule,
// credentials that stay with their host, redirect bodies left unread,
// cookies of the process-wide store, bounded pages, the kinds of failure
// noted, and the address a page came from. These are the Linux stand-ins'
// duties; the Windows services bring their own.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "http/winhttp_request.h"
#include "http/wininet_request.h"
#include "platform/http_transport.h"
#include "platform/transfer_failure.h"
#include "support/scripted_server.h"
#include "support/test_socket.h"
#include "support/transfer_limits.h"

#ifdef _WIN32
#define SKIP_ON_WINDOWS() GTEST_SKIP() << "the Linux stand-ins' transport; Windows has its services"
#else
#define SKIP_ON_WINDOWS() (void)0
#endif

namespace varnelo {
namespace {

using platform::TransferFailure;
using testing::echo;
using testing::RecordedRequest;
using testing::ScriptedResponse;
using testing::ScriptedServer;
using testing::ScopedTransferLimits;
using testing::siteHandler;

// The value of the header line `name` (exact case) of a recorded request;
// empty without one.
std::string headerOf(const RecordedRequest& request, const std::string& name) {
  const std::string& block = request.headerBlock;
  const std::string key = name + ": ";
  size_t at = block.rfind(key, 0) == 0 ? 0 : block.find("\r\n" + key);
  if (at == std::string::npos) return std::string();
  if (at != 0) at += 2;
  const size_t start = at + key.size();
  return block.substr(start, block.find("\r\n", start) - start);
}

// The items of a Cookie value ("a=1; b=2"), in their order.
std::vector<std::string> cookieItems(const std::string& value) {
  std::vector<std::string> items;
  for (size_t start = 0; start < value.size();) {
    size_t end = value.find("; ", start);
    if (end == std::string::npos) end = value.size();
    items.push_back(value.substr(start, end - start));
    start = end + 2;
  }
  return items;
}

std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// ---- Redirects: one rule for every hop ----

// A 301, 302, 303, 307 or 308 with a Location is followed; any other
// status is the final answer, whether it comes first or after a redirect.
TEST(Transport, OneRedirectRuleForEveryHop) {
  SKIP_ON_WINDOWS();
  ScriptedServer server([](const RecordedRequest& request) {
    const std::string& target = request.target;
    if (target == "/end") return ScriptedResponse::ok("end");
    // "/via/NNN": a 302 first, then the status; "/NNN": the status at once.
    if (target.rfind("/via/", 0) == 0)
      return ScriptedResponse::status(302, "Found", "", {"Location: /" + target.substr(5)});
    const int status = std::stoi(target.substr(1));
    return ScriptedResponse::status(status, "Status", "final " + target.substr(1), {"Location: /end"});
  });
  struct Case {
    int status;
    bool followed;
  };
  const std::vector<Case> cases = {{301, true},  {302, true},  {303, true},  {307, true},
                                   {308, true},  {300, false}, {304, false}, {305, false},
                                   {306, false}, {399, false}, {200, false}, {201, false}};
  for (const Case& c : cases) {
    for (const std::string prefix : {"/", "/via/"}) {
      const std::string path = prefix + std::to_string(c.status);
      SCOPED_TRACE(path);
      Text statusText;
      const Text page = fetchWithWinHttp({.url = server.baseUrl() + path, .statusText = &statusText});
      Text headers;
      const Bytes picture = fetchWithWinInet({.url = server.baseUrl() + path, .responseHeaders = &headers});
      if (c.followed) {
        EXPECT_EQ(page, "end");
        EXPECT_EQ(text(picture), "end");
      } else {
        EXPECT_EQ(statusText.substr(0, 3), std::to_string(c.status));
        EXPECT_EQ(headers.substr(9, 3), std::to_string(c.status));
        if (c.status != 304) {  // a 304 has no body, whatever it says
          EXPECT_EQ(page, "final " + std::to_string(c.status));
          EXPECT_EQ(text(picture), "final " + std::to_string(c.status));
        }
      }
    }
  }
}

// The caller's Cookie and Authorization lines and Basic credentials go to
// the host and port they were given for, on every hop there, and to no
// other; the store's cookies go where their own rules send them.
TEST(Transport, CallerCredentialsStayWithTheirHostAndPort) {
  SKIP_ON_WINDOWS();
  ScriptedServer other(echo);
  ScriptedServer origin([&](const RecordedRequest& request) {
    if (request.target == "/away")
      return ScriptedResponse::status(302, "Found", "", {"Location: " + other.baseUrl() + "/there"});
    if (request.target == "/home")
      return ScriptedResponse::status(302, "Found", "", {"Location: /here"});
    if (request.target == "/set")
      return ScriptedResponse::status(302, "Found", "",
                                      {"Set-Cookie: stored=1; path=/there", "Location: " + other.baseUrl() + "/there"});
    return echo(request);
  });
  Text cookies = "mine=1";
  // The page request: cookies, Basic credentials and an Authorization line.
  fetchWithWinHttp({.url = origin.baseUrl() + "/away", .cookies = &cookies, .userName = "alice",
                    .password = "secret"});
  fetchWithWinHttp({.url = origin.baseUrl() + "/away", .cookies = &cookies,
                    .headers = "Authorization: Bearer token"});
  // The picture request: caller cookies and an Authorization line.
  fetchWithWinInet({.url = origin.baseUrl() + "/away", .cookies = &cookies,
                    .headers = "Authorization: Bearer token"});
  ASSERT_EQ(other.requests().size(), 3u);
  for (const RecordedRequest& request : other.requests()) {
    SCOPED_TRACE(request.raw);
    EXPECT_EQ(request.headerBlock.find("Cookie:"), std::string::npos);
    EXPECT_EQ(request.headerBlock.find("Authorization:"), std::string::npos);
    EXPECT_EQ(request.headerBlock.find("mine=1"), std::string::npos);
  }
  // A redirect on the same host and port keeps them.
  fetchWithWinHttp({.url = origin.baseUrl() + "/home", .cookies = &cookies, .userName = "alice",
                    .password = "secret"});
  EXPECT_EQ(origin.requests().back().target, "/here");
  EXPECT_EQ(headerOf(origin.requests().back(), "Authorization"), "Basic YWxpY2U6c2VjcmV0");
  EXPECT_EQ(headerOf(origin.requests().back(), "Cookie"), "mine=1");
  fetchWithWinInet({.url = origin.baseUrl() + "/home", .cookies = &cookies,
                    .headers = "Authorization: Bearer token"});
  EXPECT_EQ(headerOf(origin.requests().back(), "Authorization"), "Bearer token");
  EXPECT_EQ(headerOf(origin.requests().back(), "Cookie"), "mine=1");
  // A stored cookie of the host 127.0.0.1 goes to any of its ports, as
  // cookies do, while the caller's Authorization line does not.
  fetchWithWinInet({.url = origin.baseUrl() + "/set", .headers = "Authorization: Bearer token"});
  EXPECT_EQ(headerOf(other.requests().back(), "Cookie"), "stored=1");
  EXPECT_EQ(headerOf(other.requests().back(), "Authorization"), "");
}

// A redirect's body is never waited for: a 302 that declares a megabyte
// and then falls silent is followed at once by both requests.
TEST(Transport, RedirectBodiesAreNotRead) {
  SKIP_ON_WINDOWS();
  ScopedTransferLimits limits({.maxConnectTimeoutMs = 2000, .maxStallTimeoutMs = 2000, .totalTimeoutMs = 10000});
  ScriptedResponse silent;
  silent.raw = "HTTP/1.1 302 Found\r\nLocation: /to\r\nContent-Length: 1000000\r\n\r\nfirst bytes";
  silent.stallAfterMs = 30000;
  ScriptedResponse endless;
  endless.raw = "HTTP/1.1 302 Found\r\nLocation: /to\r\nConnection: close\r\n\r\n";
  endless.generatedBodyBytes = std::uint64_t{1} << 40;
  endless.closeAfter = true;
  ScriptedServer server(siteHandler({{"/silent", silent}, {"/endless", endless}, {"/to", ScriptedResponse::ok("arrived")}}));
  for (const char* path : {"/silent", "/endless"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(fetchWithWinHttp({.url = server.baseUrl() + path}), "arrived");
    EXPECT_EQ(text(fetchWithWinInet({.url = server.baseUrl() + path})), "arrived");
  }
}

// ---- The address a page came from ----

TEST(Transport, ThePageRequestTellsTheAddressOfTheFinalAnswer) {
  SKIP_ON_WINDOWS();
  ScriptedServer last(siteHandler({{"/c?x=1", ScriptedResponse::ok("last")}}));
  ScriptedServer first(siteHandler(
      {{"/a", ScriptedResponse::status(301, "Moved", "", {"Location: /b"})},
       {"/b", ScriptedResponse::status(302, "Found", "", {"Location: " + last.baseUrl() + "/c?x=1"})},
       {"/plain", ScriptedResponse::ok("plain")}}));
  Text finalUrl = "unchanged";
  EXPECT_EQ(fetchWithWinHttp({.url = first.baseUrl() + "/a", .finalUrl = &finalUrl}), "last");
  EXPECT_EQ(finalUrl, last.baseUrl() + "/c?x=1");
  EXPECT_EQ(fetchWithWinHttp({.url = first.baseUrl() + "/plain", .finalUrl = &finalUrl}), "plain");
  EXPECT_EQ(finalUrl, first.baseUrl() + "/plain");
}

// ---- Bodies that do not end as HTTP says ----

// A body cut off, or passing the limit, never ends as a whole body: the
// picture's sink never hears its end, and the failure says why.
TEST(Transport, BodiesThatDoNotEndAsHttpSaysFail) {
  SKIP_ON_WINDOWS();
  ScopedTransferLimits limits({.maxBodyBytes = 1 << 20});
  ScriptedResponse chunkedCut;
  chunkedCut.raw = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  for (int i = 0; i < 30; ++i) chunkedCut.raw += "2710\r\n" + std::string(10000, 'c') + "\r\n";
  chunkedCut.closeAfter = true;  // 300 000 bytes, and no last chunk
  ScriptedResponse lengthCut;
  lengthCut.raw = "HTTP/1.1 200 OK\r\nContent-Length: 400000\r\n\r\n" + std::string(300000, 'l');
  lengthCut.closeAfter = true;
  ScriptedResponse endless;
  endless.raw = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n";
  endless.generatedBodyBytes = 3 << 20;
  endless.closeAfter = true;
  ScriptedServer server(siteHandler({{"/chunked", chunkedCut}, {"/length", lengthCut}, {"/endless", endless}}));

  class Sink final : public BodySink {
   public:
    bool start(const Text&) override { return true; }
    bool take(const std::uint8_t*, std::size_t size) override {
      bytes += size;
      return true;
    }
    void finish() override { finished = true; }
    std::size_t bytes = 0;
    bool finished = false;
  };
  const std::vector<std::pair<std::string, TransferFailure>> cases = {
      {"/chunked", TransferFailure::cutShort},
      {"/length", TransferFailure::cutShort},
      {"/endless", TransferFailure::tooLarge}};
  for (const auto& [path, failure] : cases) {
    SCOPED_TRACE(path);
    Sink sink;
    TransferFailure noted = TransferFailure::none;
    fetchWithWinInet({.url = server.baseUrl() + path, .bodySink = &sink, .failure = &noted});
    EXPECT_FALSE(sink.finished);
    EXPECT_GT(sink.bytes, 0u);
    EXPECT_EQ(noted, failure);
    Text statusText;
    noted = TransferFailure::none;
    fetchWithWinHttp({.url = server.baseUrl() + path, .statusText = &statusText, .failure = &noted});
    EXPECT_EQ(statusText, kMessage713);
    EXPECT_EQ(noted, failure);
  }
}

// A page is held whole, so it has a bound of its own far below a
// picture's; a page over it fails as too large, one within it comes whole.
TEST(Transport, APageOverItsBoundFailsAsTooLarge) {
  SKIP_ON_WINDOWS();
  ScriptedResponse endless;
  endless.raw = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n";
  endless.generatedBodyBytes = platform::kMaxPageBodyBytes + 1;
  endless.closeAfter = true;
  ScriptedResponse declared;
  declared.raw = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(platform::kMaxPageBodyBytes + 1) + "\r\n\r\n";
  declared.generatedBodyBytes = platform::kMaxPageBodyBytes + 1;
  ScriptedServer server(siteHandler({{"/endless", endless},
                                     {"/declared", declared},
                                     {"/small", ScriptedResponse::ok(std::string(300000, 's'))}}));
  for (const char* path : {"/endless", "/declared"}) {
    SCOPED_TRACE(path);
    Text statusText;
    Bytes body = {1};
    TransferFailure noted = TransferFailure::none;
    EXPECT_EQ(fetchWithWinHttp({.url = server.baseUrl() + path, .statusText = &statusText, .body = &body,
                                .failure = &noted}),
              "");
    EXPECT_EQ(statusText, kMessage713);
    EXPECT_TRUE(body.empty());
    EXPECT_EQ(noted, TransferFailure::tooLarge);
  }
  // A lower limit of the tests holds for pages too.
  ScopedTransferLimits limits({.maxBodyBytes = 100000});
  Text statusText;
  TransferFailure noted = TransferFailure::none;
  EXPECT_EQ(fetchWithWinHttp({.url = server.baseUrl() + "/small", .statusText = &statusText, .failure = &noted}), "");
  EXPECT_EQ(noted, TransferFailure::tooLarge);
}

// ---- Failure kinds ----

#ifndef _WIN32
// A listener whose accept queue is full: the connection attempts of others
// are dropped, as by a host that has gone.
class FullListener {
 public:
  FullListener() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 0);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Connections that fill the queue and are never accepted.
    for (int i = 0; i < 8; ++i) {
      const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      ::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
      fillers_.push_back(filler);
    }
  }
  ~FullListener() {
    for (int filler : fillers_) ::close(filler);
    ::close(listener_);
  }
  int port() const { return port_; }

 private:
  int listener_ = -1;
  int port_ = 0;
  std::vector<int> fillers_;
};
#endif

TEST(Transport, EveryFailureIsNotedWithItsKind) {
  SKIP_ON_WINDOWS();
#ifndef _WIN32
  ScopedTransferLimits limits({.maxConnectTimeoutMs = 1500, .maxStallTimeoutMs = 1500, .maxBodyBytes = 1 << 20});
  ScriptedResponse stall = ScriptedResponse::ok("late");
  stall.delayBeforeMs = 30000;
  ScriptedResponse hangUp;
  hangUp.closeAfter = true;
  ScriptedResponse garbage;
  garbage.raw = "\x16\x03\x01 not a response at all\r\n\r\n";
  garbage.closeAfter = true;
  ScriptedResponse cut;
  cut.raw = "HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\nonly this";
  cut.closeAfter = true;
  ScriptedResponse huge;
  huge.raw = "HTTP/1.1 200 OK\r\nContent-Length: 5000000\r\n\r\n";
  huge.generatedBodyBytes = 5000000;
  ScriptedResponse twoLengths;
  twoLengths.raw = "HTTP/1.1 200 OK\r\nContent-Length: 10\r\nContent-Length: 4\r\n\r\nabcdefghij";
  twoLengths.closeAfter = true;
  ScriptedServer server([&](const RecordedRequest& request) {
    if (request.target == "/two-lengths") return twoLengths;
    if (request.target == "/stall") return stall;
    if (request.target == "/hang-up") return hangUp;
    if (request.target == "/garbage") return garbage;
    if (request.target == "/cut") return cut;
    if (request.target == "/huge") return huge;
    if (request.target == "/loop") return ScriptedResponse::status(302, "Found", "", {"Location: /loop"});
    if (request.target == "/ftp") return ScriptedResponse::status(302, "Found", "", {"Location: ftp://127.0.0.1/x"});
    return ScriptedResponse::ok("fine");
  });
  // A TLS client meets a plain answer instead of a handshake.
  ScriptedServer notTls([](const RecordedRequest&) { return ScriptedResponse::ok("unused"); }, false,
                        "HTTP/1.1 400 Bad Request\r\n\r\n");
  FullListener full;
  const std::string base = server.baseUrl();
  struct Case {
    std::string name;
    std::string url;
    TransferFailure failure;
    // The page request's, where it differs: it escapes what the picture
    // request refuses to send.
    std::optional<TransferFailure> pageFailure{};
  };
  const std::vector<Case> cases = {
      {"whole", base + "/fine", TransferFailure::none},
      {"nothing listens", "http://127.0.0.1:" + std::to_string(testing::sockets::freeLoopbackPort()) + "/",
       TransferFailure::refused},
      {"no such name", "http://no-such-host.invalid/", TransferFailure::nameNotResolved},
      {"the accept queue is full", "http://127.0.0.1:" + std::to_string(full.port()) + "/",
       TransferFailure::connectTimeout},
      {"the TLS handshake fails", "https://127.0.0.1:" + std::to_string(notTls.port()) + "/",
       TransferFailure::tlsFailed},
      {"no answer in time", base + "/stall", TransferFailure::timedOut},
      {"closed without an answer", base + "/hang-up", TransferFailure::noResponse},
      {"not HTTP", base + "/garbage", TransferFailure::badResponse},
      {"the body cut short", base + "/cut", TransferFailure::cutShort},
      {"the body over the limit", base + "/huge", TransferFailure::tooLarge},
      {"two different lengths", base + "/two-lengths", TransferFailure::badResponse},
      {"redirects without end", base + "/loop", TransferFailure::tooManyRedirects},
      {"a redirect out of http", base + "/ftp", TransferFailure::badResponse},
      {"a control byte in the address", base + "/a\x01.jpg", TransferFailure::notSent, TransferFailure::none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TransferFailure page = TransferFailure::nameNotResolved, picture = TransferFailure::nameNotResolved;
    fetchWithWinHttp({.url = c.url, .failure = &page});
    fetchWithWinInet({.url = c.url, .failure = &picture});
    EXPECT_EQ(page, c.pageFailure.value_or(c.failure));
    EXPECT_EQ(picture, c.failure);
  }
#endif
}

// ---- Header blocks of any size ----

// The stall rule counts header bytes too: a header block that keeps coming
// well above the low-speed floor, for longer than the stall time-out, is
// taken whole; one that stops coming is a stall.
TEST(Transport, AHeaderBlockThatKeepsComingIsNoStall) {
  SKIP_ON_WINDOWS();
  ScopedTransferLimits limits(
      {.maxStallTimeoutMs = 1000, .lowSpeedWindowMs = 1000, .lowSpeedBytes = 256, .totalTimeoutMs = 60000});
  std::vector<std::string> lines;
  for (int i = 0; i < 16; ++i) lines.push_back("X-Filler-" + std::to_string(i) + ": " + std::string(1000, 'f'));
  ScriptedResponse steady = ScriptedResponse::status(200, "OK", "whole", lines);
  steady.bytesPerSecond = 4000;  // four seconds of headers
  ScriptedResponse stopping;
  stopping.raw = "HTTP/1.1 200 OK\r\nX-Half: ";
  stopping.stallAfterMs = 30000;
  ScriptedServer server(siteHandler({{"/steady", steady}, {"/stopping", stopping}}));
  TransferFailure failure = TransferFailure::badResponse;
  EXPECT_EQ(fetchWithWinInet({.url = server.baseUrl() + "/steady", .failure = &failure}), bytesOf("whole"));
  EXPECT_EQ(failure, TransferFailure::none);
  EXPECT_EQ(fetchWithWinHttp({.url = server.baseUrl() + "/steady", .failure = &failure}), "whole");
  EXPECT_EQ(failure, TransferFailure::none);
  EXPECT_TRUE(fetchWithWinInet({.url = server.baseUrl() + "/stopping", .failure = &failure}).empty());
  EXPECT_EQ(failure, TransferFailure::timedOut);
}

// An error answer with a header block larger than the picture request's
// buffer still shows its status: the block is read whole.
TEST(Transport, APictureAnswersHeadersComeWholeWhateverTheirSize) {
  std::vector<std::string> lines;
  for (int i = 0; i < 6; ++i) lines.push_back("X-Filler-" + std::to_string(i) + ": " + std::string(1000, 'f'));
  ScriptedServer server(siteHandler({{"/gone.jpg", ScriptedResponse::status(404, "Not Found", "error page", lines)},
                                     {"/fails.jpg", ScriptedResponse::status(503, "Unavailable", "error page", lines)}}));
  for (const char* path : {"/gone.jpg", "/fails.jpg"}) {
    SCOPED_TRACE(path);
    Text headers;
    fetchWithWinInet({.url = server.baseUrl() + path, .responseHeaders = &headers});
    EXPECT_GT(headers.size(), 6000u);
    EXPECT_EQ(headers.rfind("HTTP/1.1 ", 0), 0u);
    EXPECT_NE(headers.find("X-Filler-5: "), std::string::npos);
    EXPECT_EQ(headers.substr(headers.size() - 4), "\r\n\r\n");
  }
}

// ---- The cookie store of the picture request ----

// An answer that sets many cookies removes none that it did not name: the
// next exchanges on the same pooled handle still send the others.
TEST(Transport, ManyCookiesInOneAnswerRemoveNoOthers) {
  SKIP_ON_WINDOWS();
  ScriptedServer server([](const RecordedRequest& request) {
    if (request.target == "/session/login")
      return ScriptedResponse::status(200, "OK", "", {"Set-Cookie: session=kept; path=/session"});
    if (request.target == "/many") {
      std::vector<std::string> lines;
      for (int i = 0; i < 60; ++i) lines.push_back("Set-Cookie: many" + std::to_string(i) + "=1; path=/many");
      return ScriptedResponse::status(200, "OK", "", lines);
    }
    return echo(request);
  });
  const std::string port = std::to_string(server.port());
  // The session belongs to one host; the many cookies to another name of
  // the same machine.
  fetchWithWinInet({.url = "http://localhost:" + port + "/session/login"});
  fetchWithWinInet({.url = "http://127.0.0.1:" + port + "/many"});
  fetchWithWinInet({.url = "http://127.0.0.1:" + port + "/other"});
  fetchWithWinInet({.url = "http://127.0.0.1:" + port + "/many"});
  fetchWithWinInet({.url = "http://localhost:" + port + "/session/protected"});
  EXPECT_EQ(headerOf(server.requests().back(), "Cookie"), "session=kept");
  // And the many were kept as well, as many as the store keeps for one
  // domain (50: the 10 used longest ago made room), each sent where its
  // path says.
  fetchWithWinInet({.url = "http://127.0.0.1:" + port + "/many/x"});
  const std::vector<std::string> many = cookieItems(headerOf(server.requests().back(), "Cookie"));
  EXPECT_EQ(many.size(), 50u);
  EXPECT_EQ(many.back(), "many59=1");
  fetchWithWinInet({.url = "http://127.0.0.1:" + port + "/other"});
  EXPECT_EQ(headerOf(server.requests().back(), "Cookie"), "");
}

// A request carries only the stored cookies its address matches: host,
// path, secure and expiry.
TEST(Transport, TheStoreSendsOnlyTheCookiesThatMatch) {
  SKIP_ON_WINDOWS();
  ScriptedServer server([](const RecordedRequest& request) {
    if (request.target == "/match/sub/set")
      return ScriptedResponse::status(
          200, "OK", "",
          {"Set-Cookie: root=1; Path=/match", "Set-Cookie: deep=2; Path=/match/sub/deep",
           "Set-Cookie: dir=3", "Set-Cookie: gone=4; Max-Age=0",
           "Set-Cookie: old=5; Expires=Thu, 01 Jan 1970 00:00:01 GMT",
           "Set-Cookie: later=6; Path=/match; Max-Age=3600",
           "Set-Cookie: secure=7; Path=/match; Secure",
           "Set-Cookie: foreign=8; Path=/match; Domain=example.com"});
    if (request.target == "/match/unset")
      return ScriptedResponse::status(200, "OK", "", {"Set-Cookie: later=x; Path=/match; Max-Age=0"});
    return echo(request);
  });
  const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
  fetchWithWinInet({.url = base + "/match/sub/set"});
  struct Case {
    std::string path;
    std::vector<std::string> items;
  };
  const std::vector<Case> cases = {
      {"/match/sub/deep/x", {"deep=2", "dir=3", "root=1", "later=6"}},
      {"/match/sub/x", {"dir=3", "root=1", "later=6"}},
      {"/match/subway", {"root=1", "later=6"}},
      {"/match", {"root=1", "later=6"}},
      {"/matches", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    fetchWithWinInet({.url = base + c.path});
    EXPECT_EQ(cookieItems(headerOf(server.requests().back(), "Cookie")), c.items);
  }
  // Another host name of the same machine gets none of them.
  fetchWithWinInet({.url = "http://localhost:" + std::to_string(server.port()) + "/match/sub/x"});
  EXPECT_EQ(headerOf(server.requests().back(), "Cookie"), "");
  // A cookie set to expire is gone.
  fetchWithWinInet({.url = base + "/match/unset"});
  fetchWithWinInet({.url = base + "/match"});
  EXPECT_EQ(cookieItems(headerOf(server.requests().back(), "Cookie")), std::vector<std::string>{"root=1"});
}

// However many cookies a host sets, the store keeps a bounded number of
// them (the ones used last), and a request carries no more.
TEST(Transport, TheStoreIsBounded) {
  SKIP_ON_WINDOWS();
  int answer = 0;
  ScriptedServer server([&](const RecordedRequest& request) {
    if (request.target == "/bound/set") {
      std::vector<std::string> lines;
      for (int i = 0; i < 10; ++i)
        lines.push_back("Set-Cookie: b" + std::to_string(answer) + "_" + std::to_string(i) + "=1; Path=/bound");
      ++answer;
      return ScriptedResponse::status(200, "OK", "", lines);
    }
    return echo(request);
  });
  const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
  for (int i = 0; i < 40; ++i) fetchWithWinInet({.url = base + "/bound/set"});
  fetchWithWinInet({.url = base + "/bound/echo"});
  const std::vector<std::string> items = cookieItems(headerOf(server.requests().back(), "Cookie"));
  EXPECT_EQ(items.size(), 50u);
  // The last answer's cookies are among them; the first answer's are not.
  EXPECT_NE(std::find(items.begin(), items.end(), "b39_9=1"), items.end());
  EXPECT_EQ(std::find(items.begin(), items.end(), "b0_0=1"), items.end());
}

}  // namespace
}  // namespace varnelo
