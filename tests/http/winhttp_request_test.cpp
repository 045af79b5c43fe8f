// The page request against real local servers: exactly what goes on the
// wire, what comes back through every output, and the failure messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "http/request_rules.h"
#include "http/winhttp_request.h"
#include "http/wininet_request.h"
#include "support/scripted_server.h"
#include "support/tinyproxy_process.h"
#include "text/code_page.h"

namespace varnelo {
namespace {

using testing::callerLines;
using testing::echo;
using testing::RecordedRequest;
using testing::Routes;
using testing::ScriptedResponse;
using testing::ScriptedServer;
using testing::siteHandler;
using testing::TinyproxyProcess;

// The block the page request adds when default headers are on. Other tests cut pieces out of it by
// position (everything from "Accept:" on, or an insert before "Cache-Control"), so the order of
// its lines matters to them.
const std::string kDefaultLines =
    "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)\r\n"
    "Accept: text/html, application/xhtml+xml, */*\r\n"
    "Accept-Encoding: gbk, GB2312\r\n"
    "Accept-Language: zh-cn\r\n"
    "Cache-Control: no-cache\r\n";

// `utf8` in code page 936.
Text gbk(const std::string& utf8) { return encodeFromUtf16(decodeToUtf16(utf8, kCodePageUtf8), kCodePageGbk); }


// One plain GET with every output given. The outputs show what each one receives. statusText is
// overwritten. location keeps "kept" because the response has no Location line. received ends as
// "" because no Set-Cookie line came back.
TEST(WinHttpRequest, DefaultRequestSendsExactlyTheDefaultBlockAndFillsEveryOutput) {
  ScriptedServer server(siteHandler(
      {{"/page?x=1",
        ScriptedResponse::status(200, "OK", "<html>hello</html>", {"Content-Type: text/html"})}}));
  Text statusText = "caller", responseHeaders, location = "kept", received;
  Bytes body;
  Text page = fetchWithWinHttp({.url = server.baseUrl() + "/page?x=1",
                                .receivedCookies = &received,
                                .responseHeaders = &responseHeaders,
                                .location = &location,
                                .statusText = &statusText,
                                .body = &body});
  EXPECT_EQ(page, "<html>hello</html>");
  EXPECT_EQ(statusText, "200 OK");
  // The raw response headers come back with their blank line. 18 is the length of
  // "<html>hello</html>": 6 + 5 + 7.
  EXPECT_EQ(responseHeaders,
            "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 18\r\n\r\n");
  EXPECT_EQ(location, "kept");
  EXPECT_EQ(received, "");
  EXPECT_EQ(body, bytesOf("<html>hello</html>"));
  // Exactly one request reached the server, so nothing was retried or redirected.
  ASSERT_EQ(server.requests().size(), 1u);
#ifdef _WIN32
  // WinHttp puts its own lines (Host, then Connection) after the added ones.
  EXPECT_EQ(server.requests()[0].raw, "GET /page?x=1 HTTP/1.1\r\n" + kDefaultLines + "Host: 127.0.0.1:" +
                                          std::to_string(server.port()) + "\r\nConnection: Keep-Alive\r\n\r\n");
#else
  // Off Windows, Host leads the header lines, the default block follows, then the blank line.
  EXPECT_EQ(server.requests()[0].raw, "GET /page?x=1 HTTP/1.1\r\nHost: 127.0.0.1:" +
                                          std::to_string(server.port()) + "\r\n" +
                                          kDefaultLines + "\r\n");
#endif
}

// Methods 0 to 6 name the verbs in order. 8 and -1 fall back to GET. The post text goes out
// whatever the verb, GET and HEAD included.
TEST(WinHttpRequest, MethodTableAndBodySentWhateverTheMethod) {
  struct Case {
    int method;
    std::string verb;
  };
  const std::vector<Case> cases = {{0, "GET"},     {1, "POST"},   {2, "HEAD"},
                                   {3, "PUT"},     {4, "OPTIONS"}, {5, "DELETE"},
                                   {6, "TRACE"},   {8, "GET"},    {-1, "GET"}};
  ScriptedServer server(echo);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    Text statusText;
    Text page = fetchWithWinHttp(
        {.url = server.baseUrl() + "/m", .method = c.method, .postText = "a=1",
         .statusText = &statusText});
    EXPECT_EQ(statusText, "200 OK");
    // The echo handler answers "VERB:body". A HEAD answer carries no body, so that page is empty.
    EXPECT_EQ(page, c.verb == "HEAD" ? "" : c.verb + ":a=1");
    RecordedRequest seen = server.requests().back();
    EXPECT_EQ(seen.method, c.verb);
    EXPECT_EQ(seen.body, "a=1");
    std::string expected = kDefaultLines;
    // Only POST gains the form Content-Type line. It sits just before Cache-Control within the
    // default block.
    if (c.method == 1)
      expected.insert(expected.find("Cache-Control"),
                      "Content-Type: application/x-www-form-urlencoded\r\n");
    EXPECT_EQ(callerLines(seen), expected);
  }
}

// Both post fields are set with method 1. The bytes go out and the text does not.
TEST(WinHttpRequest, PostBytesTakePrecedenceOverPostText) {
  ScriptedServer server(echo);
  const Bytes binary = {'x', 0, 'y', 0xFF};
  fetchWithWinHttp({.url = server.baseUrl() + "/", .method = 1, .postText = "ignored",
                    .postBytes = binary});
  // The expected string is built with an explicit length of 4. Without it, the zero byte would end
  // the literal at "x".
  EXPECT_EQ(server.requests().back().body, std::string("x\0y\xFF", 4));
}

TEST(WinHttpRequest, CallerHeadersAgainstDefaultsNormalisingAndKeepAlive) {
  struct Case {
    std::string name;
    WinHttpOptions options;
    std::string expectedLines;
  };
  // The cases show several rules. A caller key anywhere in the caller's text, in any case,
  // replaces that default. Normalising fixes the case of names. "Connection: keep-alive" is
  // dropped only when more lines follow it.
  const std::vector<Case> cases = {
      {"caller's agent in any case suppresses the default; names are normalised",
       {.headers = "user-agent: Mine\r\nx-requested-with: XMLHttpRequest"},
       "User-Agent: Mine\r\nX-Requested-With: XMLHttpRequest\r\n" +
           kDefaultLines.substr(kDefaultLines.find("Accept:"))},
      {"a key inside another value suppresses the default too",
       {.headers = "X-Note: accept-language: none"},
       "X-Note: accept-language: none\r\n" + std::string(
           "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)\r\n"
           "Accept: text/html, application/xhtml+xml, */*\r\n"
           "Accept-Encoding: gbk, GB2312\r\n"
           "Cache-Control: no-cache\r\n")},
      {"no defaults, no normalising: lines go as given",
       {.headers = "x-one: 1\r\nX-Two: 2", .addDefaultHeaders = false, .normaliseHeaders = false},
       "x-one: 1\r\nX-Two: 2\r\n"},
      {"keep-alive followed by other lines is removed",
       {.headers = "Connection: keep-alive\r\nX-A: 1", .addDefaultHeaders = false},
       "X-A: 1\r\n"},
      {"keep-alive ending the block stays",
       {.headers = "X-A: 1\r\nConnection: keep-alive", .addDefaultHeaders = false},
       "X-A: 1\r\nConnection: keep-alive\r\n"},
      {"another Connection value stays",
       {.headers = "Connection: close\r\nX-A: 1", .addDefaultHeaders = false},
       "Connection: close\r\nX-A: 1\r\n"},
      {"an empty value is sent as it stands",
       {.headers = "X-Empty: \r\nX-A: 1", .addDefaultHeaders = false},
       "X-Empty: \r\nX-A: 1\r\n"},
  };
  ScriptedServer server(echo);
  // Each Case is taken by value so that url and statusText can be set on a copy of the const
  // table.
  for (Case c : cases) {
    SCOPED_TRACE(c.name);
    Text statusText;
    c.options.url = server.baseUrl() + "/h";
    c.options.statusText = &statusText;
    fetchWithWinHttp(c.options);
    EXPECT_EQ(statusText, "200 OK");
    EXPECT_EQ(callerLines(server.requests().back()), c.expectedLines);
  }
}

TEST(WinHttpRequest, CookiesSentAsTheCallerGivesThem) {
  struct Case {
    std::string headers;
    Text cookies;
    std::string cookieLine;  // empty: no Cookie line at all
  };
  const std::vector<Case> cases = {
      {"", "a=1; b=2", "Cookie: a=1; b=2\r\n"},
      {"", "Cookie: a=1", "Cookie: a=1\r\n"},
      {"Cookie: mine=1", "a=1", "Cookie: mine=1\r\n"},
      {"", "", ""},
  };
  ScriptedServer server(echo);
  for (Case c : cases) {
    SCOPED_TRACE(c.cookies);
    fetchWithWinHttp({.url = server.baseUrl() + "/c", .cookies = &c.cookies, .headers = c.headers});
    std::string block = server.requests().back().headerBlock;
    size_t at = block.find("Cookie: ");
    // The cut takes the line with its CRLF, hence the + 2.
    std::string line = at == std::string::npos ? "" : block.substr(at, block.find("\r\n", at) + 2 - at);
    EXPECT_EQ(line, c.cookieLine);
    // A search from just past the first "Cookie: " checks that there is no second Cookie line.
    EXPECT_EQ(block.find("Cookie: ", at == std::string::npos ? 0 : at + 1), std::string::npos);
  }
}

TEST(WinHttpRequest, SetCookieLinesAreCollectedAndMerged) {
  // Five Set-Cookie lines come back, but only "Set-Cookie: " with that exact case and its space is
  // collected. So "lower=1" and "nospace=1" never appear in the expectations below.
  ScriptedServer server(siteHandler(
      {{"/", ScriptedResponse::status(200, "OK", "x",
                                      {"Set-Cookie: sid=abc; path=/", "Set-Cookie: k=v",
                                       "set-cookie: lower=1", "Set-Cookie:nospace=1",
                                       "Set-Cookie: old=deleted; path=/"})}}));
  // Without cookies to send: appended to the caller's text, nothing merged.
  Text received = "prior=1";
  Text none;
  fetchWithWinHttp({.url = server.baseUrl() + "/", .cookies = &none, .receivedCookies = &received});
  // The collected cookies are appended to the caller's text with no separator between, giving
  // "prior=1sid=abc". Attributes after the first ";" are dropped.
  EXPECT_EQ(received, "prior=1sid=abc; k=v; old=deleted");
  // Empty caller cookies stay empty: without cookies to merge into, the cookies field is not
  // written.
  EXPECT_EQ(none, "");
  // With cookies: the merge replaces, keeps and deletes, in both outputs.
  Text cookies = "k=old; keep=1; old=1";
  Text merged;
  fetchWithWinHttp({.url = server.baseUrl() + "/", .cookies = &cookies, .receivedCookies = &merged});
  // Worked merge of "k=old; keep=1; old=1" with the received "sid=abc; k=v; old=deleted". The
  // received cookies come first. k takes v, keep stays, and old is removed because its new value
  // is "deleted".
  EXPECT_EQ(merged, "sid=abc; k=v; keep=1");
  EXPECT_EQ(cookies, "sid=abc; k=v; keep=1");
  // Merging switched off leaves the caller's cookies alone.
  Text untouched = "k=old";
  Text plain;
  fetchWithWinHttp({.url = server.baseUrl() + "/", .cookies = &untouched,
                    .receivedCookies = &plain, .mergeReceivedCookies = false});
  // Without merging, the raw collected list, old=deleted included, is all that is written.
  EXPECT_EQ(plain, "sid=abc; k=v; old=deleted");
  EXPECT_EQ(untouched, "k=old");
}

// A 302 to /to is followed. The page, status and headers then belong to the final response.
TEST(WinHttpRequest, RedirectsFollowedUnlessSwitchedOff) {
  ScriptedServer server(siteHandler(
      {{"/from", ScriptedResponse::status(302, "Found", "moved",
                                          {"Location: /to", "Set-Cookie: hop=1"})},
       {"/to", ScriptedResponse::ok("arrived")}}));
  Text statusText, location, headers;
  Text page = fetchWithWinHttp({.url = server.baseUrl() + "/from", .responseHeaders = &headers,
                                .location = &location, .statusText = &statusText});
  EXPECT_EQ(page, "arrived");
  EXPECT_EQ(statusText, "200 OK");
  EXPECT_EQ(location, "");  // the final response has no Location line
  EXPECT_EQ(headers.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
  // The cookie of the redirect is not sent on by the service.
  EXPECT_EQ(server.requests().back().headerBlock.find("Cookie"), std::string::npos);

  // location starts as "before" so that the following check shows it was overwritten.
  Text stopLocation = "before";
  // With noRedirect the 302 itself is the answer. The Location value is given exactly as the
  // server sent it, relative path and all.
  page = fetchWithWinHttp({.url = server.baseUrl() + "/from", .noRedirect = true,
                           .location = &stopLocation, .statusText = &statusText});
  EXPECT_EQ(page, "moved");
  EXPECT_EQ(statusText, "302 Found");
  EXPECT_EQ(stopLocation, "/to");
}

// A 300 (a choice of addresses) is a final answer, its Location or not:
// only 301, 302, 303, 307 and 308 are followed, on every platform.
TEST(WinHttpRequest, AMultipleChoicesAnswerIsNeverFollowed) {
  ScriptedServer server(siteHandler(
      {{"/choose", ScriptedResponse::status(300, "Multiple Choices", "choices", {"Location: /to"})},
       {"/to", ScriptedResponse::ok("arrived")}}));
  Text statusText;
  // One request only: the Location of the 300 was not asked.
  EXPECT_EQ(fetchWithWinHttp({.url = server.baseUrl() + "/choose", .statusText = &statusText}), "choices");
  EXPECT_EQ(statusText, "300 Multiple Choices");
  EXPECT_EQ(server.requests().size(), 1u);
  // The picture request: the answer is no picture, and /to is not asked.
  EXPECT_EQ(fetchWithWinInet({.url = server.baseUrl() + "/choose"}), bytesOf("choices"));
  EXPECT_EQ(server.requests().size(), 2u);
}

// The one Cookie line of a request, its items sorted; "" without one and
// "twice" with more than one.
std::string cookieItems(const RecordedRequest& request) {
  // Sorting the items lets the checks ignore the order in which the service joins cookies. For
  // example, "b=2; a=1" becomes "a=1 b=2".
  const std::string& block = request.headerBlock;
  size_t at = block.find("Cookie: ");
  if (at == std::string::npos) return "";
  if (block.find("Cookie: ", at + 1) != std::string::npos) return "twice";
  // 8 is the length of "Cookie: ". The value runs up to that line's CRLF.
  const std::string value = block.substr(at + 8, block.find("\r\n", at) - at - 8);
  std::vector<std::string> items;
  // The "<=" makes an empty value still yield one empty item. Moving start past the last item's
  // end stops the loop.
  for (size_t start = 0; start <= value.size();) {
    size_t end = value.find("; ", start);
    if (end == std::string::npos) end = value.size();
    items.push_back(value.substr(start, end - start));
    start = end + 2;
  }
  std::sort(items.begin(), items.end());
  std::string joined;
  for (const std::string& item : items) joined += (joined.empty() ? "" : " ") + item;
  return joined;
}

// Two hops each set a cookie. Every later hop carries the caller's cookie plus those set so far.
TEST(WinHttpRequest, CookiesSetDuringRedirectsReachTheLaterHopsOfThatRequestOnly) {
#ifdef _WIN32
  GTEST_SKIP() << "Wine's WinHttp sends the cookie a later hop replaced, twice under its old value (a Wine fault)";
#endif
  ScriptedServer server(siteHandler(
      {{"/login", ScriptedResponse::status(302, "Found", "", {"Location: /step", "Set-Cookie: sid=abc; path=/"})},
       {"/step", ScriptedResponse::status(302, "Found", "", {"Location: /home", "Set-Cookie: step=2"})},
       {"/home", ScriptedResponse::ok("home")}}));
  Text cookies = "a=1", received;
  EXPECT_EQ(fetchWithWinHttp({.url = server.baseUrl() + "/login", .cookies = &cookies,
                              .receivedCookies = &received, .mergeReceivedCookies = false}),
            "home");
  std::vector<RecordedRequest> seen = server.requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(cookieItems(seen[0]), "a=1");
  EXPECT_EQ(cookieItems(seen[1]), "a=1 sid=abc");
  EXPECT_EQ(cookieItems(seen[2]), "a=1 sid=abc step=2");
  // merging is off, and the last response set no cookie, so received stays "".
  EXPECT_EQ(received, "");  // the final response set none
  // Nothing is kept from one request to the next.
  fetchWithWinHttp({.url = server.baseUrl() + "/home", .cookies = &cookies});
  EXPECT_EQ(cookieItems(server.requests().back()), "a=1");
  // Without caller cookies the service's own stay off on every hop.
  fetchWithWinHttp({.url = server.baseUrl() + "/login"});
  seen = server.requests();
  EXPECT_EQ(cookieItems(seen.back()), "");
  // The last two requests are the /step and /home hops of that call. Neither carries a Cookie
  // line.
  EXPECT_EQ(cookieItems(seen[seen.size() - 2]), "");
}

// An empty Location, or one of blank characters, ends the chain at the redirect. Each path
// therefore costs a single request, three in all.
TEST(WinHttpRequest, ABlankLocationMakesTheRedirectTheFinalResponse) {
#ifdef _WIN32
  GTEST_SKIP() << "Wine's WinHttp follows a redirect with a blank Location (a Wine fault)";
#endif
  ScriptedServer server(siteHandler(
      {{"/empty", ScriptedResponse::status(302, "Found", "stay here", {"Location:"})},
       {"/space", ScriptedResponse::status(301, "Moved", "stay here", {"Location: "})},
       {"/blank", ScriptedResponse::status(303, "See Other", "stay here", {"Location: \t "})}}));
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/empty", "302 Found"}, {"/space", "301 Moved"}, {"/blank", "303 See Other"}};
  for (const auto& [path, status] : cases) {
    SCOPED_TRACE(path);
    Text statusText, headers;
    EXPECT_EQ(fetchWithWinHttp({.url = server.baseUrl() + path, .responseHeaders = &headers,
                                .statusText = &statusText}),
              "stay here");
    EXPECT_EQ(statusText, status);
    EXPECT_EQ(headers.rfind("HTTP/1.1 " + status + "\r\n", 0), 0u);
  }
  EXPECT_EQ(server.requests().size(), 3u);
}

TEST(WinHttpRequest, ARedirectedPostGoesOnAsTheRedirectStatusSays) {
#ifdef _WIN32
  GTEST_SKIP() << "Wine's WinHttp fails a POST redirected by 301 instead of following it";
#endif
  // The handler turns a path like "/307" into status 307 with "Location: /to/307". Paths beginning
  // "/to" are echoed, so the final page shows the method and body that arrived.
  ScriptedServer server([](const RecordedRequest& request) {
    if (request.target.rfind("/to", 0) == 0) return echo(request);
    return ScriptedResponse::status(std::stoi(request.target.substr(1)), "Redirect", "",
                                    {"Location: /to" + request.target});
  });
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/301", "GET:"}, {"/302", "GET:"}, {"/303", "GET:"}, {"/307", "POST:a=1"}, {"/308", "POST:a=1"}};
  for (const auto& [path, page] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(fetchWithWinHttp({.url = server.baseUrl() + path, .method = 1, .postText = "a=1"}), page);
    EXPECT_EQ(server.requests().back().target, "/to" + path);
  }
}

// Everything from "#" on is cut, even a "?" inside the fragment. A bare fragment leaves the target
// "/".
TEST(WinHttpRequest, FragmentsStayOffTheWire) {
  ScriptedServer server(echo);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/page#top", "/page"}, {"/page?x=1#top", "/page?x=1"}, {"/page#a?b=1", "/page"},
      {"#top", "/"}, {"/#", "/"}};
  for (const auto& [tail, target] : cases) {
    SCOPED_TRACE(tail);
    EXPECT_EQ(fetchWithWinHttp({.url = server.baseUrl() + tail}), "GET:");
    const std::string raw = server.requests().back().raw;
    // The request line is the raw text up to its first CRLF.
    EXPECT_EQ(raw.substr(0, raw.find("\r\n")), "GET " + target + " HTTP/1.1");
  }
}

TEST(WinHttpRequest, RedirectsEndAfterTenAndNeverLeaveHttpAndHttps) {
  // "/n" redirects to "/n+1", so a chain from "/0" never ends on its own. Paths not starting with
  // a digit get 404, except "/ftp", which points at another scheme.
  ScriptedServer server([](const RecordedRequest& request) {
    if (request.target == "/ftp")
      return ScriptedResponse::status(302, "Found", "", {"Location: ftp://127.0.0.1/x"});
    if (request.target.size() < 2 || !std::isdigit(static_cast<unsigned char>(request.target[1])))
      return ScriptedResponse::status(404, "Not Found", "");
    int n = std::stoi(request.target.substr(1));
    return ScriptedResponse::status(302, "Found", "", {"Location: /" + std::to_string(n + 1)});
  });
  Text statusText;
  // "/0" to "/10" make eleven requests. The eleventh redirect is refused, the page is "" and the
  // status is the 712 message.
  EXPECT_EQ(fetchWithWinHttp({.url = server.baseUrl() + "/0", .statusText = &statusText}), "");
  EXPECT_EQ(statusText, gbk("712 服务器未响应!"));
  EXPECT_EQ(server.requests().size(), 11u);  // the first request and ten redirects
#ifdef _WIN32
  // Wine's WinHttp takes "ftp://host/x" for a path on the same server (a
  // Wine fault); Windows refuses the redirect.
  return;
#endif
  // A redirect to a non-http scheme fails the same way.
  EXPECT_EQ(fetchWithWinHttp({.url = server.baseUrl() + "/ftp", .statusText = &statusText}), "");
  EXPECT_EQ(statusText, gbk("712 服务器未响应!"));
}

TEST(WinHttpRequest, NotFoundStillReturnsItsBody) {
  // An empty route table answers 404 with body "Not Found". The body still comes back as the page.
  ScriptedServer server(siteHandler({}));
  Text statusText;
  EXPECT_EQ(fetchWithWinHttp({.url = server.baseUrl() + "/missing", .statusText = &statusText}),
            "Not Found");
  EXPECT_EQ(statusText, "404 Not Found");
}

TEST(WinHttpRequest, ServerCredentialsAreSentAsBasic) {
  ScriptedServer server(echo);
  // With both halves of the credentials given, an Authorization line of the Basic scheme goes out.
  fetchWithWinHttp({.url = server.baseUrl() + "/", .userName = "alice", .password = "secret"});
  EXPECT_NE(server.requests().back().headerBlock.find("Authorization: Basic YWxpY2U6c2VjcmV0\r\n"),
            std::string::npos);
  // A pair with an empty half is skipped without a message.
  Text statusText;
  fetchWithWinHttp({.url = server.baseUrl() + "/", .userName = "alice", .statusText = &statusText});
  EXPECT_EQ(statusText, "200 OK");
  EXPECT_EQ(server.requests().back().headerBlock.find("Authorization"), std::string::npos);
}

TEST(WinHttpRequest, HttpsWithASelfSignedCertificate) {
  // The second argument makes the server speak https. The request succeeds with no extra option,
  // so certificate errors do not stop it.
  ScriptedServer server(siteHandler({{"/secure", ScriptedResponse::ok("secret page")}}), true);
  Text statusText;
  EXPECT_EQ(fetchWithWinHttp({.url = server.baseUrl() + "/secure", .statusText = &statusText}),
            "secret page");
  EXPECT_EQ(statusText, "200 OK");
}

// A query placed straight after host and port is dropped: the target is just "/".
TEST(WinHttpRequest, AQueryRightAfterTheHostIsDropped) {
  ScriptedServer server(echo);
  fetchWithWinHttp({.url = server.baseUrl() + "?q=1"});
  EXPECT_EQ(server.requests().back().target, "/");
}

TEST(WinHttpRequest, ProxiesForHttpAndHttpsWithCredentials) {
  if (!TinyproxyProcess::installed()) GTEST_SKIP() << "tinyproxy is not installed (the Windows build starts none)";
  TinyproxyProcess proxy;
  ASSERT_TRUE(proxy.running());
  // The servers by the name the proxy resolves, not the proxy's 127.0.0.1:
  // Wine's WinHttp takes a server of the proxy's own name for the proxy
  // itself, asks it in origin form and opens no CONNECT tunnel to it.
  const auto byName = [](const ScriptedServer& server) {
    const std::string base = server.baseUrl();
    const std::size_t host = base.find("127.0.0.1");
    return base.substr(0, host) + "localhost" + base.substr(host + 9);
  };
  ScriptedServer plain(echo);
  // Wine's WinHttp asks in the tunnel in absolute form too, which a server
  // must take as well.
  ScriptedServer secure([](const RecordedRequest& request) {
    // originFormOf lets this handler accept "/s" whether it was asked in origin or absolute form.
    return testing::originFormOf(request.target) == "/s" ? ScriptedResponse::ok("tunnelled")
                                                         : ScriptedResponse::status(404, "Not Found", "");
  }, true);
  Text statusText;

  EXPECT_EQ(fetchWithWinHttp({.url = byName(plain) + "/p", .proxy = proxy.address(),
                              .statusText = &statusText}),
            "GET:");
  // The proxy writes its own name into the forwarded headers. Finding it proves the request went
  // through it.
  EXPECT_NE(plain.requests().back().headerBlock.find("tinyproxy"), std::string::npos);

  EXPECT_EQ(fetchWithWinHttp({.url = byName(secure) + "/s", .proxy = proxy.address(),
                              .statusText = &statusText}),
            "tunnelled");
  // The same address through a proxy that is not there fails: the proxy
  // was really used.
  EXPECT_EQ(fetchWithWinHttp({.url = byName(secure) + "/s", .proxy = "127.0.0.1:1",
                              .statusText = &statusText}),
            "");
  EXPECT_EQ(statusText, gbk("711 发送请求失败!"));

  TinyproxyProcess guarded("alice", "secret");
  ASSERT_TRUE(guarded.running());
  fetchWithWinHttp({.url = byName(plain) + "/p", .proxy = guarded.address(),
                    .statusText = &statusText});
  // A proxy that wants credentials answers 407 to a request that gives none. The same request with
  // proxyUser and proxyPassword passes.
  EXPECT_EQ(statusText.substr(0, 3), "407");
  EXPECT_EQ(fetchWithWinHttp({.url = byName(plain) + "/p", .proxy = guarded.address(),
                              .proxyUser = "alice", .proxyPassword = "secret",
                              .statusText = &statusText}),
            "GET:");
  EXPECT_EQ(statusText, "200 OK");
}

// The proxy serves every scheme: an http page that moved to https is asked
// for through it too (a tunnel to the new address), never around it.
TEST(WinHttpRequest, ARedirectToHttpsStaysWithTheProxy) {
  // The fake proxy answers any GET with a redirect to https on the same unused port. It refuses a
  // CONNECT with 502 and closes.
  ScriptedServer proxy([](const RecordedRequest& request) {
    if (request.method == "CONNECT") {
      ScriptedResponse refused = ScriptedResponse::status(502, "Bad Gateway", "");
      refused.closeAfter = true;
      return refused;
    }
    return ScriptedResponse::status(302, "Found", "", {"Location: https://localhost:1/moved"});
  });
  fetchWithWinHttp({.url = "http://localhost:1/page", .proxy = "127.0.0.1:" + std::to_string(proxy.port())});
  std::vector<std::string> asked;
  for (const RecordedRequest& request : proxy.requests()) asked.push_back(request.method + " " + request.target);
  // What the proxy saw shows the redirect was pursued through it. First an absolute-form GET, then
  // a CONNECT to the new host. Port 1 itself is never dialled directly.
  EXPECT_EQ(asked, (std::vector<std::string>{"GET http://localhost:1/page", "CONNECT localhost:1"}));
}

TEST(WinHttpRequest, FailuresWriteTheirStepsMessage) {
  ScriptedServer stalling([](const RecordedRequest&) {
    ScriptedResponse response = ScriptedResponse::ok("late");
    // 20 s of silence against the 1 s time-out of its case.
    response.delayBeforeMs = 20000;
    return response;
  });
  ScriptedServer hangingUp([](const RecordedRequest&) {
    ScriptedResponse response;
    response.closeAfter = true;
    return response;
  });
  // A lone LF inside the cookies would start a header line of its own.
  Text brokenCookies = "a=1\nX-Injected: 1";
  struct Case {
    std::string name;
    WinHttpOptions options;
    std::string utf8Message;
  };
  // Each case fails before any answer is accepted. The page is "" and the status is that step's
  // message, in code page 936.
  const std::vector<Case> cases = {
      {"empty address", {.url = ""}, "701 解析URL地址失败!"},
      {"no scheme", {.url = "127.0.0.1/page"}, "701 解析URL地址失败!"},
      {"another scheme", {.url = "ftp://127.0.0.1/page"}, "701 解析URL地址失败!"},
      {"longer than any request sends",
       {.url = hangingUp.baseUrl() + "/" + std::string(kLongestAddress, 'x')},
       "701 解析URL地址失败!"},
      {"nothing listens", {.url = "http://127.0.0.1:1/"}, "711 发送请求失败!"},
      {"no answer within the time-out",
       {.url = stalling.baseUrl() + "/", .timeoutSeconds = 1},
       "712 服务器未响应!"},
      {"closed without an answer", {.url = hangingUp.baseUrl() + "/"}, "712 服务器未响应!"},
      {"a line that is no header line",
       {.url = hangingUp.baseUrl() + "/", .headers = "no colon here", .normaliseHeaders = false},
       "710 设置协议头失败!"},
      {"a control byte in a header value",
       {.url = hangingUp.baseUrl() + "/", .headers = "X-Note: a\x01" "b"},
       "710 设置协议头失败!"},
      {"a lone line feed in the cookies",
       {.url = hangingUp.baseUrl() + "/", .cookies = &brokenCookies},
       "710 设置协议头失败!"},
  };
  // By value again, so each copy can point at this iteration's locals.
  for (Case c : cases) {
    SCOPED_TRACE(c.name);
    Text statusText = "unchanged", headers = "unchanged";
    Bytes body = {1};
    c.options.statusText = &statusText;
    c.options.responseHeaders = &headers;
    c.options.body = &body;
    EXPECT_EQ(fetchWithWinHttp(c.options), "");
    EXPECT_EQ(statusText, gbk(c.utf8Message));
    // On failure the headers and body outputs keep what the caller put there.
    EXPECT_EQ(headers, "unchanged");
    EXPECT_EQ(body, Bytes{1});
  }
}

TEST(WinHttpRequest, MessagesThatNoLocalServerCanProvokeAreSpelledExactly) {
  const std::vector<std::pair<Text, std::string>> cases = {
      {kMessage700, "700 当前系统不支持WinHttp服务!"},
      {kMessage702, "702 创建WinHttp会话失败!"},
      {kMessage703, "703 创建WinHttp连接失败!"},
      {kMessage704, "704 创建WinHttp请求失败!"},
      {kMessage705, "705 设置超时时间失败!"},
      {kMessage707, "707 设置代理凭证失败!"},
      {kMessageCertificate, "忽略错误/证书错误  失败！"},
      {kMessage708, "708 禁止自动设置Cookies失败!"},
      {kMessage709, "709 重定向设置失败!"},
      {kMessage713, "713 读取数据失败!"},
  };
  // Messages for steps that no local server can make fail are checked only for their exact bytes
  // after conversion to code page 936.
  for (const auto& [message, utf8] : cases) EXPECT_EQ(message, gbk(utf8)) << utf8;
}

// The status output keeps the 713 message, so that the caller can tell the
// part from a whole body.
TEST(WinHttpRequest, ABodyThatBreaksOffKeepsWhatArrivedAndSaysSo) {
  ScriptedResponse cut = ScriptedResponse::ok(std::string(100, 'x'));
  // The headers stay whole. Cutting 60 bytes off the end leaves 40 of the 100 body bytes, and then
  // the connection is reset.
  cut.raw.resize(cut.raw.size() - 60);  // 40 of the 100 bytes
  cut.resetAfter = true;
  ScriptedServer server(siteHandler({{"/", cut}}));
  Text statusText;
  Bytes body;
  EXPECT_EQ(fetchWithWinHttp({.url = server.baseUrl() + "/", .statusText = &statusText, .body = &body}),
            std::string(40, 'x'));
  // The page still holds the 40 bytes that arrived, but the status is the 713 read message, not
  // "200 OK".
  EXPECT_EQ(statusText, kMessage713);
  EXPECT_EQ(body.size(), 40u);
}

TEST(WinHttpRequest, ABodyOverTheLimitIsNotHeld) {
  ScriptedResponse huge;
  // The announced 300000000 bytes exceed the body limit, while only 1000 are actually sent.
  huge.raw = "HTTP/1.1 200 OK\r\nContent-Length: 300000000\r\n\r\n" + std::string(1000, 'x');
  huge.closeAfter = true;
  ScriptedServer server(siteHandler({{"/", huge}}));
  Text statusText;
  Bytes body = {1};
  EXPECT_EQ(fetchWithWinHttp({.url = server.baseUrl() + "/", .statusText = &statusText, .body = &body}),
            "");
  EXPECT_EQ(statusText, kMessage713);
  // Unlike the failures above, this one empties the body output, the caller's byte included.
  EXPECT_TRUE(body.empty());
}

}  // namespace
}  // namespace varnelo
