// A page that writes its picture addresses as real pages do, for the tests
// of resolved picture addresses: relative to a <base> element, relative to
// the scheme (to a second host, "localhost"), relative to the host, inside
// a script string, with "&amp;" in a query, as a data: address and written
// out in full. It lives at /forum/thread.html and, through a redirect, at
// /old/thread.html. The list of expected files tells what each rule gets.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "support/scripted_server.h"

namespace varnelo::testing {

class ResolveSite {
 public:
  ResolveSite()
      : cdn_([](const RecordedRequest& request) { return picture(request, {"/cdn/s1.jpg"}); }),
        site_([this](const RecordedRequest& request) { return answer(request); }) {}

  // The page's address, directly or through a 301.
  std::string pageUrl() const { return site_.baseUrl() + "/forum/thread.html"; }
  std::string movedPageUrl() const { return site_.baseUrl() + "/old/thread.html"; }

  // The page's text (ASCII).
  std::string page() const {
    const std::string self = "127.0.0.1:" + std::to_string(site_.port());
    return "<html><head><title>Resolve</title><base href=\"attach/\"></head><body>\n"
           "<img src=\"pics/r1.jpg\">\n"                                               // 1.jpg
           "<img src=\"//localhost:" + std::to_string(cdn_.port()) + "/cdn/s1.jpg\">\n"  // 2.jpg
           "<img src=/img/root1.jpg>\n"                                                // 3.jpg
           "<script>var u = \"http:\\/\\/" + self + "\\/js\\/script1.jpg\";</script>\n"  // 4.jpg
           "<img src=\"/show.jpg?id=7&amp;size=big&amp;f=1\">\n"                    // 5.jpg
           "<img src=\"data:image/jpeg;base64,AAAA.jpg\">\n"                           // 6.jpg: none
           "<img src=\"http://" + self + "/abs/a1.jpg\">\n"                              // 7.jpg
           "<img src=\"../up.gif\">\n"                                                 // 1.gif
           "</body></html>\n";
  }

  // The files below data/pic/Resolve/ and their contents, with or without
  // --resolve.
  static std::map<std::string, std::string> expectedPictures(bool resolve) {
    if (!resolve) return {{"7.jpg", "picture /abs/a1.jpg"}};
    return {{"1.jpg", "picture /forum/attach/pics/r1.jpg"},
            {"2.jpg", "picture /cdn/s1.jpg"},
            {"3.jpg", "picture /img/root1.jpg"},
            {"4.jpg", "picture /js/script1.jpg"},
            {"5.jpg", "picture /show.jpg?id=7&size=big&f=1"},
            {"7.jpg", "picture /abs/a1.jpg"},
            {"1.gif", "picture /forum/up.gif"}};
  }

  // The picture requests each server answered with a picture.
  std::set<std::string> picturesServed() const {
    std::set<std::string> served;
    for (const RecordedRequest& request : site_.requests())
      if (isPicture(request.target)) served.insert(request.target);
    for (const RecordedRequest& request : cdn_.requests())
      if (request.target == "/cdn/s1.jpg") served.insert("//localhost" + request.target);
    return served;
  }

 private:
  static const std::set<std::string>& pictures() {
    static const std::set<std::string> paths{"/forum/attach/pics/r1.jpg", "/img/root1.jpg", "/js/script1.jpg",
                                             "/show.jpg?id=7&size=big&f=1", "/abs/a1.jpg", "/forum/up.gif"};
    return paths;
  }
  static bool isPicture(const std::string& target) { return pictures().count(target) != 0; }

  static ScriptedResponse picture(const RecordedRequest& request, const std::set<std::string>& paths) {
    if (paths.count(request.target) == 0) return ScriptedResponse::status(404, "Not Found", "Not Found");
    return ScriptedResponse::ok("picture " + request.target, "image/jpeg");
  }

  ScriptedResponse answer(const RecordedRequest& request) const {
    if (request.target == "/forum/thread.html") return ScriptedResponse::ok(page());
    if (request.target == "/old/thread.html")
      return ScriptedResponse::status(301, "Moved Permanently", "moved", {"Location: /forum/thread.html"});
    return picture(request, pictures());
  }

  ScriptedServer cdn_;
  ScriptedServer site_;
};

}  // namespace varnelo::testing
