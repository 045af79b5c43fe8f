// The job's cookie jar: a cookies.txt file read as browsers' add-ons, curl
// and wget write it, the Cookie lines it gives, the answers that update it,
// and the public suffixes no cookie may be set for.
#include "http/job_cookies.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/cookie_jar.h"
#include "platform/public_suffix.h"

namespace varnelo {
namespace {

// A fixed clock for every test: the file's expiry 1700000000 is before it and 1900000000 after it,
// so only "old" counts as expired.
constexpr std::time_t kNow = 1800000000;

TEST(JobCookieJar, ReadsACookieFileAndSendsEachCookieOnlyWhereItBelongs) {
  JobCookieJar jar;
  CookieFileReport report;
  jar.loadText("\xEF\xBB\xBF# Netscape HTTP Cookie File\r\n"
               "# a comment\r\n"
               "\r\n"
               "bbs.example.cn\tFALSE\t/\tFALSE\t0\tsession\tabc\r\n"
               ".example.cn\tTRUE\t/\tFALSE\t1900000000\twide\tw\r\n"
               "bbs.example.cn\tFALSE\t/\tTRUE\t0\tsecret\ts\r\n"
               "bbs.example.cn\tFALSE\t/\tFALSE\t1700000000\told\to\r\n"
               "other.example\tTRUE\t/\tFALSE\t0\tforeign\tf\r\n"
               "bbs.example.cn\tFALSE\t/forum/deep\tFALSE\t0\tdeep\td\r\n"
               "#HttpOnly_bbs.example.cn\tFALSE\t/forum\tFALSE\t0\tho\th\n"
               "bbs.example.cn\tFALSE\t/\tFALSE\t0\tempty\t\n"
               "bbs.example.cn\tmaybe\t/\tFALSE\t0\tbad\tb\r\n"
               "just words\r\n"
               "com.cn\tTRUE\t/\tFALSE\t0\tbomb\tx\r\n",
               kNow, &report);
  // Of the eleven cookie lines, eight load: "old" has expired, and "bad" (flag "maybe") and "just
  // words" are skipped. A "#HttpOnly_" prefix still loads, and lines ending in \n alone read like
  // \r\n ones.
  EXPECT_EQ(report.loaded, 8u);
  EXPECT_EQ(report.expired, 1u);
  EXPECT_EQ(report.skippedLines, 2u);
  EXPECT_EQ(report.firstSkippedLine, 12u);

  // Cookies come longest path first, then in file order. Host matching ignores case and port. A
  // path matches only up to a "/" boundary, so "/forumx" misses "/forum". A FALSE domain flag
  // keeps a cookie off subdomains. Secure cookies go only over https, ftp gets nothing, and "bomb"
  // on the public suffix com.cn reaches com.cn itself but not shop.com.cn.
  const struct {
    Text url, cookies;
  } cases[] = {
      {"http://bbs.example.cn/forum/t1.html", "ho=h; session=abc; wide=w; empty="},
      {"http://bbs.example.cn/forum/deep/x", "deep=d; ho=h; session=abc; wide=w; empty="},
      {"http://bbs.example.cn/forumx", "session=abc; wide=w; empty="},
      {"https://BBS.example.cn:8443/", "session=abc; wide=w; secret=s; empty="},
      {"http://img.example.cn/a.jpg", "wide=w"},
      {"http://example.cn/", "wide=w"},
      {"http://sub.bbs.example.cn/", "wide=w"},
      {"http://other.example/", "foreign=f"},
      {"http://shop.com.cn/", ""},
      {"http://com.cn/", "bomb=x"},
      {"ftp://bbs.example.cn/", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(jar.cookieTextFor(c.url), c.cookies);
  }
}

TEST(JobCookieJar, AnswersUpdateTheJarForLaterRequests) {
  JobCookieJar jar;
  CookieFileReport report;
  jar.loadText("bbs.example.cn\tFALSE\t/\tFALSE\t0\tsession\told\n", kNow, &report);
  // Set-Cookie names match in any case. Domain=com.cn is refused because it is a public suffix,
  // while Domain=example.cn is taken from bbs.example.cn.
  jar.takeAnswer("http://bbs.example.cn/login",
                 "HTTP/1.1 200 OK\r\nSet-Cookie: session=new; Path=/\r\nset-cookie: seen=1\r\n"
                 "Set-Cookie: bomb=1; Domain=com.cn\r\nSet-Cookie: wide=1; Domain=example.cn\r\n\r\n");
  // The renewed session keeps its place ahead of the newer cookies.
  EXPECT_EQ(jar.cookieTextFor("http://bbs.example.cn/t"), "session=new; seen=1; wide=1");
  EXPECT_EQ(jar.cookieTextFor("http://shop.com.cn/"), "");
  // Max-Age=0 removes the cookie of that name.
  jar.takeAnswer("http://bbs.example.cn/logout", "HTTP/1.1 200 OK\r\nSet-Cookie: session=; Max-Age=0\r\n\r\n");
  EXPECT_EQ(jar.cookieTextFor("http://bbs.example.cn/t"), "seen=1; wide=1");
}

// The list's wildcard (*.kawasaki.jp) and exception (!city.kawasaki.jp) rules both apply. A host
// with no listed suffix falls back to its last label.
TEST(PublicSuffix, TheListDecides) {
  const struct {
    std::string host, suffix;
  } cases[] = {
      {"www.example.com", "com"},
      {"bbs.example.com.cn", "com.cn"},
      {"user.github.io", "github.io"},
      {"a.b.kawasaki.jp", "b.kawasaki.jp"},   // *.kawasaki.jp
      {"city.kawasaki.jp", "kawasaki.jp"},    // !city.kawasaki.jp
      {"shop.xn--55qx5d.cn", "xn--55qx5d.cn"},  // 公司.cn in its ASCII form
      {"localhost", "localhost"},
      {"example.unknowntld", "unknowntld"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(platform::publicSuffixOf(c.host), c.suffix);
  }
  EXPECT_TRUE(platform::isPublicSuffix("com.cn"));
  EXPECT_TRUE(platform::isPublicSuffix("github.io"));
  EXPECT_FALSE(platform::isPublicSuffix("example.com.cn"));
  // An IP address is never a public suffix.
  EXPECT_FALSE(platform::isPublicSuffix("127.0.0.1"));
}

TEST(CookieJarRules, APublicSuffixGetsNoCookieButItsOwnHostOnly) {
  const platform::CookieOrigin shop{"shop.com.cn", "/", false};
  const platform::CookieOrigin other{"other.com.cn", "/", false};
  platform::CookieJar jar;
  // The leading dot does not get round the rule: .com.cn is still refused.
  jar.take("bomb=1; Domain=.com.cn", shop, kNow);
  jar.take("fine=1; Domain=shop.com.cn", shop, kNow);
  EXPECT_EQ(jar.cookieTextFor(other, kNow), "");
  EXPECT_EQ(jar.cookieTextFor(shop, kNow), "fine=1");
  // A host that is itself a public suffix keeps a cookie for itself alone.
  const platform::CookieOrigin pages{"github.io", "/", false};
  // The cookie is kept as host-only, which is why user.github.io below gets nothing.
  jar.take("own=1; Domain=github.io", pages, kNow);
  EXPECT_EQ(jar.cookieTextFor(pages, kNow), "own=1");
  EXPECT_EQ(jar.cookieTextFor({"user.github.io", "/", false}, kNow), "");
}

// An answer over http leaves a Secure cookie that an https answer set as
// it is: it neither replaces nor removes it.
TEST(CookieJarRules, AnHttpAnswerLeavesSecureCookiesAlone) {
  const platform::CookieOrigin secure{"bbs.example.cn", "/", true};
  const platform::CookieOrigin plain{"bbs.example.cn", "/", false};
  platform::CookieJar jar;
  jar.take("id=safe; Secure; Path=/", secure, kNow);
  jar.take("id=forged; Path=/", plain, kNow);
  // A Domain cookie from a sibling host over http is also kept from overwriting it.
  jar.take("id=forged; Domain=example.cn; Path=/", {"www.example.cn", "/", false}, kNow);
  jar.take("id=gone; Max-Age=0; Path=/", plain, kNow);
  EXPECT_EQ(jar.cookieTextFor(secure, kNow), "id=safe");
  // Another name, or a path the secure cookie does not cover, is taken.
  jar.take("other=1", plain, kNow);
  // Over http the Secure id is withheld, so only other=1 is sent.
  EXPECT_EQ(jar.cookieTextFor(plain, kNow), "other=1");
  // Over https it is replaced as usual.
  jar.take("id=renewed; Secure; Path=/", secure, kNow);
  // The renewed id keeps its earlier place ahead of other.
  EXPECT_EQ(jar.cookieTextFor(secure, kNow), "id=renewed; other=1");
}

// Two-digit years are read as 19xx (94 gives 1994). The asctime form and a missing weekday are
// accepted. Any unreadable or out-of-range field gives -1, which stays distinct from the valid
// epoch 0.
TEST(CookieJarRules, CookieDatesAsBrowsersReadThem) {
  const struct {
    std::string text;
    std::time_t time;
  } cases[] = {
      {"Thu, 01 Jan 2099 00:00:00 GMT", 4070908800},
      {"Sunday, 06-Nov-94 08:49:37 GMT", 784111777},
      {"Sun Nov  6 08:49:37 1994", 784111777},
      {"Wed, 13-Jan-2021 22:23:01 GMT", 1610576581},
      {"13 Jan 2021 22:23:01", 1610576581},
      {"Thu, 01 Jan 1970 00:00:00 GMT", 0},
      {"yesterday", -1},
      {"Thu, 32 Jan 2099 00:00:00 GMT", -1},
      {"Thu, 01 Jan 2099 25:00:00 GMT", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(platform::parseCookieDate(c.text), c.time);
  }
}

}  // namespace
}  // namespace varnelo
