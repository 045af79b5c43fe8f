// Cookies by the rules browsers keep (RFC 6265 with its later
// amendments): which Set-Cookie lines a response may set, which cookies a
// request gets, and the bounds of a jar. Platform-free: the job's own jar
// and the Linux stand-in's store of the picture requests both use it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <map>
#include <string>
#include <vector>

namespace varnelo::platform {

// Where a request goes, as cookie rules see it.
struct CookieOrigin {
  std::string host;  // lower case, without brackets for an IPv6 address
  std::string path;  // the path of the request target, "/" at least
  bool secure = false;
};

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

  // Keeps a cookie parseSetCookie gave, or removes the one it names. A
  // response over http neither replaces nor removes a Secure cookie of the
  // same name whose domain and path cover the new one ("leave secure
  // cookies alone"): `fromSecureOrigin` tells whether it came over https.
  void keep(Cookie cookie, bool removes, bool fromSecureOrigin = true);

  // The "name=value" items for a request to `origin`, joined by "; ":
  // longer paths first, then the older cookies; empty when none matches.
  // Marks them used.
  std::string cookieTextFor(const CookieOrigin& origin, std::time_t now);

  std::size_t size() const { return count_; }

 private:
  bool shadowsSecureCookie(const Cookie& cookie) const;
  void store(Cookie cookie);
  void remove(const Cookie& like);
  void evictFrom(std::vector<Cookie>& bucket);
  void evictOldest();

  std::map<std::string, std::vector<Cookie>> byDomain_;
  std::size_t count_ = 0;
  std::uint64_t clock_ = 0;
};

// The time a cookie-date (the Expires attribute) names, in Unix seconds, read
// as browsers read it ("Thu, 01 Jan 2099 00:00:00 GMT" and the older
// forms); -1 when it names none.
std::time_t parseCookieDate(const std::string& text);

// True when a cookie may be set for `domain` (lower case, no leading dot)
// by a response from `host`: `host` is `domain` or a name below it, and
// `domain` is no public suffix ("com", "com.cn", "github.io") unless it is
// `host` itself.
bool mayHoldCookiesFor(const std::string& host, const std::string& domain);

}  // namespace varnelo::platform
