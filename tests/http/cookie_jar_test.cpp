// The Linux transport's own cookie jar on its own: which Set-Cookie lines
// it takes, which cookies a request gets, and its bounds over many hosts,
// which local servers (one machine, two names) cannot show.
#include <gtest/gtest.h>

#ifndef _WIN32

#include <string>
#include <vector>

#include "platform/posix/http_transport_cookies.h"

namespace varnelo::platform {
namespace {

// Tests the transport's CookieJar on its own, outside Windows only. Each test feeds Set-Cookie
// text to take with the origin that sent it and a fixed clock, then reads the Cookie text that
// cookieTextFor builds for a target origin at that clock or a later one. The first test uses a
// fresh jar per case. Later tests share one jar across calls to check replacement, expiry and the
// size bounds. The last test checks cookieOriginOf, which turns an address into the host, path and
// secure flag the jar matches on.
constexpr std::time_t kNow = 1800000000;

// Defaults to path "/" over plain http, so cases spell out only what differs.
CookieOrigin origin(const std::string& host, const std::string& path = "/", bool secure = false) {
  return CookieOrigin{host, path, secure};
}

TEST(CookieJar, TakesOnlyWhatTheOriginMaySet) {
  struct Case {
    std::string setCookie;
    CookieOrigin from;
    CookieOrigin to;
    std::string sent;  // the Cookie text `to` gets afterwards
  };
  const std::vector<Case> cases = {
      {"a=1", origin("www.example.com"), origin("www.example.com"), "a=1"},
      {"a=1", origin("www.example.com"), origin("sub.www.example.com"), ""},  // host only
      {"a=1; Domain=example.com", origin("www.example.com"), origin("img.example.com"), "a=1"},
      {"a=1; Domain=.example.com", origin("www.example.com"), origin("example.com"), "a=1"},
      {"a=1; Domain=other.com", origin("www.example.com"), origin("other.com"), ""},
      {"a=1; Domain=com", origin("www.example.com"), origin("shop.com"), ""},
      {"a=1; Domain=ample.com", origin("www.example.com"), origin("ample.com"), ""},
      {"a=1; Domain=0.0.1", origin("127.0.0.1"), origin("127.0.0.1"), ""},
      {"a=1", origin("127.0.0.1"), origin("127.0.0.1"), "a=1"},
      {"a=1; Secure", origin("example.com"), origin("example.com", "/", true), ""},
      {"a=1; Secure", origin("example.com", "/", true), origin("example.com", "/", true), "a=1"},
      {"a=1; Secure", origin("example.com", "/", true), origin("example.com"), ""},
      {"a=1; Path=/dir", origin("example.com"), origin("example.com", "/dir/x"), "a=1"},
      {"a=1; Path=/dir", origin("example.com"), origin("example.com", "/directory"), ""},
      {"a=1", origin("example.com", "/dir/page"), origin("example.com", "/dir"), "a=1"},
      {"a=1", origin("example.com", "/dir/page"), origin("example.com", "/"), ""},
      {"a=1; Max-Age=60", origin("example.com"), origin("example.com"), "a=1"},
      {"a=1; Max-Age=0", origin("example.com"), origin("example.com"), ""},
      {"a=1; Expires=Thu, 01 Jan 2099 00:00:00 GMT", origin("example.com"), origin("example.com"), "a=1"},
      {"a=1; Expires=Thu, 01 Jan 2015 00:00:00 GMT", origin("example.com"), origin("example.com"), ""},
      {"novalue", origin("example.com"), origin("example.com"), ""},
      {"=1", origin("example.com"), origin("example.com"), ""},
      {" a = 1 ;path=/", origin("example.com"), origin("example.com"), "a=1"},
      {"a=1\x01x", origin("example.com"), origin("example.com"), ""},
      {"a=" + std::string(5000, 'v'), origin("example.com"), origin("example.com"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setCookie);
    // A new jar per case keeps an earlier case's cookie out of the result.
    CookieJar jar;
    jar.take(c.setCookie, c.from, kNow);
    EXPECT_EQ(jar.cookieTextFor(c.to, kNow), c.sent);
  }
}

TEST(CookieJar, ACookieReplacesOnlyItsOwnAndExpiresInTime) {
  CookieJar jar;
  const CookieOrigin site = origin("example.com", "/a/b");
  jar.take("k=1; Path=/", site, kNow);
  jar.take("k=2; Path=/a", site, kNow);
  jar.take("j=1; Path=/; Max-Age=10", site, kNow);
  // The longer path comes first (k=2 on /a), then equal paths in creation order (k=1 before j=1).
  EXPECT_EQ(jar.cookieTextFor(site, kNow), "k=2; k=1; j=1");
  jar.take("k=3; Path=/", site, kNow);
  EXPECT_EQ(jar.cookieTextFor(site, kNow), "k=2; k=3; j=1");  // k=3 keeps k=1's age
  // Eleven seconds on, j's Max-Age of 10 has run out.
  EXPECT_EQ(jar.cookieTextFor(site, kNow + 11), "k=2; k=3");
  // Same name and path as k=2, so Max-Age=0 deletes it, while k=3 on "/" is a separate cookie and
  // stays.
  jar.take("k=gone; Path=/a; Max-Age=0", site, kNow);
  EXPECT_EQ(jar.cookieTextFor(site, kNow), "k=3");
}

TEST(CookieJar, BoundedPerDomainAndInAllDroppingTheLeastUsed) {
  CookieJar jar;
  const CookieOrigin kept = origin("session.example");
  jar.take("session=1", kept, kNow);
  // Each of the 100 hosts sets 60 cookies, 6000 in all, far over both bounds.
  for (int host = 0; host < 100; ++host) {
    const CookieOrigin from = origin("h" + std::to_string(host) + ".example");
    for (int i = 0; i < 60; ++i) jar.take("c" + std::to_string(i) + "=1", from, kNow);
    // The session is used all along, so it is never the one that goes.
    EXPECT_EQ(jar.cookieTextFor(kept, kNow), "session=1");
  }
  EXPECT_EQ(jar.size(), CookieJar::kInAll);
  // The checks show the last host keeps c10 to c59, fifty cookies, with its first ten dropped.
  const std::string last = jar.cookieTextFor(origin("h99.example"), kNow);
  EXPECT_EQ(last.find("c9=1"), std::string::npos);
  EXPECT_NE(last.find("c10=1"), std::string::npos);
  EXPECT_NE(last.find("c59=1"), std::string::npos);
  // The first host's cookies are the least recently used, so the jar-wide bound removes all of
  // them.
  EXPECT_EQ(jar.cookieTextFor(origin("h0.example"), kNow), "");
}

TEST(CookieJar, TheOriginOfAnAddress) {
  struct Case {
    std::string url;
    bool parsed;
    CookieOrigin origin;
  };
  // The host is lowered and IPv6 brackets go. Query, fragment, port and credentials are dropped,
  // the path is kept as written, and an empty path becomes "/". https sets secure, and an
  // out-of-range port fails.
  const std::vector<Case> cases = {
      {"http://Img.Example.COM/a/B.jpg?x=1#top", true, origin("img.example.com", "/a/B.jpg")},
      {"HTTPS://img.example.com:8443", true, origin("img.example.com", "/", true)},
      {"http://127.0.0.1:80?q=/x", true, origin("127.0.0.1", "/")},
      {"http://example.com#/x", true, origin("example.com", "/")},
      {"http://[::1]:8080/p", true, origin("::1", "/p")},
      {"http://user:pw@Host.example/p q/%41", true, origin("host.example", "/p q/%41")},
      {"http://under_score.example/a", true, origin("under_score.example", "/a")},
      {"http:///no-host", true, origin("no-host", "/")},  // as libcurl reads it
      {"http://example.com:99999/", false, {}},
      {"http://example.com:/a", true, origin("example.com", "/a")},
      {"not an address", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    CookieOrigin got;
    ASSERT_EQ(cookieOriginOf(c.url, got), c.parsed);
    // A failed parse leaves nothing to compare, so `got` is not checked.
    if (!c.parsed) continue;
    EXPECT_EQ(got.host, c.origin.host);
    EXPECT_EQ(got.path, c.origin.path);
    EXPECT_EQ(got.secure, c.origin.secure);
  }
}

}  // namespace
}  // namespace varnelo::platform

#endif
