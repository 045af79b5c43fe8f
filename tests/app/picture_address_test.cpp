// Picture addresses found in a page as a browser reads it (--resolve),
// mention by mention. Where a browser loads the address, the expected
// address is the one headless Chromium requested for the same page.
#include "app/picture_address.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "http/character_references.h"

namespace varnelo {
namespace {

using Addresses = std::vector<std::string>;

const Text kPage = "http://site.test/dir/page.html";

// The addresses the walk for `extension` takes out of the UTF-8 `page`,
// reached at `pageAddress`; a gap in the numbering is an empty address.
Addresses resolvedAddresses(const std::string& page, const Text& pageAddress = kPage,
                            const Text& extension = ".jpg") {
  const PictureAddresses addresses(page, pageAddress);
  Addresses found;
  addresses.forEach(extension, [&](int n, const Text& address) {
    EXPECT_EQ(n, static_cast<int>(found.size()) + 1);
    found.push_back(address);
  });
  return found;
}

std::string shown(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      static const char kHex[] = "0123456789ABCDEF";
      out += std::string("\\x") + kHex[c >> 4] + kHex[c & 15];
    }
  }
  return out;
}

struct PageCase {
  std::string page;
  Addresses expected;
};

void expectAll(std::initializer_list<PageCase> cases, const Text& pageAddress = kPage) {
  for (const PageCase& c : cases) {
    SCOPED_TRACE(shown(c.page));
    const Addresses got = resolvedAddresses(c.page, pageAddress);
    ASSERT_EQ(got.size(), c.expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(shown(got[i]), shown(c.expected[i])) << i;
  }
}

// Every case of the comparison with a browser that the old rule got wrong,
// each as the real page wrote it.
TEST(PictureAddresses, WhatTheBrowserComparisonFound) {
  expectAll({
      // 1. Character references: every named one, in inline styles too.
      {"<div style=\"background-image: url(&quot;//d.ifengimg.com/w750_h376.jpg&quot;)\"></div>",
       {"http://d.ifengimg.com/w750_h376.jpg"}},
      {"<img src=\"&sol;img&period;test&sol;a.jpg\">", {"http://site.test/img.test/a.jpg"}},
      {"<img src=\"/a.jpg?x=1&ampy=2&amp;z=3&lt\">", {"http://site.test/a.jpg?x=1&ampy=2&z=3%3C"}},
      {"<img src=\"caf&#xE9;.jpg\">", {"http://site.test/dir/caf%C3%A9.jpg"}},
      // 2. The query after the extension stays; 3. an extension inside the
      // path is no end of the address.
      {"<img src=\"http://163.wrating.com/a.gif?a=&c=860010-0507010000\"><img src=\"b.jpg?v=2\">",
       {"http://site.test/dir/b.jpg?v=2"}},
      {"<img src=\"//k.sinaimg.cn/n/transform/200/w600h400/3a31-iittafs0767996.jpg/w198h132a23.jpg\">",
       {"http://k.sinaimg.cn/n/transform/200/w600h400/3a31-iittafs0767996.jpg/w198h132a23.jpg"}},
      // 4. Extensions in capitals.
      {"<img data-src=\"/p/400x300_AKVP13TG5BN40025.JPG\"><img src=b.Jpg>",
       {"http://site.test/p/400x300_AKVP13TG5BN40025.JPG", "http://site.test/dir/b.Jpg"}},
      // 5. White space and backslashes.
      {"<img src=\"ima\nges/e.jpg\"><img src=\"my pic.jpg\"><img src=\"\\\\img.test\\p\\c.jpg\">",
       {"http://site.test/dir/images/e.jpg", "http://site.test/dir/my%20pic.jpg", "http://img.test/p/c.jpg"}},
      // 6. Characters beyond ASCII, hosts beyond ASCII, IPv6 literals.
      {"<img src=\"\xE4\xB8\xAD\xE6\x96\x87/\xED\x95\x9C.jpg\">",
       {"http://site.test/dir/%E4%B8%AD%E6%96%87/%ED%95%9C.jpg"}},
      {"<img src=\"p.html?\xED\x95\x9C.jpg\">", {""}},
      {"<img src=\"http://\xE4\xBE\x8B\xE5\xAD\x90.test/i.jpg\"><img src=\"http://[::1]/a.jpg\">",
       {"http://xn--fsqu00a.test/i.jpg", "http://[::1]/a.jpg"}},
      // 7. srcset without a space after the comma; an attribute-like path;
      // javascript: loads nothing.
      {"<img srcset=\"w1.jpg 100w,w2.jpg 200w\">", {"http://site.test/dir/w1.jpg", "http://site.test/dir/w2.jpg"}},
      {"<img srcset=\"a.jpg, b.jpg 2x, c.jpg,d.jpg\">",
       {"http://site.test/dir/a.jpg", "http://site.test/dir/b.jpg", "http://site.test/dir/c.jpg,d.jpg"}},
      {"<img src=\"size=big/p.jpg\">", {"http://site.test/dir/size=big/p.jpg"}},
      {"<a href=\"javascript:void('a.jpg')\">x</a>", {""}},
  });
}

// What agreed with a browser before stays as it was.
TEST(PictureAddresses, WhatAgreedBefore) {
  expectAll({
      {"<img src=\"a.jpg\"><img src='sub/b.jpg'><img src=/img/c.jpg>",
       {"http://site.test/dir/a.jpg", "http://site.test/dir/sub/b.jpg", "http://site.test/img/c.jpg"}},
      {"<img src=\"../up.jpg\"><img src=\"./a/../b/./c.jpg\"><img src=\"/../../r.jpg\">",
       {"http://site.test/up.jpg", "http://site.test/dir/b/c.jpg", "http://site.test/r.jpg"}},
      {"<img src=\"?q=1.jpg\">", {""}},  // the path is the page's: no picture
      {"<img src=\"//cdn.test/x/y.jpg\"><img src=\"//cdn.test:8080/z.jpg\">",
       {"http://cdn.test/x/y.jpg", "http://cdn.test:8080/z.jpg"}},
      {"<img src=\"http:rel.jpg\"><img src=\"HTTPS://X.Test/a.jpg\">",
       {"http://site.test/dir/rel.jpg", "https://x.test/a.jpg"}},
      {"<script>var u = \"http:\\/\\/img.test\\/a\\/b.jpg\"; var v = '\\/img\\/c.jpg';</script>",
       {"http://img.test/a/b.jpg", "http://site.test/img/c.jpg"}},
      {"<img src=\"data:image/jpeg;base64,AAAA.jpg\"><img src=\"https://s.test/a.jpg\">",
       {"", "https://s.test/a.jpg"}},
      // Mentions a browser never loads are still taken, as by design:
      // text, comments, scripts, other attributes.
      {"see a.jpg and (b.jpg)<!-- c.jpg --><p title=\"t d.jpg\" onclick=\"show('e.jpg')\">",
       {"http://site.test/dir/a.jpg", "http://site.test/dir/b.jpg", "http://site.test/dir/c.jpg",
        "http://site.test/dir/d.jpg", "http://site.test/dir/e.jpg"}},
      {"<a href=go?to=http://x.test/a.jpg>", {""}},  // the path is "go"
      {"<p>go?to=http://x.test/a.jpg</p><meta content=\"0;url=http://y.test/b.jpg\">",
       {"http://x.test/a.jpg", "http://y.test/b.jpg"}},
      {"<textarea>x=f&amp;g.jpg</textarea>", {"http://site.test/dir/f&g.jpg"}},
      {"<div data-x='{\"img\":\"a.jpg\"}'></div>", {"http://site.test/dir/a.jpg"}},
      // A mention inside an address counts once; one in the query gives a gap.
      {"<img src=\"a.jpg.jpg\"><img src=\"show.php?f=b.jpg\"><img src=\"c.jpg\">",
       {"http://site.test/dir/a.jpg.jpg", "", "http://site.test/dir/c.jpg"}},
  });
}

TEST(PictureAddresses, TheBaseElement) {
  expectAll({
      {"<base href=\"http://b.test/x/\"><img src=a.jpg>", {"http://b.test/x/a.jpg"}},
      {"<BASE HREF='/y/'><img src=a.jpg>", {"http://site.test/y/a.jpg"}},
      {"<base href=//c.test/z/><img src=a.jpg>", {"http://c.test/z/a.jpg"}},
      {"<base\thref = \"../up/\" target=_blank><img src=a.jpg>", {"http://site.test/up/a.jpg"}},
      {"<base/href=\"s/\"><img src=a.jpg>", {"http://site.test/dir/s/a.jpg"}},
      {"<base href=\" http://e.test/q&amp;r/ \"><img src=a.jpg>", {"http://e.test/q&r/a.jpg"}},
      // A <base> after a picture applies to it too: one base for the page.
      {"<img src=a.jpg><base href=\"http://b.test/\">", {"http://b.test/a.jpg"}},
      // The first complete <base> with an href counts.
      {"<basefont href=\"http://no.test/\"><base target=x><base href=\"http://b.test/\">"
       "<base href=\"http://c.test/\"><img src=a.jpg>",
       {"http://b.test/a.jpg"}},
      {"<base-x href=\"http://no.test/\"><img src=a.jpg>", {"http://site.test/dir/a.jpg"}},
      {"<base data-href=\"http://no.test/\"><img src=a.jpg>", {"http://site.test/dir/a.jpg"}},
      {"<base title=\"<base href=x>\" href=\"http://b.test/\"><img src=a.jpg>", {"http://b.test/a.jpg"}},
      {"<script>s = '<base href=\"http://no.test/\">'</script><img src=a.jpg>", {"http://site.test/dir/a.jpg"}},
      {"<img src=a.jpg><base href=\"http://b.test/", {"http://site.test/dir/a.jpg"}},
      // A base of another scheme leaves relative addresses nothing; one that
      // fails leaves the page's own address.
      {"<base href=\"ftp://f.test/\"><img src=a.jpg><img src=\"https://s.test/b.jpg\">", {"", "https://s.test/b.jpg"}},
      {"<base href=\"http://b.test:99999/\"><img src=a.jpg>", {"http://site.test/dir/a.jpg"}},
      {"<base href=\"javascript:x\"><img src=a.jpg>", {"http://site.test/dir/a.jpg"}},
  });
  expectAll({{"<img src=a.jpg><img src=//cdn.test/b.jpg>", {"https://moved.test/new/a.jpg", "https://cdn.test/b.jpg"}}},
            "https://moved.test/new/");
  expectAll({{"<img src=a.jpg><img src=http://x.test/b.jpg>", {"", "http://x.test/b.jpg"}}}, "");
}

TEST(PictureAddresses, TheWalkCountsAndStops) {
  std::string page;
  for (int i = 0; i < 300; ++i) page += "<img src=" + std::to_string(i) + ".jpg>";
  const Addresses got = resolvedAddresses(page);
  ASSERT_EQ(got.size(), 255u);
  EXPECT_EQ(got[254], "http://site.test/dir/254.jpg");
  const std::string longPath(12000, 'p');
  const Addresses cut = resolvedAddresses("<img src=\"/" + longPath + ".jpg\">");
  ASSERT_EQ(cut.size(), 1u);
  EXPECT_EQ(cut[0], ("http://site.test/" + longPath).substr(0, 10000));
  EXPECT_EQ(resolvedAddresses("<img src=a.gif><img src=\"http://163.wrating.com/b.GIF?a=&c=8600\">", kPage, ".gif"),
            (Addresses{"http://site.test/dir/a.gif", "http://163.wrating.com/b.GIF?a=&c=8600"}));
}

TEST(CharacterReferences, DecodedAsHtmlDecodesThem) {
  const struct {
    std::string in;
    ReferenceContext context;
    std::string out;
  } cases[] = {
      {"&quot;&sol;&period;&amp;&AMP;&lt", ReferenceContext::text, "\"/.&&<"},
      {"&notin;&notit;&not", ReferenceContext::text, "\xE2\x88\x89\xC2\xAC" "it;\xC2\xAC"},
      {"?a=1&copy=2&copy;&amp=&ampx", ReferenceContext::attributeValue, "?a=1&copy=2\xC2\xA9&amp=&ampx"},
      {"?a=1&copy=2&ampx", ReferenceContext::text, "?a=1\xC2\xA9=2&x"},
      {"&#xE9;&#233&#X41;&#0;&#x110000;&#xD800;&#128;&#x9F;", ReferenceContext::text,
       "\xC3\xA9\xC3\xA9" "A\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xE2\x82\xAC\xC5\xB8"},
      {"&#;&#x;&;&nosuch;& amp;", ReferenceContext::text, "&#;&#x;&;&nosuch;& amp;"},
      {"&CounterClockwiseContourIntegral;&NotNestedGreaterGreater;", ReferenceContext::text,
       "\xE2\x88\xB3\xE2\xAA\xA2\xCC\xB8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(shown(decodeCharacterReferencesUtf8(c.in, c.context)), shown(c.out));
  }
}

}  // namespace
}  // namespace varnelo
