// The header lines the request options give page and picture requests.
#include "app/request_lines.h"

#include <gtest/gtest.h>

namespace varnelo {
namespace {

// Each row fixes the Referer expected for one page and picture pair. A same-origin picture gets
// the page's address with its query kept, its fragment and user info dropped, and an explicit :80
// kept. Host letter case does not matter, and :80 matches the default port. A picture on another
// host, port or scheme gets only the page's origin and a slash, except that an https page sends
// nothing to an http picture.
TEST(RequestLines, TheRefererABrowserSendsForAPicture) {
  const struct {
    Text page, picture, referer;
  } cases[] = {
      {"http://bbs.example/t/1.html?p=2#r5", "http://bbs.example/att/a.jpg", "http://bbs.example/t/1.html?p=2"},
      {"http://bbs.example:80/t/1.html", "http://BBS.example/a.jpg", "http://bbs.example:80/t/1.html"},
      {"http://bbs.example/t/1.html", "http://img.example/a.jpg", "http://bbs.example/"},
      {"http://bbs.example/t/1.html", "http://bbs.example:8080/a.jpg", "http://bbs.example/"},
      {"http://bbs.example/t/1.html", "https://bbs.example/a.jpg", "http://bbs.example/"},
      {"https://bbs.example/t/1.html", "https://img.example/a.jpg", "https://bbs.example/"},
      {"https://bbs.example/t/1.html", "http://bbs.example/a.jpg", ""},
      {"http://user:pw@bbs.example/t", "http://bbs.example/a.jpg", "http://bbs.example/t"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page + " -> " + c.picture);
    EXPECT_EQ(browserReferer(c.page, c.picture), c.referer);
  }
}

TEST(RequestLines, PageAndPictureBlocks) {
  JobSettings none;
  EXPECT_EQ(pageRequestHeaders(none), "");
  EXPECT_EQ(pictureRequestHeaders(none, "http://a/1.jpg", "http://b/").block, "");
  EXPECT_TRUE(pictureRequestHeaders(none, "http://a/1.jpg", "http://b/").addDefaultHeaders);

  JobSettings settings;
  settings.userAgent = "Agent/1";
  settings.extraHeaders = {"X-A: 1", "user-agent: Mine", "Accept: image/*"};
  // The user's own user-agent line replaces settings.userAgent, so "Agent/1" never appears. It
  // comes first, and the other extra lines follow in the order given.
  EXPECT_EQ(pageRequestHeaders(settings), "user-agent: Mine\r\nX-A: 1\r\nAccept: image/*");

  settings.referer = RefererMode::page;
  PictureHeaders picture = pictureRequestHeaders(settings, "http://img.example/1.jpg", "http://bbs.example/t");
  // With RefererMode::page the Referer is the one browserReferer gives: only the origin, since
  // img.example is another host. It sits right after the user-agent line.
  EXPECT_EQ(picture.block, "user-agent: Mine\r\nReferer: http://bbs.example/\r\nX-A: 1\r\nAccept: image/*");
  EXPECT_TRUE(picture.addDefaultHeaders);

  // No Referer at all: the request's other default lines come with the block.
  picture = pictureRequestHeaders(settings, "http://img.example/1.jpg", "https://bbs.example/t");
  // An https page gives an http picture no Referer. The block then carries Accept-Language itself,
  // and addDefaultHeaders turns false.
  EXPECT_EQ(picture.block, "user-agent: Mine\r\nX-A: 1\r\nAccept: image/*\r\nAccept-Language: zh-cn");
  EXPECT_FALSE(picture.addDefaultHeaders);
  settings.referer = RefererMode::none;
  // RefererMode::none also turns addDefaultHeaders off, even though this page and picture share an
  // origin.
  EXPECT_FALSE(pictureRequestHeaders(settings, "http://img.example/1.jpg", "http://img.example/").addDefaultHeaders);

  // An address goes to pages too; the user's own Referer line wins.
  settings.referer = RefererMode::address;
  settings.refererAddress = "http://bbs.example/";
  // RefererMode::address sends refererAddress on page requests as well, in the same place as a
  // picture's Referer.
  EXPECT_EQ(pageRequestHeaders(settings), "user-agent: Mine\r\nReferer: http://bbs.example/\r\nX-A: 1\r\nAccept: image/*");
  settings.extraHeaders.push_back("Referer: http://other/");
  // The user's Referer line replaces the configured address at the same position.
  EXPECT_EQ(pictureRequestHeaders(settings, "http://a/1.jpg", "http://a/").block,
            "user-agent: Mine\r\nReferer: http://other/\r\nX-A: 1\r\nAccept: image/*");
  EXPECT_FALSE(userSendsCookieLine(settings));
  settings.extraHeaders.push_back("COOKIE: a=1");
  // The Cookie header name is matched without regard to letter case.
  EXPECT_TRUE(userSendsCookieLine(settings));
}

}  // namespace
}  // namespace varnelo
