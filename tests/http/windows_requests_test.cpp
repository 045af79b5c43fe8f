// The request objects over the real WinHttp and WinINet, where their own
// behaviour differs from what the requests need: redirects followed by the
// objects themselves, an answer that is not HTTP, the Referer line under
// any process code page, the raw headers of any size, and why a request
// failed.
#ifdef _WIN32
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "http/winhttp_request.h"
#include "http/wininet_request.h"
#include "platform/http_transport.h"
#include "platform/transfer_failure.h"
#include "platform/wininet_like.h"
#include "support/scripted_server.h"
#include "support/test_socket.h"
#include "support/transfer_limits.h"

namespace varnelo {
namespace {

using platform::TransferFailure;
using testing::RecordedRequest;
using testing::ScriptedResponse;
using testing::ScriptedServer;
using testing::kShortTransferLimits;
using testing::ScopedTransferLimits;
using testing::siteHandler;

// The value of header `name` in a recorded request; empty when absent.
std::string headerOf(const RecordedRequest& request, const std::string& name) {
  const std::string block = "\r\n" + request.headerBlock;
  const std::size_t at = block.find("\r\n" + name + ": ");
  if (at == std::string::npos) return std::string();
  const std::size_t start = at + name.size() + 4;
  return block.substr(start, block.find("\r\n", start) - start);
}


ScriptedResponse redirectTo(const std::string& location) {
  return ScriptedResponse::status(302, "Found", "moved", {"Location: " + location});
}

// A redirect to another host (another port of 127.0.0.1 is another
// origin) takes neither the caller's Cookie and Authorization lines nor
// its Basic credentials there; a redirect on the same host keeps them.
TEST(WindowsRedirects, CallerCredentialsStayWithTheirHost) {
  ScriptedServer other(siteHandler({{"/there", ScriptedResponse::ok("there")}}));
  ScriptedServer first(siteHandler({{"/away", redirectTo(other.baseUrl() + "/there")},
                                    {"/near", redirectTo("/here")},
                                    {"/here", ScriptedResponse::ok("here")}}));
  // The picture request.
  Text cookies = "session=1";
  EXPECT_EQ(fetchWithWinInet({.url = first.baseUrl() + "/away", .cookies = &cookies,
                              .headers = "Authorization: Basic dTpw"}),
            bytesOf("there"));
  EXPECT_EQ(fetchWithWinInet({.url = first.baseUrl() + "/near", .cookies = &cookies,
                              .headers = "Authorization: Basic dTpw"}),
            bytesOf("here"));
  // The page request.
  Text pageCookies = "session=2";
  EXPECT_EQ(fetchWithWinHttp({.url = first.baseUrl() + "/away", .cookies = &pageCookies,
                              .headers = "Authorization: Basic dTpw"}),
            "there");
  EXPECT_EQ(fetchWithWinHttp({.url = first.baseUrl() + "/near", .userName = "u", .password = "p"}), "here");
  EXPECT_EQ(fetchWithWinHttp({.url = first.baseUrl() + "/away", .userName = "u", .password = "p"}), "there");

  for (const RecordedRequest& request : other.requests()) {
    EXPECT_EQ(headerOf(request, "Cookie"), "") << request.raw;
    EXPECT_EQ(headerOf(request, "Authorization"), "") << request.raw;
  }
  EXPECT_EQ(other.requests().size(), 3u);
  const std::vector<RecordedRequest> seen = first.requests();
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(headerOf(seen[0], "Cookie"), "session=1");
  EXPECT_EQ(headerOf(seen[0], "Authorization"), "Basic dTpw");
  EXPECT_EQ(headerOf(seen[2], "Cookie"), "session=1") << "the same host keeps them";
  EXPECT_EQ(headerOf(seen[2], "Authorization"), "Basic dTpw");
}

// A redirect whose body never ends is followed at once: its body is not
// read (a bound on it would only end the request).
TEST(WindowsRedirects, ARedirectsBodyIsNotRead) {
  ScopedTransferLimits limits(kShortTransferLimits);
  ScriptedResponse endless;
  endless.raw = "HTTP/1.1 302 Found\r\nLocation: /there\r\nConnection: close\r\n\r\n";
  endless.generatedBodyBytes = 1ull << 40;
  endless.closeAfter = true;
  ScriptedServer server(siteHandler({{"/away", endless}, {"/there", ScriptedResponse::ok("there")}}));
  platform::TransferFailure failure = TransferFailure::none;
  EXPECT_EQ(fetchWithWinInet({.url = server.baseUrl() + "/away", .failure = &failure}), bytesOf("there"));
  EXPECT_EQ(failure, TransferFailure::none);
  EXPECT_EQ(fetchWithWinHttp({.url = server.baseUrl() + "/away", .failure = &failure}), "there");
  EXPECT_EQ(failure, TransferFailure::none);
}

// A loop of redirects ends after ten of them, whichever request follows it.
TEST(WindowsRedirects, ALoopEndsAfterTenHops) {
  ScriptedServer server(siteHandler({{"/a", redirectTo("/b")}, {"/b", redirectTo("/a")}}));
  platform::TransferFailure failure = TransferFailure::none;
  EXPECT_TRUE(fetchWithWinInet({.url = server.baseUrl() + "/a", .failure = &failure}).empty());
  EXPECT_EQ(failure, TransferFailure::tooManyRedirects);
  EXPECT_EQ(server.requests().size(), 11u);
  EXPECT_EQ(fetchWithWinHttp({.url = server.baseUrl() + "/a", .failure = &failure}), "");
  EXPECT_EQ(failure, TransferFailure::tooManyRedirects);
  EXPECT_EQ(server.requests().size(), 22u);
}

// WinINet takes an answer without a status line for the body of an
// HTTP/0.9 response: the picture request fails it.
TEST(WindowsPictures, AnAnswerThatIsNotHttpIsNoPicture) {
  ScriptedResponse garbage;
  garbage.raw = "\x16\x03\x01 not a response at all\r\n\r\n\xff\xfe";
  garbage.closeAfter = true;
  ScriptedServer server(siteHandler({{"/x.jpg", garbage}}));
  platform::TransferFailure failure = TransferFailure::none;
  Text headers;
  EXPECT_TRUE(fetchWithWinInet({.url = server.baseUrl() + "/x.jpg", .responseHeaders = &headers,
                                .failure = &failure})
                  .empty());
  EXPECT_EQ(failure, TransferFailure::badResponse);
}

// The Referer line names the picture's address with the bytes the request
// line has: as they stand where the process code page is 936, %XX written
// anywhere else. (Run under both code pages by the Windows stage.)
TEST(WindowsPictures, TheRefererNamesTheAddressOfTheRequestLine) {
  ScriptedServer server([](const RecordedRequest&) { return ScriptedResponse::ok("jpg"); });
  const Text path = "/\xd6\xd0\xce\xc4/\xcd\xbc.jpg";  // "/中文/图.jpg" in code page 936
  EXPECT_EQ(fetchWithWinInet({.url = server.baseUrl() + path}), bytesOf("jpg"));
  ASSERT_EQ(server.requests().size(), 1u);
  const RecordedRequest request = server.requests()[0];
  EXPECT_EQ(headerOf(request, "Referer"), server.baseUrl() + request.target);
  if (::GetACP() == 936)
    EXPECT_EQ(request.target, path);
  else
    EXPECT_EQ(request.target, "/%D6%D0%CE%C4/%CD%BC.jpg");
}

// The raw headers come whole whatever their size: too small a buffer is
// told the size needed, and that size is enough.
TEST(WindowsPictures, RawHeadersOfAnySizeAreToldTheirSize) {
  ScriptedServer server(siteHandler(
      {{"/big", ScriptedResponse::status(404, "Not Found", "gone", std::vector<std::string>(20, "X-Filler: " + std::string(3000, 'f')))}}));
  auto root = platform::WinInetRoot::open("agent", platform::kInternetOpenTypeDirect, "", "", 0);
  ASSERT_TRUE(root);
  auto connection =
      platform::WinInetConnection::connect(*root, "127.0.0.1", server.port(), platform::kInternetServiceHttp);
  ASSERT_TRUE(connection);
  auto request = platform::WinInetRequest::open(*connection, "GET", "/big", "HTTP/1.1", 0);
  ASSERT_TRUE(request);
  ASSERT_TRUE(request->sendRequest("", Bytes()));
  std::vector<char> buffer(5000);
  std::size_t length = buffer.size();
  EXPECT_FALSE(request->queryInfo(platform::kHttpQueryRawHeadersCrlf, buffer.data(), length));
  ASSERT_GT(length, 60000u);
  buffer.resize(length);
  ASSERT_TRUE(request->queryInfo(platform::kHttpQueryRawHeadersCrlf, buffer.data(), length));
  const std::string headers(buffer.data(), length);
  EXPECT_EQ(headers.rfind("HTTP/1.1 404 Not Found\r\n", 0), 0u);
  EXPECT_EQ(headers.substr(headers.size() - 4), "\r\n\r\n");
}

// Why a request failed, as both requests tell it.
TEST(WindowsFailures, EachFailureHasItsKind) {
  ScopedTransferLimits limits(kShortTransferLimits);
  ScriptedResponse stall = ScriptedResponse::ok("late");
  stall.delayBeforeMs = 60000;
  ScriptedResponse statusOnly;  // the headers end, then nothing comes
  statusOnly.raw = "HTTP/1.1 200 OK\r\n\r\n";
  statusOnly.stallAfterMs = 60000;
  ScriptedResponse trickle = ScriptedResponse::ok(std::string(4000, 'x'));
  trickle.bytesPerSecond = 1;
  ScriptedResponse tooShort;
  tooShort.raw = "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc";
  tooShort.closeAfter = true;
  ScriptedResponse closes;
  closes.closeAfter = true;
  ScriptedServer server(siteHandler({{"/stall", stall},
                                     {"/status-only", statusOnly},
                                     {"/trickle", trickle},
                                     {"/short", tooShort},
                                     {"/closes", closes}}));
  const int refusedPort = testing::sockets::freeLoopbackPort();
  struct Case {
    std::string url;
    TransferFailure failure;
  } const cases[] = {
      {"http://127.0.0.1:" + std::to_string(refusedPort) + "/x", TransferFailure::refused},
      {server.baseUrl() + "/stall", TransferFailure::timedOut},
      {server.baseUrl() + "/status-only", TransferFailure::timedOut},
      {server.baseUrl() + "/trickle", TransferFailure::timedOut},
      {server.baseUrl() + "/short", TransferFailure::cutShort},
      {server.baseUrl() + "/closes", TransferFailure::noResponse},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    TransferFailure picture = TransferFailure::none;
    EXPECT_TRUE(fetchWithWinInet({.url = c.url, .failure = &picture}).empty());
    EXPECT_EQ(picture, c.failure) << "picture";
    TransferFailure page = TransferFailure::none;
    Text status;
    fetchWithWinHttp({.url = c.url, .statusText = &status, .failure = &page});
    EXPECT_EQ(page, c.failure) << "page";
  }
}

// Once the request went out, both requests wait for the response headers
// as long as the headers may take, however short the connection's own
// time-out: headers that come after the connect time-out but well within
// their own wait are taken.
TEST(WindowsDeadlines, TheHeaderWaitIsNotTheConnections) {
  platform::TransferLimits limits = kShortTransferLimits;
  limits.maxConnectTimeoutMs = 500;
  limits.maxStallTimeoutMs = 6000;
  limits.lowSpeedWindowMs = 6000;
  ScopedTransferLimits shortened(limits);
  ScriptedResponse late = ScriptedResponse::ok("late");
  late.delayBeforeMs = 1500;
  ScriptedServer server(siteHandler({{"/late", late}}));
  TransferFailure failure = TransferFailure::badResponse;
  EXPECT_EQ(fetchWithWinHttp({.url = server.baseUrl() + "/late", .failure = &failure}), "late");
  EXPECT_EQ(failure, TransferFailure::none) << "page";
  EXPECT_EQ(fetchWithWinInet({.url = server.baseUrl() + "/late", .failure = &failure}), bytesOf("late"));
  EXPECT_EQ(failure, TransferFailure::none) << "picture";
}

}  // namespace
}  // namespace varnelo
#endif
