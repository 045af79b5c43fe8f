// Cookies as the transport keeps them itself, never through libcurl's
// cookie engine: that engine's state outlives the reset between requests of
// a pooled handle (a per-response count of cookies among it), so that one
// answer could make the next exchange load none and write back an empty
// list over the stored one.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/cookie_jar.h"

namespace varnelo::platform {

// The origin of an absolute http or https address; false when it cannot
// be parsed.
bool cookieOriginOf(const std::string& url, CookieOrigin& origin);

// The process-wide cookie store of the picture requests that bring no
// cookies of their own: a jar behind a lock.
class CookieStore {
 public:
  // Takes the cookies of one response's Set-Cookie values, read before the
  // lock is taken.
  void take(const std::vector<std::string>& setCookieValues, const CookieOrigin& origin);
  std::string cookieTextFor(const CookieOrigin& origin);

 private:
  std::mutex mutex_;
  CookieJar jar_;
};

CookieStore& processCookieStore();

}  // namespace varnelo::platform
