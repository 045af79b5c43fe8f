// The job's cookie jar: seeded from the user's cookies.txt file, asked for
// the Cookie line of every page and picture request, and updated by the
// cookies every answer sets. The same code on both builds, so that both
// send the same Cookie lines for the same job.
#pragma once

#include <cstddef>
#include <ctime>
#include <mutex>
#include <string>

#include "platform/cookie_jar.h"
#include "text/types.h"

namespace varnelo {

// What loading a cookie file came to.
struct CookieFileReport {
  std::size_t loaded = 0;
  std::size_t expired = 0;  // dropped: their time was up
  // Lines that are no cookie of the format; the first one's number (from 1).
  std::size_t skippedLines = 0;
  std::size_t firstSkippedLine = 0;
};

// The cookie origin of an http or https `url` (host in lower case without
// its port, path without query); false for any other address.
bool cookieOriginOfUrl(const Text& url, platform::CookieOrigin* origin);

class JobCookieJar {
 public:
  // Loads the cookies.txt file at the UTF-8 `path` (see loadText); 0, or
  // the errno value of the failed read. The file is never written.
  int load(const std::string& path, CookieFileReport* report);

  // Loads cookies in the Netscape cookies.txt format: seven fields split
  // by tabs (domain, include-subdomains TRUE/FALSE, path, secure
  // TRUE/FALSE, expiry in Unix seconds with 0 for a session cookie, name,
  // value), "#" comments, the "#HttpOnly_" prefix on the domain, CR LF or
  // LF, a UTF-8 byte order mark. Cookies whose time is up at `now` are
  // dropped; a cookie for a public suffix goes to that name alone.
  void loadText(const std::string& content, std::time_t now, CookieFileReport* report);

  // The Cookie value ("a=1; b=2") for a request to `url` now; empty when
  // no cookie matches.
  Text cookieTextFor(const Text& url);

  // Takes the cookies that the Set-Cookie lines of the raw response header
  // block `responseHeaders` set, the answer having come from `url`.
  void takeAnswer(const Text& url, const Text& responseHeaders);

  // A new job: back to the cookies of the file, without those the answers
  // of earlier jobs set. (A job started while another runs takes the other's
  // away from it too: the window's jobs share the one jar.)
  void beginJob();

  std::size_t size();

 private:
  std::mutex mutex_;
  platform::CookieJar jar_;
  platform::CookieJar seed_;  // the file's cookies
};

}  // namespace varnelo
