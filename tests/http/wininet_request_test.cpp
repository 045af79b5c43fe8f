// The picture request against real local servers: the header lines sent,
// bodies, cookies both ways, proxies, and what a broken exchange gives.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "http/request_rules.h"
#include "http/winhttp_request.h"
#include "http/wininet_request.h"
#include "platform/http_transport.h"
#include "platform/request_target.h"
#include "platform/wininet_like.h"
#include "support/scripted_server.h"
#include "support/test_socket.h"
#include "support/tinyproxy_process.h"
#include "support/transfer_limits.h"
#include "text/code_page.h"

namespace varnelo {
namespace {

using testing::callerLines;
using testing::echo;
using testing::RecordedRequest;
using testing::ScriptedResponse;
using testing::ScriptedServer;
using testing::ScopedTransferLimits;
using testing::siteHandler;
using testing::TinyproxyProcess;

const std::string kAgentLine = "User-Agent: Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)\r\n";
const Text kSpaces(5000, ' ');

// The request with its User-Agent line moved to the end of the header
// lines. The agent line is WinINet's own, and where it goes is the
// service's business: Wine's WinINet sends it straight after Host, the Linux
// stand-in after the added lines. On Windows the tests check the caller's
// lines in their order and the agent line wherever it stands.
std::string agentLineLast(std::string head) {
#ifdef _WIN32
  size_t start = head.rfind("User-Agent:", 0) == 0 ? 0 : head.find("\r\nUser-Agent:");
  if (start == std::string::npos) return head;
  if (start != 0) start += 2;
  const size_t end = head.find("\r\n", start) + 2;
  const std::string line = head.substr(start, end - start);
  head.erase(start, end - start);
  const size_t blank = head.find("\r\n\r\n");
  if (blank == std::string::npos) return head + line;
  head.insert(blank + 2, line);
#endif
  return head;
}

// A request target holding bytes of code page 936 as it reaches the wire:
// the bytes as they stand, as the platform's service sends them on a
// Chinese system. The Windows build hands the path to the wide entry point,
// which takes it through the process's ANSI code page; where that is not
// 936 (Wine here runs with 1252) the bytes of 0x80 and above go as %XX
// instead, since that code page would make each character a "?".
std::string nonAsciiOnTheWire(const std::string& target) {
#ifdef _WIN32
  if (::GetACP() != 936) return platform::escapeRequestTarget(target, platform::TargetEscaping::lineBreakersAndHighBytes);
#endif
  return target;
}

// A picture-like body with zero bytes and every byte value in it.
std::string binaryBody(size_t size) {
  std::string body(size, '\0');
  for (size_t i = 0; i < size; ++i) body[i] = static_cast<char>(i * 7 % 256);
  return body;
}


TEST(WinInetRequest, DefaultRequestSendsExactlyTheDefaultLinesAndReturnsTheBytes) {
  const std::string picture = binaryBody(70000);
  ScriptedServer server(siteHandler({{"/pics/a.jpg", ScriptedResponse::ok(picture, "image/jpeg")}}));
  const Text url = server.baseUrl() + "/pics/a.jpg";
  Text headers = "caller", received = "caller";
  Bytes body = fetchWithWinInet({.url = url, .receivedCookies = &received, .responseHeaders = &headers});
  EXPECT_EQ(body, bytesOf(picture));
  EXPECT_EQ(headers, "HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: 70000\r\n\r\n");
  EXPECT_EQ(received, "");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(agentLineLast(server.requests()[0].raw),
            "GET /pics/a.jpg HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
                "\r\nAccept: */*\r\nReferer: " + url + "\r\nAccept-Language: zh-cn\r\n" +
                kAgentLine + "\r\n");
}

TEST(WinInetRequest, MethodTableAndBodies) {
  struct Case {
    int method;
    std::string verb;
    std::string bodySent;
  };
  const std::vector<Case> cases = {
      {0, "GET", ""},        {1, "POST", "a=1&b=2"},   {2, "HEAD", "a=1&b=2"},
      {3, "PUT", "a=1&b=2"}, {4, "OPTIONS", "a=1&b=2"}, {5, "DELETE", "a=1&b=2"},
      {6, "TRACE", "a=1&b=2"}, {9, "GET", ""},         {-1, "GET", ""}};
  ScriptedServer server(echo);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    const Text url = server.baseUrl() + "/m";
    Bytes body = fetchWithWinInet({.url = url, .method = c.method, .postText = "a=1&b=2"});
    EXPECT_EQ(body, c.verb == "HEAD" ? Bytes() : bytesOf(c.verb + ":" + c.bodySent));
    RecordedRequest seen = server.requests().back();
    EXPECT_EQ(seen.method, c.verb);
    EXPECT_EQ(seen.body, c.bodySent);
    std::string expected = "Accept: */*\r\nReferer: " + url + "\r\nAccept-Language: zh-cn\r\n";
    if (c.verb == "POST") expected += "Content-Type: application/x-www-form-urlencoded\r\n";
    EXPECT_EQ(agentLineLast(callerLines(seen)), expected + kAgentLine);
  }
  fetchWithWinInet({.url = server.baseUrl() + "/m", .method = 1, .postText = "ignored",
                    .postBytes = {'b', 0, 'y'}});
  EXPECT_EQ(server.requests().back().body, std::string("b\0y", 3));
}

TEST(WinInetRequest, CallerHeadersAgentAndDefaults) {
  struct Case {
    std::string name;
    Text headers;
    bool normalise;
    bool defaults;
    std::string expectedLines;  // "URL" stands for the address
  };
  const std::vector<Case> cases = {
      {"the caller's agent, normalised, is the one agent line", "user-agent: X", true, true,
       "User-Agent: X\r\nAccept: */*\r\nReferer: URL\r\nAccept-Language: zh-cn\r\n"},
      {"without normalising the line goes as written, still the only agent", "user-agent: X",
       false, false, "user-agent: X\r\n"},
      {"an agent named inside another value becomes the agent line",
       "X-Note: User-Agent: Inner", true, false, "X-Note: User-Agent: Inner\r\nUser-Agent: Inner\r\n"},
      {"the caller's Referer and Accept in any case are kept, not doubled",
       "referer: http://elsewhere/\r\nACCEPT: image/*", false, true,
       "referer: http://elsewhere/\r\nACCEPT: image/*\r\nAccept-Language: zh-cn\r\n" + kAgentLine},
      {"no defaults and no headers: only the agent", "", true, false, kAgentLine},
  };
  ScriptedServer server(echo);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Text url = server.baseUrl() + "/h";
    fetchWithWinInet({.url = url, .headers = c.headers, .addDefaultHeaders = c.defaults,
                      .normaliseHeaders = c.normalise});
    std::string expected = c.expectedLines;
    size_t at = expected.find("URL");
    if (at != std::string::npos) expected.replace(at, 3, url);
    EXPECT_EQ(agentLineLast(callerLines(server.requests().back())), agentLineLast(expected));
  }
}

// The cookie of "Set-Cookie:nospace=1": the picture request collects only
// "Set-Cookie: " lines, and Wine's WinINet gives back raw header text that
// it rebuilt from the parsed lines, every one as "Name: value".
#ifdef _WIN32
const std::string kNoSpaceCookie = "; nospace=1";
#else
const std::string kNoSpaceCookie;
#endif

TEST(WinInetRequest, CookiesOutInAndMerged) {
  ScriptedServer server([](const RecordedRequest& request) {
    return ScriptedResponse::status(
        200, "OK", request.headerBlock,
        {"Set-Cookie: sid=abc; path=/", "Set-Cookie: k=v", "set-cookie: lower=1",
         "Set-Cookie:nospace=1"});
  });
  const Text url = server.baseUrl() + "/c";
  struct Case {
    Text cookies;
    std::string cookieLine;
    Text merged;
  };
  const std::vector<Case> cases = {
      {"", "", "sid=abc; k=v" + kNoSpaceCookie},
      {"a=1", "Cookie: a=1\r\n", "sid=abc; k=v" + kNoSpaceCookie + "; a=1"},
      {"Cookie: k=old", "Cookie: k=old\r\n", "sid=abc; k=v" + kNoSpaceCookie + "; Cookie: k=old"},
  };
  for (Case c : cases) {
    SCOPED_TRACE(c.cookies);
    Text received;
    fetchWithWinInet({.url = url, .cookies = &c.cookies, .receivedCookies = &received});
    std::string block = server.requests().back().headerBlock;
    size_t at = block.find("Cookie: ");
    EXPECT_EQ(at == std::string::npos ? "" : block.substr(at, block.find("\r\n", at) + 2 - at),
              c.cookieLine);
    EXPECT_EQ(received, c.merged);
    EXPECT_EQ(c.cookies, c.merged);
  }
  // Merging switched off: the collected cookies alone, the caller's untouched.
  Text cookies = "a=1", received;
  fetchWithWinInet({.url = url, .cookies = &cookies, .receivedCookies = &received,
                    .mergeReceivedCookies = false});
  EXPECT_EQ(received, "sid=abc; k=v" + kNoSpaceCookie);
  EXPECT_EQ(cookies, "a=1");
}

TEST(WinInetRequest, CookieStoreServesOnlyRequestsWithoutCallerCookies) {
  ScriptedServer server([](const RecordedRequest& request) {
    if (request.target == "/probe/set")
      return ScriptedResponse::status(200, "OK", "", {"Set-Cookie: store-probe=1; path=/probe"});
    return ScriptedResponse::ok(request.headerBlock);
  });
  const Text base = server.baseUrl();
  fetchWithWinInet({.url = base + "/probe/set"});
  auto sent = [](const Bytes& echoed) {
    return std::string(echoed.begin(), echoed.end()).find("store-probe=1") != std::string::npos;
  };
  // Without caller cookies the stored cookie goes out, as on the platform.
  EXPECT_TRUE(sent(fetchWithWinInet({.url = base + "/probe/echo"})));
  // With caller cookies (even empty ones) the store is bypassed, and no
  // pooled handle carries the cookie into a page request either.
  Text empty;
  EXPECT_FALSE(sent(fetchWithWinInet({.url = base + "/probe/echo", .cookies = &empty})));
  Bytes page;
  fetchWithWinHttp({.url = base + "/probe/echo", .body = &page});
  EXPECT_FALSE(sent(page));
}

#ifndef _WIN32
// The Linux stand-in's store: an http answer does not replace a Secure
// cookie that an https answer set for the same host (browsers leave secure
// cookies alone); Windows keeps its own store.
TEST(WinInetRequest, CookieStoreLeavesSecureCookiesAloneOverHttp) {
  auto handler = [](const RecordedRequest& request) {
    if (request.target == "/secure/set")
      return ScriptedResponse::status(200, "OK", "", {"Set-Cookie: secure-probe=good; Secure; Path=/"});
    if (request.target == "/plain/set")
      return ScriptedResponse::status(200, "OK", "", {"Set-Cookie: secure-probe=forged; Path=/"});
    return ScriptedResponse::ok(request.headerBlock);
  };
  ScriptedServer secure(handler, true);
  ScriptedServer plain(handler);
  fetchWithWinInet({.url = secure.baseUrl() + "/secure/set"});
  fetchWithWinInet({.url = plain.baseUrl() + "/plain/set"});
  const Bytes echoed = fetchWithWinInet({.url = secure.baseUrl() + "/echo"});
  const std::string block(echoed.begin(), echoed.end());
  EXPECT_NE(block.find("secure-probe=good"), std::string::npos) << block;
  EXPECT_EQ(block.find("secure-probe=forged"), std::string::npos) << block;
}
#endif

TEST(WinInetRequest, RedirectsFollowedUnlessSwitchedOff) {
  ScriptedServer server(siteHandler(
      {{"/old.jpg", ScriptedResponse::status(302, "Found", "redirect body", {"Location: /new.jpg"})},
       {"/new.jpg", ScriptedResponse::ok("picture")}}));
  EXPECT_EQ(fetchWithWinInet({.url = server.baseUrl() + "/old.jpg"}), bytesOf("picture"));
  Text headers;
  EXPECT_EQ(fetchWithWinInet({.url = server.baseUrl() + "/old.jpg", .responseHeaders = &headers,
                              .noRedirect = true}),
            bytesOf("redirect body"));
  EXPECT_NE(headers.find("Location: /new.jpg\r\n"), std::string::npos);
}

TEST(WinInetRequest, BodiesByLengthChunksOrClose) {
  ScriptedResponse chunked;
  chunked.raw = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nabcd\r\n3\r\nefg\r\n0\r\n\r\n";
  ScriptedResponse untilClose;
  untilClose.raw = "HTTP/1.1 200 OK\r\n\r\nno length given";
  untilClose.closeAfter = true;
  ScriptedResponse bareLf;
  bareLf.raw = "HTTP/1.1 200 OK\nContent-Length: 2\n\nok";
  // More bytes than the length announced: the announced ones are the body.
  ScriptedResponse longer;
  longer.raw = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nabcdefghij";
  longer.closeAfter = true;
  ScriptedServer server(siteHandler({{"/chunked", chunked}, {"/close", untilClose}, {"/lf", bareLf},
                                     {"/longer", longer},
                                     {"/missing", ScriptedResponse::status(404, "Not Found", "nf")}}));
  EXPECT_EQ(fetchWithWinInet({.url = server.baseUrl() + "/chunked"}), bytesOf("abcdefg"));
  EXPECT_EQ(fetchWithWinInet({.url = server.baseUrl() + "/close"}), bytesOf("no length given"));
  Text headers;
  EXPECT_EQ(fetchWithWinInet({.url = server.baseUrl() + "/lf", .responseHeaders = &headers}),
            bytesOf("ok"));
  EXPECT_EQ(headers, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n");
  EXPECT_EQ(fetchWithWinInet({.url = server.baseUrl() + "/missing"}), bytesOf("nf"));
  platform::TransferFailure failure = platform::TransferFailure::badResponse;
  EXPECT_EQ(fetchWithWinInet({.url = server.baseUrl() + "/longer", .failure = &failure}), bytesOf("abcde"));
  EXPECT_EQ(failure, platform::TransferFailure::none);
  // The page request alike.
  EXPECT_EQ(fetchWithWinHttp({.url = server.baseUrl() + "/longer"}), "abcde");
}

// The server drops a kept-alive connection as the next request on it
// arrives, before any byte of an answer, with a reset or with a plain
// close: that request goes once more, on a new connection, and gets its
// answer, for pictures and pages alike. A request that gets no answer on
// a new connection fails.
TEST(WinInetRequest, ARequestThatGotNoAnswerAtAllGoesOnceMore) {
  for (const bool reset : {true, false}) {
    SCOPED_TRACE(reset ? "reset" : "plain close");
    std::atomic<int> asked{0};
    ScriptedServer server([&asked, reset](const RecordedRequest& request) {
      ScriptedResponse dropped;
      dropped.resetAfter = reset;
      dropped.closeAfter = !reset;
      if (request.target == "/never") return dropped;
      if (request.target != "/first" && asked++ % 2 == 0) return dropped;
      return ScriptedResponse::ok("answer " + request.target);
    });
    EXPECT_EQ(fetchWithWinInet({.url = server.baseUrl() + "/first"}), bytesOf("answer /first"));
    platform::TransferFailure failure = platform::TransferFailure::badResponse;
    EXPECT_EQ(fetchWithWinInet({.url = server.baseUrl() + "/picture", .failure = &failure}),
              bytesOf("answer /picture"));
    EXPECT_EQ(failure, platform::TransferFailure::none);
    EXPECT_EQ(fetchWithWinHttp({.url = server.baseUrl() + "/first"}), "answer /first");
    EXPECT_EQ(fetchWithWinHttp({.url = server.baseUrl() + "/page", .failure = &failure}), "answer /page");
    EXPECT_EQ(failure, platform::TransferFailure::none);
    EXPECT_EQ(asked.load(), 4);

    auto nevers = [&server] {
      int count = 0;
      for (const RecordedRequest& request : server.requests()) count += request.target == "/never";
      return count;
    };
    // Sent once more only when it went out on a kept connection: at most
    // twice, whichever connection each client had kept.
    EXPECT_TRUE(fetchWithWinInet({.url = server.baseUrl() + "/never", .failure = &failure}).empty());
    EXPECT_EQ(failure, platform::TransferFailure::noResponse);
    const int byPictureRequest = nevers();
    EXPECT_TRUE(byPictureRequest == 1 || byPictureRequest == 2) << byPictureRequest;
    EXPECT_TRUE(fetchWithWinHttp({.url = server.baseUrl() + "/never", .failure = &failure}).empty());
    EXPECT_EQ(failure, platform::TransferFailure::noResponse);
    const int byPageRequest = nevers() - byPictureRequest;
    EXPECT_TRUE(byPageRequest == 1 || byPageRequest == 2) << byPageRequest;
  }
}

// A picture that announces a body over the bound is given up at its
// headers, and the request returns then: nothing reads the rest of the
// body first (the service may read it afterwards, elsewhere). The server
// here sends as fast as it is read and counts what went out.
TEST(WinInetRequest, APictureGivenUpReturnsWithoutReadingTheRestOfItsBody) {
  namespace so = testing::sockets;
  int port = 0;
  const so::Socket listening = so::listenOnLoopback(port);
  ASSERT_NE(listening, so::kNoSocket);
  constexpr std::uint64_t kDeclared = 300ull * 1000 * 1000;
  std::atomic<bool> stop{false};
  std::atomic<std::uint64_t> sent{0};
  std::thread server([&] {
    const so::Socket client = so::acceptConnection(listening);
    if (client == so::kNoSocket) return;
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      const std::size_t got = so::receive(client, buffer, sizeof buffer);
      if (got == 0) break;
      request.append(buffer, got);
    }
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kDeclared) + "\r\n\r\n";
    const std::string chunk(64 * 1024, 'x');
    std::string_view out = head;
    while (!stop) {
      if (out.empty()) {
        if (sent >= kDeclared) break;
        out = std::string_view(chunk).substr(0, std::min<std::uint64_t>(chunk.size(), kDeclared - sent));
        sent += out.size();
      }
      if (!so::waitReady(client, true, 100)) continue;
      const long n = so::sendSome(client, out.data(), out.size());
      if (n < 0) break;
      out.remove_prefix(static_cast<std::size_t>(n));
    }
    so::resetOnClose(client);
    so::closeSocket(client);
  });
  {
    ScopedTransferLimits limits({.maxBodyBytes = 1 << 20});
    platform::TransferFailure failure = platform::TransferFailure::none;
    EXPECT_TRUE(
        fetchWithWinInet({.url = "http://127.0.0.1:" + std::to_string(port) + "/huge.jpg", .failure = &failure})
            .empty());
    EXPECT_EQ(failure, platform::TransferFailure::tooLarge);
    EXPECT_LT(sent.load(), kDeclared) << "the request returned only once the whole body was read";
  }
  stop = true;
  server.join();
  so::stopListening(listening);
  so::releaseListening(listening);
}

TEST(WinInetRequest, ABodyCutShortGivesNothing) {
  auto cut = [](std::string raw, bool reset) {
    ScriptedResponse response;
    response.raw = std::move(raw);
    response.closeAfter = !reset;
    response.resetAfter = reset;
    return response;
  };
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 3000\r\n\r\n";
  ScriptedServer server(siteHandler({
      {"/closed", cut(head + std::string(2000, 'x'), false)},
      {"/reset", cut(head + std::string(2000, 'x'), true)},
      {"/chunks", cut("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n400\r\n" +
                          std::string(1024, 'x') + "\r\n400\r\nxx", false)},
      {"/unframed-reset", cut("HTTP/1.1 200 OK\r\n\r\n" + std::string(2000, 'x'), true)},
      {"/huge", cut("HTTP/1.1 200 OK\r\nContent-Length: 300000000\r\n\r\nxx", false)},
  }));
  for (const char* path : {"/closed", "/reset", "/chunks", "/unframed-reset", "/huge"}) {
#ifdef _WIN32
    // WinINet gives no sign of a chunked body cut short: Wine's ends it as
    // if it were whole (Windows is not checked here).
    if (std::string(path) == "/chunks") continue;
#endif
    SCOPED_TRACE(path);
    Text headers;
    EXPECT_TRUE(fetchWithWinInet({.url = server.baseUrl() + path, .responseHeaders = &headers}).empty());
    EXPECT_EQ(headers.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
  }
}

TEST(WinInetRequest, FailedSendGivesNothingAndTheSpacesOfTheHeaderBuffer) {
  ScriptedServer server(echo);
  for (const Text& url : {Text("http://127.0.0.1:1/a.jpg"),
                          Text("http://localhost?q=1")}) {  // the query ends up in the host name
    SCOPED_TRACE(url);
    Text headers, cookies = "a=1", received = "before";
    EXPECT_TRUE(fetchWithWinInet({.url = url, .cookies = &cookies, .receivedCookies = &received,
                                  .responseHeaders = &headers})
                    .empty());
    EXPECT_EQ(headers, kSpaces);
    EXPECT_EQ(received, "a=1");
  }
  EXPECT_TRUE(server.requests().empty());
}

// A header block longer than the picture request's 5000-byte buffer is
// read whole all the same: its size is asked first.
TEST(WinInetRequest, HeadersOverTheBufferAreReadWholeWithTheBody) {
  ScriptedServer server(siteHandler({{"/big", ScriptedResponse::status(
                                                  200, "OK", "body",
                                                  {"Set-Cookie: a=1", "X-Filler: " + std::string(2500, 'f'),
                                                   "X-Filler: " + std::string(2500, 'f')})},
                                     {"/fits", ScriptedResponse::status(
                                                   200, "OK", "body",
                                                   {"X-Filler: " + std::string(4900, 'f')})}}));
  Text headers, received = "before";
  EXPECT_EQ(fetchWithWinInet({.url = server.baseUrl() + "/big", .receivedCookies = &received,
                              .responseHeaders = &headers}),
            bytesOf("body"));
  EXPECT_EQ(headers.rfind("HTTP/1.1 200 OK\r\nSet-Cookie: a=1\r\n", 0), 0u);
  EXPECT_GT(headers.size(), 5000u);
  EXPECT_EQ(headers.substr(headers.size() - 4), "\r\n\r\n");
  EXPECT_EQ(received, "a=1");
  fetchWithWinInet({.url = server.baseUrl() + "/fits", .responseHeaders = &headers});
  EXPECT_EQ(headers.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
  EXPECT_LT(headers.size(), 5000u);
}

TEST(WinInetRequest, AddressFormsAndHttps) {
  ScriptedServer plain([](const RecordedRequest& request) { return ScriptedResponse::ok(request.target); });
  ScriptedServer secure([](const RecordedRequest& request) { return ScriptedResponse::ok(request.target); }, true);
  const std::string port = std::to_string(plain.port());
  // No scheme: plain HTTP; upper-case scheme and host: the path keeps its case.
  EXPECT_EQ(fetchWithWinInet({.url = "127.0.0.1:" + port + "/Dir/A.JPG"}), bytesOf("/Dir/A.JPG"));
  EXPECT_EQ(fetchWithWinInet({.url = "HTTP://127.0.0.1:" + port}), bytesOf("/"));
  EXPECT_EQ(fetchWithWinInet({.url = "HTTPS://127.0.0.1:" + std::to_string(secure.port()) + "/S.gif?x=1"}),
            bytesOf("/S.gif?x=1"));
}

// `utf8` in code page 936.
Text gbk(const std::string& utf8) { return encodeFromUtf16(decodeToUtf16(utf8, kCodePageUtf8), kCodePageGbk); }

// The target of a request line as it reached the server.
std::string targetOnTheWire(const RecordedRequest& request) {
  const size_t start = request.raw.find(' ') + 1;
  return request.raw.substr(start, request.raw.find(' ', start) - start);
}

TEST(WinInetRequest, AddressesAndHeaderLinesWithControlBytesAreNeverSent) {
  ScriptedServer server(echo);
  struct Case {
    std::string name;
    std::string path;  // after the server's address
    Text headers;
    std::optional<Text> cookies;
  };
  const std::vector<Case> cases = {
      {"CR LF and a header line of its own", "/a.jpg\r\nX-Injected: 1", "", {}},
      {"a second Host line", "/a.jpg\r\nHost: elsewhere\r\nX-Tail: b.jpg", "", {}},
      {"a lone LF", "/a\n.jpg", "", {}},
      {"a lone CR", "/a\r.jpg", "", {}},
      {"a tab", "/a\t.jpg", "", {}},
      {"a byte 0x01", "/a\x01.jpg", "", {}},
      {"DEL", "/a\x7f.jpg", "", {}},
      {"a control byte in the caller's header value", "/a.jpg", "X-Note: a\x0Bb", {}},
      {"a lone LF in the caller's cookies", "/a.jpg", "", Text("a=1\nX-Injected: 1")},
      {"an address longer than any request sends", "/" + std::string(kLongestAddress, 'x'), "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Text cookies = c.cookies.value_or(Text());
    Text headers = "caller", received = "caller";
    EXPECT_TRUE(fetchWithWinInet({.url = server.baseUrl() + c.path,
                                  .cookies = c.cookies ? &cookies : nullptr,
                                  .receivedCookies = &received,
                                  .headers = c.headers,
                                  .responseHeaders = &headers})
                    .empty());
    EXPECT_EQ(headers, "caller");
    EXPECT_EQ(received, "caller");
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST(WinInetRequest, PathAndQueryGoOnTheWireAsTheyStand) {
  ScriptedServer server(echo);
  // 图片/中文 名.jpg?q=中文 x: code page 936 bytes raw, spaces escaped, in
  // the path and in the query alike; an escape already there stays as it is.
  const Text path = gbk("/图片/中文 名.jpg?q=中文 x&y=%41");
  EXPECT_EQ(fetchWithWinInet({.url = server.baseUrl() + path}), bytesOf("GET:"));
  EXPECT_EQ(targetOnTheWire(server.requests().back()),
            nonAsciiOnTheWire(gbk("/图片/中文%20名.jpg?q=中文%20x&y=%41")));
}

TEST(WinInetRequest, FragmentsStayOffTheWireAndInTheReferer) {
  ScriptedServer server(echo);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/p.jpg#top", "/p.jpg"},
      {"/p.jpg?x=1#top", "/p.jpg?x=1"},
      {"/p.jpg#a?b=1", "/p.jpg"},
      {"/dir/" + gbk("中") + ".jpg#" + gbk("文"), nonAsciiOnTheWire("/dir/" + gbk("中") + ".jpg")},
      {"#only", "/"},
  };
  for (const auto& [tail, target] : cases) {
    SCOPED_TRACE(tail);
    const Text url = server.baseUrl() + tail;
    EXPECT_EQ(fetchWithWinInet({.url = url}), bytesOf("GET:"));
    const RecordedRequest seen = server.requests().back();
    EXPECT_EQ(targetOnTheWire(seen), target);
#ifdef _WIN32
    // Header text reaches the wire through the process's ANSI code page: the
    // bytes of 936 as they are on a Chinese system, "?" for them elsewhere
    // (Wine here runs with 1252).
    const bool ascii = std::all_of(url.begin(), url.end(), [](unsigned char c) { return c < 0x80; });
    if (::GetACP() != 936 && !ascii) continue;
#endif
    EXPECT_NE(seen.headerBlock.find("\r\nReferer: " + url + "\r\n"), std::string::npos);
  }
}

TEST(WinInetLike, SendsThePathEscapingOnlySpacesAndControlBytes) {
  ScriptedServer server(echo);
  auto root = platform::WinInetRoot::open("agent", platform::kInternetOpenTypeDirect, "", "", 0);
  auto connection = platform::WinInetConnection::connect(*root, "127.0.0.1", server.port(),
                                                         platform::kInternetServiceHttp);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/a b\x01\x7f\r\n.jpg", "/a%20b%01%7F%0D%0A.jpg"},
      {"/\xD6\xD0?\xCE\xC4#\xB0\xA1", nonAsciiOnTheWire("/\xD6\xD0?\xCE\xC4#\xB0\xA1")},  // a fragment is the caller's to cut
#ifdef _WIN32
      {"/%7e~\\{}|^`", "/%7e~/{}|^`"},  // WinINet makes a backslash a slash
#else
      {"/%7e~\\{}|^`", "/%7e~\\{}|^`"},
#endif
  };
  for (const auto& [path, target] : cases) {
    SCOPED_TRACE(path);
    auto request = platform::WinInetRequest::open(*connection, "GET", path, "HTTP/1.1",
                                                  platform::kInternetFlagNoCookies);
    EXPECT_TRUE(request->sendRequest("Accept: */*", Bytes()));
    EXPECT_EQ(targetOnTheWire(server.requests().back()), target);
  }
}

TEST(WinInetRequest, ABlankLocationMakesTheRedirectTheFinalResponse) {
#ifdef _WIN32
  GTEST_SKIP() << "Wine's WinINet follows a redirect with a blank Location (a Wine fault)";
#endif
  ScriptedServer server(siteHandler(
      {{"/empty.jpg", ScriptedResponse::status(302, "Found", "stay", {"Location:"})},
       {"/space.jpg", ScriptedResponse::status(301, "Moved", "stay", {"Location: "})},
       {"/blank.jpg", ScriptedResponse::status(302, "Found", "stay", {"Location: \t  "})}}));
  for (const char* path : {"/empty.jpg", "/space.jpg", "/blank.jpg"}) {
    SCOPED_TRACE(path);
    Text headers;
    EXPECT_EQ(fetchWithWinInet({.url = server.baseUrl() + path, .responseHeaders = &headers}),
              bytesOf("stay"));
    EXPECT_EQ(headers.rfind("HTTP/1.1 30", 0), 0u);
  }
  EXPECT_EQ(server.requests().size(), 3u);
}

// A cookie that another exchange sets while one runs survives that one's
// end: an exchange writes back only what it changed itself.
TEST(WinInetRequest, CookieStoreLosesNoUpdateOfAConcurrentExchange) {
  std::mutex mutex;
  std::condition_variable changed;
  bool slowArrived = false, slowMayAnswer = false;
  ScriptedServer server([&](const RecordedRequest& request) {
    if (request.target == "/race/old")
      return ScriptedResponse::status(200, "OK", "", {"Set-Cookie: race=old; path=/race"});
    if (request.target == "/race/new")
      return ScriptedResponse::status(200, "OK", "", {"Set-Cookie: race=new; path=/race"});
    if (request.target == "/race/slow") {
      std::unique_lock lock(mutex);
      slowArrived = true;
      changed.notify_all();
      changed.wait(lock, [&] { return slowMayAnswer; });
      return ScriptedResponse::status(200, "OK", "", {"Set-Cookie: other=1; path=/race"});
    }
    return ScriptedResponse::ok(request.headerBlock);
  });
  const Text base = server.baseUrl();
  fetchWithWinInet({.url = base + "/race/old"});
  // The slow exchange has loaded race=old once its request reaches the server.
  std::future<Bytes> slow = std::async(std::launch::async, [&] {
    return fetchWithWinInet({.url = base + "/race/slow"});
  });
  {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return slowArrived; });
  }
  fetchWithWinInet({.url = base + "/race/new"});
  {
    std::lock_guard lock(mutex);
    slowMayAnswer = true;
  }
  changed.notify_all();
  slow.get();
  const Bytes echoed = fetchWithWinInet({.url = base + "/race/echo"});
  const std::string block(echoed.begin(), echoed.end());
  EXPECT_NE(block.find("race=new"), std::string::npos) << block;
  EXPECT_EQ(block.find("race=old"), std::string::npos) << block;
  EXPECT_NE(block.find("other=1"), std::string::npos) << block;
}

TEST(WinInetRequest, ProxiesForHttpAndHttps) {
  if (!TinyproxyProcess::installed()) GTEST_SKIP() << "tinyproxy is not installed (the Windows build starts none)";
  TinyproxyProcess proxy;
  ASSERT_TRUE(proxy.running());
  ScriptedServer plain(echo);
  ScriptedServer secure(siteHandler({{"/s.jpg", ScriptedResponse::ok("tunnelled")}}), true);
  EXPECT_EQ(fetchWithWinInet({.url = plain.baseUrl() + "/p.jpg", .proxy = proxy.address()}),
            bytesOf("GET:"));
  EXPECT_NE(plain.requests().back().headerBlock.find("tinyproxy"), std::string::npos);
  // The path in the absolute form a proxy wants, escaped as without one.
  EXPECT_EQ(fetchWithWinInet({.url = plain.baseUrl() + gbk("/图 片.jpg#x"), .proxy = proxy.address()}),
            bytesOf("GET:"));
  EXPECT_EQ(targetOnTheWire(plain.requests().back()), nonAsciiOnTheWire(gbk("/图%20片.jpg")));
  EXPECT_EQ(fetchWithWinInet({.url = secure.baseUrl() + "/s.jpg", .proxy = proxy.address()}),
            bytesOf("tunnelled"));
  // Through a proxy that is not there nothing comes: the proxy was really
  // used. Another server than the one before: Wine's WinINet keeps the
  // tunnel of the last request open for the server whatever the proxy, and
  // would send the request through it.
  ScriptedServer unvisited(siteHandler({{"/s.jpg", ScriptedResponse::ok("tunnelled")}}), true);
  EXPECT_TRUE(fetchWithWinInet({.url = unvisited.baseUrl() + "/s.jpg", .proxy = "127.0.0.1:1"}).empty());
  EXPECT_TRUE(unvisited.requests().empty());
}

// What a request of the WinINet-like objects gives by reads of `chunk`
// bytes until one gives nothing, a failed read dropping the whole body.
struct ReadOutcome {
  Bytes body;
  bool whole = false;
  bool operator==(const ReadOutcome&) const = default;
};

std::unique_ptr<platform::WinInetRequest> sentRequest(const platform::WinInetConnection& connection,
                                                      const std::string& path) {
  auto request = platform::WinInetRequest::open(connection, "GET", path, "HTTP/1.1",
                                                platform::kInternetFlagNoCookies);
  request->sendRequest("Accept: */*", Bytes());
  return request;
}

ReadOutcome readInChunks(platform::WinInetRequest& request, std::size_t chunk) {
  ReadOutcome outcome;
  std::vector<std::uint8_t> buffer(chunk);
  outcome.whole = true;
  for (;;) {
    std::size_t read = 0;
    if (!request.readFile(buffer.data(), buffer.size(), read)) outcome.whole = false;
    if (read == 0) break;
    outcome.body.insert(outcome.body.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(read));
  }
  if (!outcome.whole) outcome.body.clear();
  return outcome;
}

// The body is pulled from the network as the reads ask for it, whatever
// their size: a whole body comes whole, one that broke off fails its last
// read, and nothing is left to read after the end.
TEST(WinInetLike, ReadsPullTheBodyInAnySizeAndFailWhenItBreaksOff) {
  const auto cut = [](std::string raw, bool reset) {
    ScriptedResponse response;
    response.raw = std::move(raw);
    response.closeAfter = !reset;
    response.resetAfter = reset;
    return response;
  };
  const std::string picture = binaryBody(300000);
  const std::string chunked = "hello" + std::string(1024, 'c');
  ScriptedServer server(siteHandler({
      {"/whole", ScriptedResponse::ok(picture, "image/jpeg")},
      {"/empty", ScriptedResponse::ok("")},
      {"/missing", ScriptedResponse::status(404, "Not Found", "no such picture")},
      {"/chunks", ScriptedResponse::status(200, "OK", "5\r\nhello\r\n400\r\n" + std::string(1024, 'c') +
                                                        "\r\n0\r\n\r\n",
                                           {"Transfer-Encoding: chunked"})},
      {"/unframed", cut("HTTP/1.1 200 OK\r\n\r\n" + picture, false)},
      {"/closed", cut("HTTP/1.1 200 OK\r\nContent-Length: 3000\r\n\r\n" + std::string(2000, 'x'), false)},
      {"/reset", cut("HTTP/1.1 200 OK\r\nContent-Length: 3000\r\n\r\n" + std::string(2000, 'x'), true)},
      {"/silent", cut("", false)},
  }));
  auto root = platform::WinInetRoot::open("agent", platform::kInternetOpenTypeDirect, "", "", 0);
  auto connection = platform::WinInetConnection::connect(*root, "127.0.0.1", server.port(),
                                                         platform::kInternetServiceHttp);
  auto nowhere = platform::WinInetConnection::connect(*root, "127.0.0.1", 1, platform::kInternetServiceHttp);
  struct Case {
    const platform::WinInetConnection* connection;
    std::string path;
    ReadOutcome expected;
  };
  const std::vector<Case> cases = {
      {connection.get(), "/whole", {bytesOf(picture), true}},
      {connection.get(), "/empty", {Bytes(), true}},
      {connection.get(), "/missing", {bytesOf("no such picture"), true}},
      {connection.get(), "/chunks", {bytesOf(chunked), true}},
      {connection.get(), "/unframed", {bytesOf(picture), true}},
      {connection.get(), "/closed", {Bytes(), false}},
      {connection.get(), "/reset", {Bytes(), false}},
      {connection.get(), "/silent", {Bytes(), false}},
      {nowhere.get(), "/whole", {Bytes(), false}},
  };
  for (const Case& c : cases) {
#ifdef _WIN32
    // Wine's WinINet takes a connection closed without a status line for an
    // empty response (of HTTP/0.9), with a status of its own making.
    if (c.path == "/silent") continue;
#endif
    for (std::size_t chunk : {std::size_t{1}, std::size_t{1024}, std::size_t{1} << 20}) {
      if (chunk == 1 && c.path == "/whole") continue;  // byte by byte only where it is short
      SCOPED_TRACE(c.path + " in reads of " + std::to_string(chunk) + " bytes");
      auto request = sentRequest(*c.connection, c.path);
      const ReadOutcome got = readInChunks(*request, chunk);
      EXPECT_TRUE(got == c.expected) << got.body.size() << " bytes against " << c.expected.body.size();
      // Nothing is left to read afterwards.
      std::uint8_t byte = 0;
      std::size_t read = 1;
      request->readFile(&byte, 1, read);
      EXPECT_EQ(read, 0u);
    }
  }
}

// A body trickled at 200 bytes a second: fast enough for every stall rule,
// too slow for a low-speed rule of 1024 bytes a second.
ScriptedResponse trickled(std::size_t size) {
  ScriptedResponse response = ScriptedResponse::ok(std::string(size, 't'), "image/jpeg");
  response.bytesPerSecond = 200;
  return response;
}

TEST(TransferLimits, ABodyTooSlowOrTooLongEndsAsAFailedRead) {
  ScriptedServer server(siteHandler({{"/slow.jpg", trickled(4000)}, {"/long.jpg", trickled(1000)},
                                     {"/longer.jpg", trickled(4000)}}));
  {
    SCOPED_TRACE("fewer than 1024 bytes in a second");
    ScopedTransferLimits limits({.maxStallTimeoutMs = 1000, .lowSpeedWindowMs = 1000, .lowSpeedBytes = 1024});
    Text headers;
    EXPECT_TRUE(fetchWithWinInet({.url = server.baseUrl() + "/slow.jpg", .responseHeaders = &headers}).empty());
    EXPECT_EQ(headers.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);  // the headers had come in
    Text statusText;
    EXPECT_LT(fetchWithWinHttp({.url = server.baseUrl() + "/slow.jpg", .statusText = &statusText}).size(),
              4000u);
  }
  {
    SCOPED_TRACE("more than a second in all");
    // The total never cuts short the waits the request itself allows, so
    // those are shortened as well.
    // The stall time-out is far longer than any pause of the trickle, also
    // on a busy machine, so that only the whole bound (connect + stall here)
    // can end it.
    ScopedTransferLimits limits({.maxConnectTimeoutMs = 500, .maxStallTimeoutMs = 2000, .totalTimeoutMs = 1000});
    // It ends as the whole exchange's bound, not as a stall: its reason
    // names the time the exchange had in all.
    platform::TransferFailure failure = platform::TransferFailure::none;
    EXPECT_TRUE(fetchWithWinInet({.url = server.baseUrl() + "/longer.jpg", .failure = &failure}).empty());
    EXPECT_EQ(failure, platform::TransferFailure::overTime);
    Bytes body;
    fetchWithWinHttp({.url = server.baseUrl() + "/longer.jpg", .body = &body, .failure = &failure});
    EXPECT_LT(body.size(), 4000u);
    EXPECT_EQ(failure, platform::TransferFailure::overTime);
  }
  {
    SCOPED_TRACE("the same bodies within the limits");
    // Generous margins: a loaded machine may deliver the trickle in bursts.
    ScopedTransferLimits limits(
        {.maxStallTimeoutMs = 5000, .lowSpeedWindowMs = 5000, .lowSpeedBytes = 10, .totalTimeoutMs = 60000});
    EXPECT_EQ(fetchWithWinInet({.url = server.baseUrl() + "/long.jpg"}), Bytes(1000, 't'));
  }
}

TEST(TransferLimits, ShortenedTimeOutsBoundTheCallersOwn) {
  ScriptedResponse stalled = ScriptedResponse::ok("late");
  stalled.delayBeforeMs = 60000;
  ScriptedServer server(siteHandler({{"/", stalled}}));
  ScopedTransferLimits limits({.maxConnectTimeoutMs = 1000, .maxStallTimeoutMs = 1000});
  Text statusText;
  // The page request's 100 s and the picture request's 30 s give way to 1 s.
  EXPECT_EQ(fetchWithWinHttp({.url = server.baseUrl() + "/", .timeoutSeconds = 100, .statusText = &statusText}),
            "");
  EXPECT_EQ(statusText, kMessage712);
  EXPECT_TRUE(fetchWithWinInet({.url = server.baseUrl() + "/"}).empty());
}

}  // namespace
}  // namespace varnelo
