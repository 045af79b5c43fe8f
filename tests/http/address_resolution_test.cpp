#include "http/address_resolution.h"

#include <gtest/gtest.h>

namespace varnelo {
namespace {

// The examples of RFC 3986 section 5.4, against its base address.
TEST(ResolveAddress, TheExamplesOfTheStandard) {
  const Text base = "http://a/b/c/d;p?q";
  const struct {
    Text reference;
    Text expected;
  } cases[] = {
      {"g:h", "g:h"},
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"},
      {"g#s", "http://a/b/c/g#s"},
      {"g?y#s", "http://a/b/c/g?y#s"},
      {";x", "http://a/b/c/;x"},
      {"g;x", "http://a/b/c/g;x"},
      {"g;x?y#s", "http://a/b/c/g;x?y#s"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"./", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../..", "http://a/"},
      {"../../", "http://a/"},
      {"../../g", "http://a/g"},
      // Abnormal examples.
      {"../../../g", "http://a/g"},
      {"../../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {".g", "http://a/b/c/.g"},
      {"g..", "http://a/b/c/g.."},
      {"..g", "http://a/b/c/..g"},
      {"./../g", "http://a/b/g"},
      {"./g/.", "http://a/b/c/g/"},
      {"g/./h", "http://a/b/c/g/h"},
      {"g/../h", "http://a/b/c/h"},
      {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
      {"g;x=1/../y", "http://a/b/c/y"},
      {"g?y/./x", "http://a/b/c/g?y/./x"},
      {"g?y/../x", "http://a/b/c/g?y/../x"},
      {"g#s/./x", "http://a/b/c/g#s/./x"},
      {"g#s/../x", "http://a/b/c/g#s/../x"},
      // A reference of the base's own scheme counts as relative, as
      // browsers take it (the standard's allowance for older parsers).
      {"http:g", "http://a/b/c/g"},
      {"HTTP:g", "http://a/b/c/g"},
      {"https:g", "https:g"},
      {"https://x/./y/../z.jpg", "https://x/z.jpg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reference);
    EXPECT_EQ(resolveAddress(base, c.reference), c.expected);
  }
}

// A trail byte is never a "/", ":", "?" or "#" (0x81 0x2F is one character
// under the rule that a lead byte and the byte after it are one).
TEST(ResolveAddress, StepsOverTwoByteCharacters) {
  const Text base = "http://h/\xD6\xD0/\xCE\xC4/p.html";
  EXPECT_EQ(resolveAddress(base, "x.jpg"), "http://h/\xD6\xD0/\xCE\xC4/x.jpg");
  EXPECT_EQ(resolveAddress(base, "../x.jpg"), "http://h/\xD6\xD0/x.jpg");
  EXPECT_EQ(resolveAddress("http://h/a\x81/b", "c.jpg"), "http://h/c.jpg")
      << "0x81 0x2F is one character: no slash there";
  EXPECT_EQ(resolveAddress("http://h/a/b", "\x81:c.jpg"), "http://h/a/\x81:c.jpg");
  EXPECT_EQ(resolveAddress("http://h/a/b", "\xD6\xD0:c.jpg"), "http://h/a/\xD6\xD0:c.jpg")
      << "no scheme is made of Chinese letters";
  EXPECT_EQ(resolveAddress("http://h/", "x\x81?y.jpg"), "http://h/x\x81?y.jpg");
  EXPECT_EQ(splitAddress("http://h/p\x81#q").fragment, std::nullopt);
  EXPECT_EQ(removeDotSegments("/a/\x81/../b"), "/a/\x81/../b") << "\x81/.. is one segment, no dots";
  EXPECT_EQ(removeDotSegments("/a/\xD6\xD0/../b"), "/a/b");
}

TEST(ResolveAddress, PartsTellAbsentFromEmpty) {
  const AddressParts parts = splitAddress("http://h/p?#");
  EXPECT_EQ(parts.scheme, Text("http"));
  EXPECT_EQ(parts.authority, Text("h"));
  EXPECT_EQ(parts.path, "/p");
  EXPECT_EQ(parts.query, Text());
  EXPECT_EQ(parts.fragment, Text());
  EXPECT_EQ(joinAddress(parts), "http://h/p?#");
  EXPECT_FALSE(splitAddress("/p").scheme.has_value());
  EXPECT_FALSE(splitAddress("/p").authority.has_value());
  EXPECT_EQ(splitAddress("1a:b").scheme, std::nullopt);
  EXPECT_EQ(splitAddress("a+b.c-d:e").scheme, Text("a+b.c-d"));
}

}  // namespace
}  // namespace varnelo
