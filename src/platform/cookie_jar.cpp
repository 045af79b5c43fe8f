/*
 * Turns Set-Cookie values into Cookie records, keeps them in CookieJar as a map from domain to a
 * vector of cookies, and builds the Cookie header text for a request. take runs parseSetCookie,
 * which applies the domain, path, expiry and Secure rules, then keep, which refuses an http cookie
 * that would shadow a Secure one and otherwise removes the matching key or stores the cookie. One
 * counter, clock_, stamps every store and every use: created orders cookies whose paths are
 * equally long, and lastUsed picks what a full bucket or a full jar gives up. count_ follows every
 * insertion, removal and eviction, including expired cookies dropped while a request is answered.
 */
#include "platform/cookie_jar.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <functional>
#include <string_view>
#include <utility>

#include "platform/ascii_case.h"
#include "platform/public_suffix.h"

namespace varnelo::platform {

namespace {

// Strips spaces and tabs from both ends; an empty or all-blank view gives an empty view, since
// first is then npos.
std::string_view trimmedView(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return std::string_view();
  const size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// Tab is allowed; any other byte below 0x20, and DEL, makes the whole Set-Cookie line ignored.
bool holdsControlByte(const std::string& text) {
  return std::any_of(text.begin(), text.end(),
                     [](unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7F; });
}

// True for an IPv4 or IPv6 address, which only ever matches itself.
bool isAddress(const std::string& host) {
  if (host.find(':') != std::string::npos) return true;
  return !host.empty() && std::all_of(host.begin(), host.end(), [](unsigned char c) {
    return std::isdigit(c) || c == '.';
  });
}

// True when `host` is `domain` or a name below it.
bool domainMatches(const std::string& host, const std::string& domain) {
  if (host == domain) return true;
  // The byte before the suffix must be a dot: "a.example.com" matches "example.com" and
  // "badexample.com" does not; an address matches only itself.
  return !isAddress(host) && host.size() > domain.size() &&
         host.compare(host.size() - domain.size(), domain.size(), domain) == 0 &&
         host[host.size() - domain.size() - 1] == '.';
}

// True when a request for `path` may carry a cookie of `cookiePath`.
bool pathMatches(const std::string& path, const std::string& cookiePath) {
  // Prefix rule: cookie path "/docs" covers "/docs" and "/docs/a" but not "/docsx", and "/docs/"
  // covers "/docs/x" through its own trailing slash. Stored paths come from parseSetCookie, which
  // makes them start with "/", so back() has a byte.
  if (path.compare(0, cookiePath.size(), cookiePath) != 0) return false;
  return path.size() == cookiePath.size() || cookiePath.back() == '/' ||
         path[cookiePath.size()] == '/';
}

// The path a cookie without a Path attribute gets: the request path up to
// its last "/", "/" when that is the first byte.
std::string defaultPath(const std::string& requestPath) {
  // "/a/b/c" gives "/a/b", "/a" gives "/", and an empty or relative path gives "/".
  if (requestPath.empty() || requestPath[0] != '/') return "/";
  const size_t slash = requestPath.rfind('/');
  return slash == 0 ? "/" : requestPath.substr(0, slash);
}

bool expired(const Cookie& cookie, std::time_t now) {
  // An expiry of 0 marks a session cookie, which never expires here; parseSetCookie therefore
  // writes 1, not 0, for a past date, so it still counts as expired.
  return cookie.expires != 0 && cookie.expires <= now;
}

bool sameKey(const Cookie& a, const Cookie& b) {
  // hostOnly is part of the key, so a host-only cookie and a domain cookie with the same name,
  // path and domain are kept side by side.
  return a.name == b.name && a.path == b.path && a.domain == b.domain && a.hostOnly == b.hostOnly;
}

// Cookies longer than browsers keep are not kept.
constexpr size_t kMaxCookieBytes = 4096;


// The number of days from 1970-01-01 to the given civil date.
long long daysFromCivil(long long year, unsigned month, unsigned day) {
  // Years are counted from March so that the leap day falls at the end of a year, and a 400-year
  // era holds 146097 days. For 1970-01-01: year 1969, era 4, yearOfEra 369, dayOfYear 306,
  // dayOfEra 135080, and 4 * 146097 + 135080 = 719468, which the last line subtracts to give 0.
  year -= month <= 2 ? 1 : 0;
  const long long era = (year >= 0 ? year : year - 399) / 400;
  const long long yearOfEra = year - era * 400;
  const long long dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const long long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

bool isDelimiter(unsigned char c) {
  // Cookie-date delimiters are tab, space through "/", ";" through "@", "[" through "`" and "{"
  // through "~". Digits, ":" and letters are not, so "00:00:00" stays one token.
  return c == 0x09 || (c >= 0x20 && c <= 0x2F) || (c >= 0x3B && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
         (c >= 0x7B && c <= 0x7E);
}

// The leading 1 to `most` digits of `token` (at least `least`) as a number
// in `*value`, and what follows them in `*rest`; false without them.
bool leadingDigits(std::string_view token, std::size_t least, std::size_t most, int* value,
                   std::string_view* rest) {
  std::size_t count = 0;
  while (count < token.size() && count < most + 1 && std::isdigit(static_cast<unsigned char>(token[count]))) ++count;
  if (count < least || count > most) return false;
  *value = std::atoi(std::string(token.substr(0, count)).c_str());
  *rest = token.substr(count);
  return true;
}

}  // namespace

std::time_t parseCookieDate(const std::string& text) {
  static constexpr std::array<const char*, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                          "jul", "aug", "sep", "oct", "nov", "dec"};
  bool haveTime = false, haveDay = false, haveMonth = false, haveYear = false;
  int hour = 0, minute = 0, second = 0, day = 0, month = 0, year = 0;
  std::size_t i = 0;
  // Splits the text into tokens and gives each one to the first unset field it fits, in the order
  // time, day, month, year. For "Thu, 01 Jan 2099 00:00:00 GMT": "Thu" and "GMT" fit nothing, "01"
  // is the day, "Jan" the month, "2099" the year (the day is already set), and "00:00:00" the
  // time.
  while (i < text.size()) {
    while (i < text.size() && isDelimiter(static_cast<unsigned char>(text[i]))) ++i;
    const std::size_t start = i;
    while (i < text.size() && !isDelimiter(static_cast<unsigned char>(text[i]))) ++i;
    const std::string_view token = std::string_view(text).substr(start, i - start);
    if (token.empty()) continue;
    std::string_view rest;
    int a = 0, b = 0, c = 0;
    // Whatever follows the seconds is ignored, and a field once set is never overwritten by a
    // later token.
    if (!haveTime && leadingDigits(token, 1, 2, &a, &rest) && !rest.empty() && rest[0] == ':' &&
        leadingDigits(rest.substr(1), 1, 2, &b, &rest) && !rest.empty() && rest[0] == ':' &&
        leadingDigits(rest.substr(1), 1, 2, &c, &rest)) {
      haveTime = true;
      hour = a, minute = b, second = c;
    } else if (!haveDay && leadingDigits(token, 1, 2, &a, &rest) && (rest.empty() || !std::isdigit(static_cast<unsigned char>(rest[0])))) {
      haveDay = true;
      day = a;
    } else if (!haveMonth && token.size() >= 3 &&
               std::find_if(kMonths.begin(), kMonths.end(), [&](const char* name) {
                 // Only the first three letters count, so "January" and "JAN" are both month 1.
                 return equalsNoCase(token.substr(0, 3), name);
               }) != kMonths.end()) {
      haveMonth = true;
      for (std::size_t m = 0; m < kMonths.size(); ++m)
        if (equalsNoCase(token.substr(0, 3), kMonths[m])) month = static_cast<int>(m) + 1;
    } else if (!haveYear && leadingDigits(token, 2, 4, &a, &rest)) {
      haveYear = true;
      year = a;
    }
  }
  // Two-digit years: 70 to 99 become 1970 to 1999 and 0 to 69 become 2000 to 2069, so "99" gives
  // 1999 and "30" gives 2030.
  if (haveYear && year >= 70 && year <= 99) year += 1900;
  if (haveYear && year >= 0 && year <= 69) year += 2000;
  if (!haveTime || !haveDay || !haveMonth || !haveYear) return -1;
  // Every field must be found and lie in range; a year before 1601 is refused.
  if (day < 1 || day > 31 || year < 1601 || hour > 23 || minute > 59 || second > 59) return -1;
  const long long days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  return static_cast<std::time_t>(days * 86400 + hour * 3600 + minute * 60 + second);
}

bool mayHoldCookiesFor(const std::string& host, const std::string& domain) {
  if (!domainMatches(host, domain)) return false;
  // A domain without a dot ("com"), or a public suffix, is allowed only for the host of that very
  // name.
  return domain == host || (domain.find('.') != std::string::npos && !isPublicSuffix(domain));
}

bool parseSetCookie(const std::string& value, const CookieOrigin& origin, std::time_t now,
                    Cookie& cookie, bool& removes) {
  // Lines longer than 4096 bytes, or holding control bytes, are dropped before any parsing.
  if (value.size() > kMaxCookieBytes || holdsControlByte(value)) return false;
  const std::string_view text(value);
  size_t end = text.find(';');
  const std::string_view pair = text.substr(0, end);
  const size_t equals = pair.find('=');
  // The first segment must hold "="; "=value" passes this check but fails the empty-name check
  // below.
  if (equals == std::string_view::npos) return false;
  cookie = Cookie();
  cookie.name = trimmedView(pair.substr(0, equals));
  cookie.value = trimmedView(pair.substr(equals + 1));
  if (cookie.name.empty()) return false;

  std::string domain;
  bool hasMaxAge = false;
  long long maxAge = 0;
  std::time_t expires = 0;
  bool hasExpires = false;
  // A later attribute of the same name overwrites an earlier one. Unknown attributes are skipped;
  // Secure needs no argument.
  while (end != std::string_view::npos) {
    const size_t start = end + 1;
    end = text.find(';', start);
    const std::string_view attribute = text.substr(start, end == std::string_view::npos ? end : end - start);
    const size_t sign = attribute.find('=');
    const std::string_view name = trimmedView(attribute.substr(0, sign));
    const std::string_view argument =
        sign == std::string_view::npos ? std::string_view() : trimmedView(attribute.substr(sign + 1));
    if (equalsNoCase(name, "domain")) {
      // Leading dots are dropped, so ".example.com" and "example.com" mean the same; an empty
      // Domain value leaves the cookie host-only.
      domain = lowerAscii(std::string(argument));
      while (!domain.empty() && domain.front() == '.') domain.erase(0, 1);
    } else if (equalsNoCase(name, "path")) {
      cookie.path = argument;
    } else if (equalsNoCase(name, "secure")) {
      cookie.secure = true;
    } else if (equalsNoCase(name, "max-age")) {
      const std::string digits(argument);
      char* stop = nullptr;
      const long long seconds = std::strtoll(digits.c_str(), &stop, 10);
      // The whole argument must be an integer, so "3600s" or an empty value is ignored. strtoll
      // clamps an overflowing value, and the cap below bounds it further.
      if (!digits.empty() && stop && *stop == '\0') {
        hasMaxAge = true;
        maxAge = seconds;
      }
    } else if (equalsNoCase(name, "expires")) {
      const std::time_t when = parseCookieDate(std::string(argument));
      if (when != -1) {
        hasExpires = true;
        expires = when;
      }
    }
  }
  // Max-Age wins over Expires, whatever their order. An age of zero or less gives expiry 1,
  // already past, so the line removes the cookie; a positive age is capped at 400 years from now.
  if (hasMaxAge) {
    const long long kYears = 400LL * 365 * 24 * 3600;
    cookie.expires = maxAge <= 0 ? 1 : now + static_cast<std::time_t>(std::min(maxAge, kYears));
  } else if (hasExpires) {
    cookie.expires = expires <= 0 ? 1 : expires;
  }
  // A missing Path, or one that does not start with "/", takes the default from the request path.
  if (cookie.path.empty() || cookie.path[0] != '/') cookie.path = defaultPath(origin.path);

  if (domain.empty()) {
    cookie.domain = origin.host;
    cookie.hostOnly = true;
  } else {
    // A cookie for a domain the origin is not within, or for a public
    // suffix such as "com.cn" (it would go to every site below it), is not
    // taken; a public suffix that is the origin's own name gets a cookie
    // for that host alone.
    if (!mayHoldCookiesFor(origin.host, domain)) return false;
    cookie.domain = domain;
    // A domain cookie stays host-only when its domain is an address or a public suffix, which
    // mayHoldCookiesFor lets through only when it is the origin host itself.
    cookie.hostOnly = isAddress(domain) || isPublicSuffix(domain);
  }
  // Only a secure origin may set a cookie that only secure ones get.
  if (cookie.secure && !origin.secure) return false;
  // When the expiry is already past, keep turns the cookie into a removal of the matching key.
  removes = expired(cookie, now);
  return true;
}

void CookieJar::take(const std::string& setCookieValue, const CookieOrigin& origin, std::time_t now) {
  Cookie cookie;
  bool removes = false;
  // A refused line changes nothing.
  if (parseSetCookie(setCookieValue, origin, now, cookie, removes)) keep(std::move(cookie), removes, origin.secure);
}

bool CookieJar::shadowsSecureCookie(const Cookie& cookie) const {
  // Scans every bucket whose domain lies above or below the new cookie's domain; any Secure cookie
  // there with the same name and a path covering the new path blocks it.
  for (const auto& [domain, cookies] : byDomain_) {
    if (!domainMatches(domain, cookie.domain) && !domainMatches(cookie.domain, domain)) continue;
    for (const Cookie& old : cookies) {
      if (old.secure && old.name == cookie.name && pathMatches(cookie.path, old.path)) return true;
    }
  }
  return false;
}

void CookieJar::keep(Cookie cookie, bool removes, bool fromSecureOrigin) {
  // Only a non-secure cookie arriving over http is checked, and a removal is blocked just as a
  // store is.
  if (!fromSecureOrigin && !cookie.secure && shadowsSecureCookie(cookie)) return;
  if (removes)
    remove(cookie);
  else
    store(std::move(cookie));
}

void CookieJar::remove(const Cookie& like) {
  auto bucket = byDomain_.find(like.domain);
  if (bucket == byDomain_.end()) return;
  std::vector<Cookie>& cookies = bucket->second;
  const auto kept = std::remove_if(cookies.begin(), cookies.end(),
                                   [&](const Cookie& c) { return sameKey(c, like); });
  // Keeps count_ equal to the cookies held; an emptied bucket is erased so that no empty vector
  // stays in the map.
  count_ -= static_cast<size_t>(cookies.end() - kept);
  cookies.erase(kept, cookies.end());
  if (cookies.empty()) byDomain_.erase(bucket);
}

void CookieJar::store(Cookie cookie) {
  // Every store takes a fresh tick, so each created and lastUsed value is unique across the jar.
  cookie.lastUsed = ++clock_;
  cookie.created = clock_;
  cookie.nameHash = std::hash<std::string>()(cookie.name);
  std::vector<Cookie>& bucket = byDomain_[cookie.domain];
  // One pass finds the cookie this one replaces or else the one a full
  // bucket gives up for it.
  size_t leastUsed = 0;
  for (size_t i = 0; i < bucket.size(); ++i) {
    Cookie& old = bucket[i];
    // The cheap hash test runs before the full key comparison.
    if (old.nameHash == cookie.nameHash && sameKey(old, cookie)) {
      cookie.created = old.created;  // a cookie set anew keeps its age
      old = std::move(cookie);
      return;
    }
    // Tracks the least recently used cookie in this bucket, which is needed only when nothing is
    // replaced.
    if (old.lastUsed < bucket[leastUsed].lastUsed) leastUsed = i;
  }
  // A full bucket swaps its least used cookie for the new one, so count_ does not change and the
  // jar-wide limit cannot be passed from here.
  if (bucket.size() >= kPerDomain) {
    // The order within a bucket does not matter (a request sorts what it
    // sends), so the new cookie takes the place of the one that goes.
    bucket[leastUsed] = std::move(cookie);
    return;
  }
  bucket.push_back(std::move(cookie));
  // Beyond kInAll, the oldest cookie anywhere goes; the new cookie holds the newest tick, so it is
  // never the one evicted.
  ++count_;
  while (count_ > kInAll) evictOldest();
}

// The last cookie takes the place of the one that goes.
void CookieJar::evictFrom(std::vector<Cookie>& bucket) {
  const auto oldest = std::min_element(bucket.begin(), bucket.end(), [](const Cookie& a, const Cookie& b) {
    return a.lastUsed < b.lastUsed;
  });
  // Moving the last cookie over the oldest and popping removes it in constant time.
  if (oldest != bucket.end() - 1) *oldest = std::move(bucket.back());
  bucket.pop_back();
  --count_;
}

void CookieJar::evictOldest() {
  auto oldestBucket = byDomain_.end();
  std::uint64_t oldestUse = UINT64_MAX;
  // A full scan finds the smallest lastUsed; because ticks are unique, evictFrom then finds the
  // same cookie within that bucket.
  for (auto bucket = byDomain_.begin(); bucket != byDomain_.end(); ++bucket)
    for (const Cookie& cookie : bucket->second)
      if (cookie.lastUsed < oldestUse) {
        oldestUse = cookie.lastUsed;
        oldestBucket = bucket;
      }
  // An empty jar has nothing to evict.
  if (oldestBucket == byDomain_.end()) return;
  evictFrom(oldestBucket->second);
  if (oldestBucket->second.empty()) byDomain_.erase(oldestBucket);
}

std::string CookieJar::cookieTextFor(const CookieOrigin& origin, std::time_t now) {
  std::vector<Cookie*> matching;
  // The buckets a host can match: its own name and each name above it.
  std::string domain = origin.host;
  // For "a.b.example.com" the loop visits "a.b.example.com", "b.example.com", "example.com" and
  // "com", and stops when no dot is left; an address visits only its own bucket.
  for (;;) {
    auto bucket = byDomain_.find(domain);
    if (bucket != byDomain_.end()) {
      std::vector<Cookie>& cookies = bucket->second;
      // Expired cookies are dropped from each bucket as it is visited, and count_ follows.
      const auto kept = std::remove_if(cookies.begin(), cookies.end(),
                                       [&](const Cookie& c) { return expired(c, now); });
      count_ -= static_cast<size_t>(cookies.end() - kept);
      cookies.erase(kept, cookies.end());
      for (Cookie& cookie : cookies) {
        // A host-only cookie needs the exact host; a domain cookie also matches names below its
        // domain.
        if (cookie.hostOnly ? origin.host != cookie.domain : !domainMatches(origin.host, cookie.domain))
          continue;
        if (!pathMatches(origin.path, cookie.path) || (cookie.secure && !origin.secure)) continue;
        matching.push_back(&cookie);
      }
      // The collected pointers stay valid: later steps erase only emptied buckets, which held none
      // of them, and erasing from a std::map leaves the other nodes in place.
      if (cookies.empty()) byDomain_.erase(bucket);
    }
    if (isAddress(origin.host)) break;
    const size_t dot = domain.find('.');
    if (dot == std::string::npos) break;
    domain.erase(0, dot + 1);
  }
  // No two cookies were created at the same tick, so the order is total.
  std::sort(matching.begin(), matching.end(), [](const Cookie* a, const Cookie* b) {
    // Longer paths come first; among equal lengths, the earlier created cookie comes first, and a
    // replaced cookie keeps its first creation tick.
    if (a->path.size() != b->path.size()) return a->path.size() > b->path.size();
    return a->created < b->created;
  });
  size_t length = 0;
  // Three bytes per item cover "=" and the "; " separator, slightly more than the joined text
  // needs.
  for (const Cookie* cookie : matching) length += cookie->name.size() + cookie->value.size() + 3;
  std::string text;
  text.reserve(length);
  for (Cookie* cookie : matching) {
    if (!text.empty()) text += "; ";
    text.append(cookie->name).append(1, '=').append(cookie->value);
    // Each cookie sent gets a fresh tick, which moves it away from eviction.
    cookie->lastUsed = ++clock_;
  }
  return text;
}

}  // namespace varnelo::platform
