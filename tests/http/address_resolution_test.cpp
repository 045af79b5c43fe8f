// Addresses parsed as a browser parses those written in a page; every
// expected result here is what headless Chromium requested for the same
// reference on a page at the same address (or, for a failure, requested
// nothing).
#include "http/address_resolution.h"

#include <gtest/gtest.h>

#include <string>

namespace varnelo {
namespace {

// `reference` against `base` as the address sent; "" when none is.
std::string resolved(const std::string& base, const std::string& reference, const QueryEncoder& encode = {}) {
  const std::optional<WebAddress> parsedBase = parseWebAddress(base, nullptr);
  const std::optional<WebAddress> address =
      parseWebAddress(reference, parsedBase ? &*parsedBase : nullptr, encode);
  return address ? address->text() : std::string();
}

struct Case {
  std::string reference;
  std::string expected;
};

void expectAll(const std::string& base, std::initializer_list<Case> cases, const QueryEncoder& encode = {}) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reference);
    EXPECT_EQ(resolved(base, c.reference, encode), c.expected);
  }
}

// The examples of RFC 3986 section 5.4, where browsers agree with them;
// fragments are never sent.
TEST(ParseWebAddress, TheExamplesOfTheStandard) {
  expectAll("http://a/b/c/d;p?q",
            {
                {"g:h", ""},  // another scheme: nothing to fetch
                {"g", "http://a/b/c/g"},
                {"./g", "http://a/b/c/g"},
                {"g/", "http://a/b/c/g/"},
                {"/g", "http://a/g"},
                {"//g", "http://g/"},
                {"?y", "http://a/b/c/d;p?y"},
                {"g?y", "http://a/b/c/g?y"},
                {"#s", "http://a/b/c/d;p?q"},
                {"g#s", "http://a/b/c/g"},
                {"g?y#s", "http://a/b/c/g?y"},
                {";x", "http://a/b/c/;x"},
                {"g;x?y#s", "http://a/b/c/g;x?y"},
                {"", "http://a/b/c/d;p?q"},
                {".", "http://a/b/c/"},
                {"./", "http://a/b/c/"},
                {"..", "http://a/b/"},
                {"../g", "http://a/b/g"},
                {"../..", "http://a/"},
                {"../../g", "http://a/g"},
                {"../../../../g", "http://a/g"},
                {"/./g", "http://a/g"},
                {"/../g", "http://a/g"},
                {"g.", "http://a/b/c/g."},
                {"..g", "http://a/b/c/..g"},
                {"./g/.", "http://a/b/c/g/"},
                {"g/../h", "http://a/b/c/h"},
                {"g;x=1/../y", "http://a/b/c/y"},
                {"g?y/../x", "http://a/b/c/g?y/../x"},
                // The base's own scheme, in any letter case, is relative.
                {"http:g", "http://a/b/c/g"},
                {"HTTP:g", "http://a/b/c/g"},
                {"http:/g", "http://a/g"},
                // Another special scheme names a host.
                {"https:g", "https://g/"},
                {"https://x/./y/../z.jpg", "https://x/z.jpg"},
            });
}

TEST(ParseWebAddress, WhatBrowsersDoBeyondTheStandard) {
  expectAll("http://site.test/dir/page.html?old",
            {
                // Tabs and line feeds go, spaces at either end go, a space
                // inside is sent escaped.
                {"ima\nges/e.jpg", "http://site.test/dir/images/e.jpg"},
                {"\t a b.jpg \r\n", "http://site.test/dir/a%20b.jpg"},
                {"x\x0b.jpg", "http://site.test/dir/x%0B.jpg"},
                // "\" is "/".
                {"\\\\img.test\\p\\c.jpg", "http://img.test/p/c.jpg"},
                {"a\\b.jpg", "http://site.test/dir/a/b.jpg"},
                {"http:\\\\h.test\\x.jpg", "http://h.test/x.jpg"},
                {"https:\\\\h.test\\x.jpg", "https://h.test/x.jpg"},
                // Escaped dots are dots.
                {"a/%2e%2E/b.jpg", "http://site.test/dir/b.jpg"},
                {"a/%2e/b.jpg", "http://site.test/dir/a/b.jpg"},
                // The query is kept, and what only the query and fragment change.
                {"a.gif?a=&c=860010-0507010000", "http://site.test/dir/a.gif?a=&c=860010-0507010000"},
                {"?q=1.jpg", "http://site.test/dir/page.html?q=1.jpg"},
                {"#top", "http://site.test/dir/page.html?old"},
                {"a.jpg?x=\"y'<z>", "http://site.test/dir/a.jpg?x=%22y%27%3Cz%3E"},
                {"a\"b<c>`{d}.jpg", "http://site.test/dir/a%22b%3Cc%3E%60%7Bd%7D.jpg"},
                {"a|b^c%zz.jpg", "http://site.test/dir/a|b^c%zz.jpg"},
                // Hosts and schemes in capitals, ports, credentials.
                {"HTTP://IMG.Test/A.JPG", "http://img.test/A.JPG"},
                {"//IMG.test:8080/a.jpg", "http://img.test:8080/a.jpg"},
                {"//img.test:80/a.jpg", "http://img.test/a.jpg"},
                {"https://img.test:443/a.jpg", "https://img.test/a.jpg"},
                {"//img.test:/a.jpg", "http://img.test/a.jpg"},
                {"//img.test:65536/a.jpg", ""},
                {"//img.test:8a/a.jpg", ""},
                {"//user:pw@img.test/a.jpg", "http://img.test/a.jpg"},
                {"//img.test?x.jpg", "http://img.test/?x.jpg"},
                {"//", ""},
                {"http://a b.test/x.jpg", ""},
                {"http://a%2Eb.test/x.jpg", "http://a.b.test/x.jpg"},
                // IPv4 in its every written form, IPv6 in its one.
                {"http://127.1/a.jpg", "http://127.0.0.1/a.jpg"},
                {"http://0x7f.0.0.1/a.jpg", "http://127.0.0.1/a.jpg"},
                {"http://2130706433/a.jpg", "http://127.0.0.1/a.jpg"},
                {"http://0177.0.0.1/a.jpg", "http://127.0.0.1/a.jpg"},
                {"http://256.0.0.1/a.jpg", ""},
                {"http://1.2.3.4.5/a.jpg", ""},
                {"http://[::1]/a.jpg", "http://[::1]/a.jpg"},
                {"http://[::1]:8080/a.jpg", "http://[::1]:8080/a.jpg"},
                {"http://[0:0:0:0:0:0:0:1]/a.jpg", "http://[::1]/a.jpg"},
                {"http://[2001:DB8:0:0:1:0:0:1]/a.jpg", "http://[2001:db8::1:0:0:1]/a.jpg"},
                {"http://[::ffff:192.168.0.1]/a.jpg", "http://[::ffff:c0a8:1]/a.jpg"},
                {"http://[1:2:3:4:5:6:7:8]/a.jpg", "http://[1:2:3:4:5:6:7:8]/a.jpg"},
                {"http://[::1/a.jpg", ""},
                {"http://[1::2::3]/a.jpg", ""},
                {"http://[g::1]/a.jpg", ""},
                // Other schemes are fetched by nobody here.
                {"javascript:void('a.jpg')", ""},
                {"JavaScript:a.jpg", ""},
                {"java\nscript:a.jpg", ""},
                {"data:image/jpeg;base64,AAAA.jpg", ""},
                {"mailto:me@a.jpg", ""},
                {"ftp://f.test/a.jpg", ""},
                // A relative path that looks like an attribute is a path.
                {"size=big/p.jpg", "http://site.test/dir/size=big/p.jpg"},
                {"1a:b.jpg", "http://site.test/dir/1a:b.jpg"},
            });
}

TEST(ParseWebAddress, CharactersBeyondAscii) {
  // The path in UTF-8, the query in the page's encoding: a stand-in that
  // writes "中" as its GBK bytes and cannot hold "한".
  const QueryEncoder gbk = [](std::string_view utf8) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
      if (utf8.substr(i, 3) == "\xE4\xB8\xAD") {
        out += "\xD6\xD0";
        i += 3;
      } else if (utf8.substr(i, 3) == "\xED\x95\x9C") {
        out += "%26%2354620%3B";
        i += 3;
      } else {
        out += utf8[i++];
      }
    }
    return out;
  };
  expectAll("http://site.test/p.html",
            {
                {"\xE4\xB8\xAD/\xED\x95\x9C.jpg?q=\xE4\xB8\xAD\xED\x95\x9C",
                 "http://site.test/%E4%B8%AD/%ED%95%9C.jpg?q=%D6%D0%26%2354620%3B"},
            },
            gbk);
  expectAll("http://site.test/p.html",
            {
                {"\xED\x95\x9C.jpg?q=\xED\x95\x9C", "http://site.test/%ED%95%9C.jpg?q=%ED%95%9C"},
                // Internationalised hosts go out in punycode, escaped or not.
                {"http://\xE4\xBE\x8B\xE5\xAD\x90.test/i.jpg", "http://xn--fsqu00a.test/i.jpg"},
                {"http://%E4%BE%8B%E5%AD%90.TEST/i.jpg", "http://xn--fsqu00a.test/i.jpg"},
                {"//\xE4\xBE\x8B\xE5\xAD\x90.test:81/i.jpg", "http://xn--fsqu00a.test:81/i.jpg"},
                // Ideographic and full-width dots part labels; full-width
                // letters are letters; capitals beyond ASCII are lowered.
                {"http://\xE4\xBE\x8B\xE5\xAD\x90\xE3\x80\x82test/i.jpg", "http://xn--fsqu00a.test/i.jpg"},
                {"http://\xE4\xBE\x8B\xE5\xAD\x90\xEF\xBC\x8Etest/i.jpg", "http://xn--fsqu00a.test/i.jpg"},
                {"http://\xEF\xBC\xA5\xEF\xBD\x98.test/i.jpg", "http://ex.test/i.jpg"},
                {"http://\xC3\x89t\xC3\xA9.test/i.jpg", "http://xn--t-9fab.test/i.jpg"},
            });
}

TEST(ParseWebAddress, NoBaseLeavesOnlyFullAddresses) {
  EXPECT_EQ(resolved("", "a.jpg"), "");
  EXPECT_EQ(resolved("", "//h.test/a.jpg"), "");
  EXPECT_EQ(resolved("", "http://h.test/a.jpg"), "http://h.test/a.jpg");
  EXPECT_EQ(resolved("ftp://f.test/", "a.jpg"), "");
}

}  // namespace
}  // namespace varnelo
