// Cookies as the transport keeps them itself, never through libcurl's
// cookie engine: that engine's state outlives the reset between requests of
// a pooled handle (a per-response count of cookies among it), so that one
// answer could make the next exchange load none and write back an empty
// list over the stored one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace varnelo::platform {

// Where a request goes, as cookie rules see it.
struct CookieOrigin {
  std::string host;  // lower case, without brackets for an IPv6 address
  std::string path;  // the path of the request target, "/" at least
  bool secure = false;
};

// The origin of an absolute http or https address; false when it cannot
// be parsed.
bool cookieOriginOf(const std::string& url, CookieOrigin& origin);

// One stored cookie.
struct Cookie {
  std::string name, value;
  std::string domain;     // lower case, no leading dot
  bool hostOnly = true;   // sent to `domain` itself only
  std::string path;       // begins with "/"
  bool secure = false;    // sent over https only
  std::time_t expires = 0;  // 0: until the process ends
  std::uint64_t created = 0;
  std::uint64_t lastUsed = 0;
  std::size_t nameHash = 0;  // set when the cookie is stored
};

// What a Set-Cookie line asks for: a cookie to keep, or one to remove (an
// expiry in the past). False when the line is to be ignored (no name, a
// control byte, a domain the origin may not set cookies for, and so on).
bool parseSetCookie(const std::string& value, const CookieOrigin& origin, std::time_t now,
                    Cookie& cookie, bool& removes);

// Cookies keyed by domain, path and name, within the bounds browsers keep:
// at most kPerDomain sharing a domain and kInAll in all; beyond either, the
// cookies used longest ago go first. Not locked: see CookieStore.
class CookieJar {
 public:
  static constexpr std::size_t kPerDomain = 50;
  static constexpr std::size_t kInAll = 3000;

  // Takes the cookie a Set-Cookie line (its value, after "Set-Cookie:")
  // received from `origin` asks for. A cookie replaces only the one with
  // its own domain, path and name.
  void take(const std::string& setCookieValue, const CookieOrigin& origin, std::time_t now);

  // Keeps a cookie parseSetCookie gave, or removes the one it names.
  void keep(Cookie cookie, bool removes);

  // The "name=value" items for a request to `origin`, joined by "; ":
  // longer paths first, then the older cookies; empty when none matches.
  // Marks them used.
  std::string cookieTextFor(const CookieOrigin& origin, std::time_t now);

  std::size_t size() const { return count_; }

 private:
  void store(Cookie cookie);
  void remove(const Cookie& like);
  void evictFrom(std::vector<Cookie>& bucket);
  void evictOldest();

  std::map<std::string, std::vector<Cookie>> byDomain_;
  std::size_t count_ = 0;
  std::uint64_t clock_ = 0;
};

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
