// Picture addresses resolved as a browser resolves them, mention by mention,
// through the page worker's walk.
#include "app/picture_address.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/page_worker.h"

namespace varnelo {
namespace {

using Addresses = std::vector<Text>;

// The addresses the walk for ".jpg" cuts out of `page`, reached at
// `pageAddress`, under the resolving rule.
Addresses resolvedAddresses(const Text& page, const Text& pageAddress = "http://site.test/dir/page.html",
                            const Text& extension = ".jpg") {
  const Text base = pageBaseAddress(page, pageAddress);
  Addresses addresses;
  forEachPictureMention(
      page, extension, [&base](const Text& prefix) { return resolvedPictureAddress(prefix, base); },
      [&](int, const Text& address) { addresses.push_back(address); });
  return addresses;
}

std::string shown(const Text& text) {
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

const Text kPage = "http://site.test/dir/page.html";

TEST(ResolvedPictureAddress, EachStepOfTheRule) {
  const struct {
    Text page;
    Addresses expected;
  } cases[] = {
      // 1. The token: what follows the last delimiter.
      {"<img src=\"a.jpg\">", {"http://site.test/dir/a.jpg"}},
      {"<img src='sub/a.jpg'>", {"http://site.test/dir/sub/a.jpg"}},
      {"url(a.jpg) x(b.jpg", {"http://site.test/dir/a.jpg", "http://site.test/dir/b.jpg"}},
      {"`a.jpg`<b.jpg>c.jpg", {"http://site.test/dir/a.jpg", "http://site.test/dir/b.jpg",
                               "http://site.test/dir/c.jpg"}},
      {"x\ta.jpg\nb.jpg\fc.jpg\rd.jpg e.jpg",
       {"http://site.test/dir/a.jpg", "http://site.test/dir/b.jpg", "http://site.test/dir/c.jpg",
        "http://site.test/dir/d.jpg", "http://site.test/dir/e.jpg"}},
      // A vertical tab is no delimiter: it stays in the address.
      {"x\va.jpg", {"http://site.test/dir/x\va.jpg"}},
      // Markup before the mention is no part of the address, unlike under
      // the last-"http" rule.
      {"<a href=\"http://other.test/\">link</a> <img src=\"pic.jpg\">", {"http://site.test/dir/pic.jpg"}},
      // 2. Script strings.
      {"var u = \"http:\\/\\/img.test\\/a\\/b.jpg\";", {"http://img.test/a/b.jpg"}},
      {"var u = '\\/img\\/b.jpg';", {"http://site.test/img/b.jpg"}},
      // 3. The start: the last "http://" or "https://", any letter case.
      {"<a href=go?to=http://x.test/a.jpg>", {"http://x.test/a.jpg"}},
      {"\"/r?u=HTTPS://x.test/a.jpg\"", {"HTTPS://x.test/a.jpg"}},
      {"\"http://a.test/?u=https://b.test/?v=http://c.test/c.jpg\"", {"http://c.test/c.jpg"}},
      {"<img src=/img/a.jpg>", {"http://site.test/img/a.jpg"}},
      {"<img data-src=a.jpg>", {"http://site.test/dir/a.jpg"}},
      {"<img xlink:href=a.jpg>", {"http://site.test/dir/a.jpg"}},
      {"<img x_y-1=a.jpg>", {"http://site.test/dir/a.jpg"}},
      // Not attribute-like: kept whole.
      {"<img =a.jpg>", {"http://site.test/dir/=a.jpg"}},
      {"<img a.b=c.jpg>", {"http://site.test/dir/a.b=c.jpg"}},
      {"<a href=javascript:location.href=x.jpg>", {""}},
      // 4. Character references, decoded once, left to right.
      {"<img src=\"a.php?x=1&amp;y=2&AMP;z=.jpg\">", {"http://site.test/dir/a.php?x=1&y=2&z=.jpg"}},
      {"<img src=\"&#47;img&#x2F;a&#X2f;b.jpg\">", {"http://site.test/img/a/b.jpg"}},
      {"<img src=\"a&amp;amp;b&#38;amp;c.jpg\">", {"http://site.test/dir/a&amp;b&amp;c.jpg"}},
      {"<img src=\"a&#32;b&#127;c&#x110000;d&#;e&#x;f&lt;g&amp.jpg\">",
       {"http://site.test/dir/a&#32;b&#127;c&#x110000;d&#;e&#x;f&lt;g&amp.jpg"}},
      {"<img src=\"a&#0000065;&#99999999999999999999;.jpg\">",
       {"http://site.test/dir/aA&#99999999999999999999;.jpg"}},
      // 5. Resolution: relative, scheme-relative, root-relative, dot segments.
      {"<img src=\"//cdn.test/x/y.jpg\">", {"http://cdn.test/x/y.jpg"}},
      {"<img src=\"../up.jpg\"><img src=\"./a/../b/./c.jpg\">",
       {"http://site.test/up.jpg", "http://site.test/dir/b/c.jpg"}},
      {"<img src=\"/../../r.jpg\">", {"http://site.test/r.jpg"}},
      {"<img src=\"?q=1.jpg\">", {"http://site.test/dir/page.html?q=1.jpg"}},
      {"<img src=\"http:rel.jpg\">", {"http://site.test/dir/rel.jpg"}},
      // 6. Schemes: only http and https.
      {"<img src=\"data:image/jpeg;base64,AAAA.jpg\">", {""}},
      {"<a href=\"javascript:show('a.jpg')\">", {"http://site.test/dir/a.jpg"}},
      // After ")" the token is "//a.jpg": a host named a.jpg.
      {"<a href=\"javascript:void(0)//a.jpg\">", {"http://a.jpg"}},
      {"<a href=\"javascript:a.jpg\">", {""}},
      {"<a href=\"mailto:me@a.jpg\"><a href=ftp://f.test/a.jpg>", {"", ""}},
      {"<img src=\"https://s.test/a.jpg\">", {"https://s.test/a.jpg"}},
      // The walk itself is as before: numbering, 255 cap, lower case only.
      {"<img src=a.JPG><img src=b.jpg>", {"http://site.test/dir/b.jpg"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(shown(c.page));
    const Addresses got = resolvedAddresses(c.page);
    ASSERT_EQ(got.size(), c.expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(shown(got[i]), shown(c.expected[i])) << i;
  }
}

TEST(ResolvedPictureAddress, TwoByteCharactersAreStepsOfTheirOwn) {
  // "中文" in code page 936: D6 D0 CE C4.
  const Text chinese = "\xD6\xD0\xCE\xC4";
  const struct {
    Text page;
    Addresses expected;
  } cases[] = {
      {"<img src=\"" + chinese + "/" + chinese + ".jpg\">",
       {"http://site.test/dir/" + chinese + "/" + chinese + ".jpg"}},
      // 0x60 (`) and 0x7C (|) after a lead byte are trail bytes, not
      // delimiters; 0x22 (") and 0x27 (') too under the rule that a lead byte
      // and the byte after it are one character.
      {"x \x81`a.jpg", {"http://site.test/dir/\x81`a.jpg"}},
      {"x \xB1|a.jpg", {"http://site.test/dir/\xB1|a.jpg"}},
      {"x \x81\"a.jpg", {"http://site.test/dir/\x81\"a.jpg"}},
      {"x \x81(a\x81)b.jpg", {"http://site.test/dir/\x81(a\x81)b.jpg"}},
      // A trail byte is never the "\" of "\/", an "h" of "http" or a "&".
      {"\"\x81\\/a.jpg\"", {"http://site.test/dir/\x81\\/a.jpg"}},
      {"\"a/\x81http://x.test/b.jpg\"", {"http://site.test/dir/a/\x81http://x.test/b.jpg"}},
      {"\"a\x81&amp;b.jpg\"", {"http://site.test/dir/a\x81&amp;b.jpg"}},
      {"\"a\x81/../b.jpg\"", {"http://site.test/dir/a\x81/../b.jpg"}},
      // An attribute name holds no two-byte character.
      {"<img " + chinese + "=a.jpg>", {"http://site.test/dir/" + chinese + "=a.jpg"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(shown(c.page));
    const Addresses got = resolvedAddresses(c.page);
    ASSERT_EQ(got.size(), c.expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(shown(got[i]), shown(c.expected[i])) << i;
  }
}

TEST(ResolvedPictureAddress, TheBaseElement) {
  const struct {
    Text page;
    Text pageAddress;
    Addresses expected;
  } cases[] = {
      {"<base href=\"http://b.test/x/\"><img src=a.jpg>", kPage, {"http://b.test/x/a.jpg"}},
      {"<BASE HREF='/y/'><img src=a.jpg>", kPage, {"http://site.test/y/a.jpg"}},
      {"<base href=//c.test/z/><img src=a.jpg>", kPage, {"http://c.test/z/a.jpg"}},
      {"<base\thref = \"../up/\" target=_blank><img src=a.jpg>", kPage, {"http://site.test/up/a.jpg"}},
      {"<base/href=\"s/\"><img src=a.jpg>", kPage, {"http://site.test/dir/s/a.jpg"}},
      {"<base href=\" http:\\/\\/e.test\\/q&amp;r\\/ \"><img src=a.jpg>", kPage, {"http://e.test/q&r/a.jpg"}},
      // A space after a lead byte is its second byte, no white space to trim.
      {"<base href=\"/b\x81 \"><img src=/a.jpg><img src=?q.jpg>", kPage,
       {"http://site.test/a.jpg", "http://site.test/b\x81 ?q.jpg"}},
      // A mention before the element is resolved against it too.
      {"<img src=a.jpg><base href=\"http://b.test/\">", kPage, {"http://b.test/a.jpg"}},
      // The first <base> that has an href counts; <basefont> is another element.
      {"<basefont href=\"http://no.test/\"><base target=x><base href=\"http://b.test/\">"
       "<base href=\"http://c.test/\"><img src=a.jpg>",
       kPage,
       {"http://b.test/a.jpg"}},
      {"<base-x href=\"http://no.test/\"><img src=a.jpg>", kPage, {"http://site.test/dir/a.jpg"}},
      {"<base data-href=\"http://no.test/\"><img src=a.jpg>", kPage, {"http://site.test/dir/a.jpg"}},
      {"<base href><img src=a.jpg>", kPage, {"http://site.test/dir/a.jpg"}},
      {"<base title=\"<base href=x>\" href=\"http://b.test/\"><img src=a.jpg>", kPage, {"http://b.test/a.jpg"}},
      // An element cut off by the end of the page counts for nothing.
      {"<img src=a.jpg><base href=\"http://b.test/", kPage, {"http://site.test/dir/a.jpg"}},
      // A base of another scheme leaves relative addresses nothing to fetch;
      // full addresses stand.
      {"<base href=\"ftp://f.test/\"><img src=a.jpg><img src=\"https://s.test/b.jpg\">", kPage,
       {"", "https://s.test/b.jpg"}},
      // The page's address after redirects is the base without an element.
      {"<img src=a.jpg><img src=//cdn.test/b.jpg>", "https://moved.test/new/",
       {"https://moved.test/new/a.jpg", "https://cdn.test/b.jpg"}},
      // Without a page address (none known), relative addresses go nowhere.
      {"<img src=a.jpg><img src=http://x.test/b.jpg>", "", {"", "http://x.test/b.jpg"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(shown(c.page));
    const Addresses got = resolvedAddresses(c.page, c.pageAddress);
    ASSERT_EQ(got.size(), c.expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(shown(got[i]), shown(c.expected[i])) << i;
  }
}

TEST(ResolvedPictureAddress, TheResultIsCutAt10000Bytes) {
  const Text longPath(12000, 'p');
  const Addresses got = resolvedAddresses("<img src=\"/" + longPath + ".jpg\">");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], ("http://site.test/" + longPath).substr(0, 10000));
  const Text exact = "http://site.test/" + Text(10000 - 17 - 4, 'q') + ".jpg";
  EXPECT_EQ(resolvedAddresses("\"" + exact + "\""), Addresses{exact});
}

TEST(ResolvedPictureAddress, StepsOnTheirOwn) {
  EXPECT_EQ(addressToken("a b\"c'd<e>f(g)h`i.jpg"), "i.jpg");
  EXPECT_EQ(addressToken("a b "), "");
  EXPECT_EQ(unescapeScriptSlashes("a\\/b\\\\/c"), "a/b\\/c");
  EXPECT_EQ(addressStart("src=http://a/x=http://b/c.jpg"), "http://b/c.jpg");
  EXPECT_EQ(addressStart("src=a=b.jpg"), "a=b.jpg");
  EXPECT_EQ(addressStart("=b.jpg"), "=b.jpg");
  EXPECT_EQ(decodeCharacterReferences("&Amp;&#x41;&#65;&#x7e;&#x7F;&#x20;&"), "&AA~&#x7F;&#x20;&");
  EXPECT_EQ(resolvedPictureAddress("", "http://h/"), "");
}

}  // namespace
}  // namespace varnelo
