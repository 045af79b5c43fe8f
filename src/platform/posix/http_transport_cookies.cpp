#include "platform/posix/http_transport_cookies.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>

namespace varnelo::platform {

namespace {

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string_view trimmedView(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return std::string_view();
  const size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

bool equalsNoCase(std::string_view text, std::string_view lowerName) {
  return text.size() == lowerName.size() &&
         std::equal(text.begin(), text.end(), lowerName.begin(),
                    [](unsigned char a, char b) { return std::tolower(a) == b; });
}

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
  return !isAddress(host) && host.size() > domain.size() &&
         host.compare(host.size() - domain.size(), domain.size(), domain) == 0 &&
         host[host.size() - domain.size() - 1] == '.';
}

// True when a request for `path` may carry a cookie of `cookiePath`.
bool pathMatches(const std::string& path, const std::string& cookiePath) {
  if (path.compare(0, cookiePath.size(), cookiePath) != 0) return false;
  return path.size() == cookiePath.size() || cookiePath.back() == '/' ||
         path[cookiePath.size()] == '/';
}

// The path a cookie without a Path attribute gets: the request path up to
// its last "/", "/" when that is the first byte.
std::string defaultPath(const std::string& requestPath) {
  if (requestPath.empty() || requestPath[0] != '/') return "/";
  const size_t slash = requestPath.rfind('/');
  return slash == 0 ? "/" : requestPath.substr(0, slash);
}

bool expired(const Cookie& cookie, std::time_t now) {
  return cookie.expires != 0 && cookie.expires <= now;
}

bool sameKey(const Cookie& a, const Cookie& b) {
  return a.name == b.name && a.path == b.path && a.domain == b.domain && a.hostOnly == b.hostOnly;
}

// Cookies longer than browsers keep are not kept.
constexpr size_t kMaxCookieBytes = 4096;

struct CurlUrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

std::string urlPart(CURLU* url, CURLUPart part) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, 0) != CURLUE_OK || !text) return std::string();
  std::string copy = text;
  curl_free(text);
  return copy;
}

bool startsWithNoCase(std::string_view text, std::string_view lowerPrefix) {
  return text.size() >= lowerPrefix.size() && equalsNoCase(text.substr(0, lowerPrefix.size()), lowerPrefix);
}

bool allOf(std::string_view text, bool (*allowed)(unsigned char)) {
  return std::all_of(text.begin(), text.end(), [allowed](unsigned char c) { return allowed(c); });
}

bool isHostNameByte(unsigned char c) { return std::isalnum(c) || c == '.' || c == '-'; }
bool isDigitByte(unsigned char c) { return std::isdigit(c); }
bool isPlainPathByte(unsigned char c) { return c > 0x20 && c < 0x7F && c != '\\'; }

// The origin of an everyday address (http or https, a host of letters,
// digits, dots and hyphens, a port from 1 to 65535 if any, a path of
// printable ASCII) read directly, as libcurl's parser reads it; false for
// any other address, which goes to that parser.
bool plainOriginOf(std::string_view url, CookieOrigin& origin) {
  const bool secure = startsWithNoCase(url, "https://");
  if (!secure && !startsWithNoCase(url, "http://")) return false;
  const size_t hostStart = secure ? 8 : 7;
  const size_t authorityEnd = url.find_first_of("/?#", hostStart);
  const std::string_view authority =
      url.substr(hostStart, authorityEnd == std::string_view::npos ? authorityEnd : authorityEnd - hostStart);
  const size_t colon = authority.find(':');
  const std::string_view host = authority.substr(0, colon);
  if (host.empty() || !allOf(host, isHostNameByte)) return false;
  if (colon != std::string_view::npos) {
    const std::string_view port = authority.substr(colon + 1);
    if (port.empty() || port.size() > 5 || !allOf(port, isDigitByte)) return false;
    const long number = std::strtol(std::string(port).c_str(), nullptr, 10);
    if (number < 1 || number > 65535) return false;
  }
  std::string_view path = authorityEnd == std::string_view::npos ? std::string_view() : url.substr(authorityEnd);
  path = path.substr(0, path.find_first_of("?#"));
  if (!allOf(path, isPlainPathByte)) return false;
  origin.host = lower(std::string(host));
  origin.path = path.empty() ? std::string(1, '/') : std::string(path);
  origin.secure = secure;
  return true;
}

}  // namespace

bool cookieOriginOf(const std::string& url, CookieOrigin& origin) {
  if (plainOriginOf(url, origin)) return true;
  std::unique_ptr<CURLU, CurlUrlDeleter> parsed(curl_url());
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(),
                              CURLU_PATH_AS_IS | CURLU_ALLOW_SPACE) != CURLUE_OK)
    return false;
  std::string host = lower(urlPart(parsed.get(), CURLUPART_HOST));
  if (host.size() > 1 && host.front() == '[' && host.back() == ']') {
    host.pop_back();
    host.erase(host.begin());
  }
  if (host.empty()) return false;
  origin.host = host;
  origin.path = urlPart(parsed.get(), CURLUPART_PATH);
  if (origin.path.empty()) origin.path.assign(1, '/');
  origin.secure = lower(urlPart(parsed.get(), CURLUPART_SCHEME)) == "https";
  return true;
}

bool parseSetCookie(const std::string& value, const CookieOrigin& origin, std::time_t now,
                    Cookie& cookie, bool& removes) {
  if (value.size() > kMaxCookieBytes || holdsControlByte(value)) return false;
  const std::string_view text(value);
  size_t end = text.find(';');
  const std::string_view pair = text.substr(0, end);
  const size_t equals = pair.find('=');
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
  while (end != std::string_view::npos) {
    const size_t start = end + 1;
    end = text.find(';', start);
    const std::string_view attribute = text.substr(start, end == std::string_view::npos ? end : end - start);
    const size_t sign = attribute.find('=');
    const std::string_view name = trimmedView(attribute.substr(0, sign));
    const std::string_view argument =
        sign == std::string_view::npos ? std::string_view() : trimmedView(attribute.substr(sign + 1));
    if (equalsNoCase(name, "domain")) {
      domain = lower(std::string(argument));
      while (!domain.empty() && domain.front() == '.') domain.erase(0, 1);
    } else if (equalsNoCase(name, "path")) {
      cookie.path = argument;
    } else if (equalsNoCase(name, "secure")) {
      cookie.secure = true;
    } else if (equalsNoCase(name, "max-age")) {
      const std::string digits(argument);
      char* stop = nullptr;
      const long long seconds = std::strtoll(digits.c_str(), &stop, 10);
      if (!digits.empty() && stop && *stop == '\0') {
        hasMaxAge = true;
        maxAge = seconds;
      }
    } else if (equalsNoCase(name, "expires")) {
      const std::time_t when = curl_getdate(std::string(argument).c_str(), nullptr);
      if (when != -1) {
        hasExpires = true;
        expires = when;
      }
    }
  }
  if (hasMaxAge) {
    const long long kYears = 400LL * 365 * 24 * 3600;
    cookie.expires = maxAge <= 0 ? 1 : now + static_cast<std::time_t>(std::min(maxAge, kYears));
  } else if (hasExpires) {
    cookie.expires = expires <= 0 ? 1 : expires;
  }
  if (cookie.path.empty() || cookie.path[0] != '/') cookie.path = defaultPath(origin.path);

  if (domain.empty()) {
    cookie.domain = origin.host;
    cookie.hostOnly = true;
  } else {
    // A cookie for a domain the origin is not within, or for a whole top
    // level name, is not taken.
    if (!domainMatches(origin.host, domain)) return false;
    if (domain != origin.host && domain.find('.') == std::string::npos) return false;
    cookie.domain = domain;
    cookie.hostOnly = isAddress(domain);
  }
  // Only a secure origin may set a cookie that only secure ones get.
  if (cookie.secure && !origin.secure) return false;
  removes = expired(cookie, now);
  return true;
}

void CookieJar::take(const std::string& setCookieValue, const CookieOrigin& origin, std::time_t now) {
  Cookie cookie;
  bool removes = false;
  if (parseSetCookie(setCookieValue, origin, now, cookie, removes)) keep(std::move(cookie), removes);
}

void CookieJar::keep(Cookie cookie, bool removes) {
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
  count_ -= static_cast<size_t>(cookies.end() - kept);
  cookies.erase(kept, cookies.end());
  if (cookies.empty()) byDomain_.erase(bucket);
}

void CookieJar::store(Cookie cookie) {
  cookie.lastUsed = ++clock_;
  cookie.created = clock_;
  cookie.nameHash = std::hash<std::string>()(cookie.name);
  std::vector<Cookie>& bucket = byDomain_[cookie.domain];
  // One pass finds the cookie this one replaces or else the one a full
  // bucket gives up for it.
  size_t leastUsed = 0;
  for (size_t i = 0; i < bucket.size(); ++i) {
    Cookie& old = bucket[i];
    if (old.nameHash == cookie.nameHash && sameKey(old, cookie)) {
      cookie.created = old.created;  // a cookie set anew keeps its age
      old = std::move(cookie);
      return;
    }
    if (old.lastUsed < bucket[leastUsed].lastUsed) leastUsed = i;
  }
  if (bucket.size() >= kPerDomain) {
    // The order within a bucket does not matter (a request sorts what it
    // sends), so the new cookie takes the place of the one that goes.
    bucket[leastUsed] = std::move(cookie);
    return;
  }
  bucket.push_back(std::move(cookie));
  ++count_;
  while (count_ > kInAll) evictOldest();
}

// The last cookie takes the place of the one that goes.
void CookieJar::evictFrom(std::vector<Cookie>& bucket) {
  const auto oldest = std::min_element(bucket.begin(), bucket.end(), [](const Cookie& a, const Cookie& b) {
    return a.lastUsed < b.lastUsed;
  });
  if (oldest != bucket.end() - 1) *oldest = std::move(bucket.back());
  bucket.pop_back();
  --count_;
}

void CookieJar::evictOldest() {
  auto oldestBucket = byDomain_.end();
  std::uint64_t oldestUse = UINT64_MAX;
  for (auto bucket = byDomain_.begin(); bucket != byDomain_.end(); ++bucket)
    for (const Cookie& cookie : bucket->second)
      if (cookie.lastUsed < oldestUse) {
        oldestUse = cookie.lastUsed;
        oldestBucket = bucket;
      }
  if (oldestBucket == byDomain_.end()) return;
  evictFrom(oldestBucket->second);
  if (oldestBucket->second.empty()) byDomain_.erase(oldestBucket);
}

std::string CookieJar::cookieTextFor(const CookieOrigin& origin, std::time_t now) {
  std::vector<Cookie*> matching;
  // The buckets a host can match: its own name and each name above it.
  std::string domain = origin.host;
  for (;;) {
    auto bucket = byDomain_.find(domain);
    if (bucket != byDomain_.end()) {
      std::vector<Cookie>& cookies = bucket->second;
      const auto kept = std::remove_if(cookies.begin(), cookies.end(),
                                       [&](const Cookie& c) { return expired(c, now); });
      count_ -= static_cast<size_t>(cookies.end() - kept);
      cookies.erase(kept, cookies.end());
      for (Cookie& cookie : cookies) {
        if (cookie.hostOnly ? origin.host != cookie.domain : !domainMatches(origin.host, cookie.domain))
          continue;
        if (!pathMatches(origin.path, cookie.path) || (cookie.secure && !origin.secure)) continue;
        matching.push_back(&cookie);
      }
      if (cookies.empty()) byDomain_.erase(bucket);
    }
    if (isAddress(origin.host)) break;
    const size_t dot = domain.find('.');
    if (dot == std::string::npos) break;
    domain.erase(0, dot + 1);
  }
  // No two cookies were created at the same tick, so the order is total.
  std::sort(matching.begin(), matching.end(), [](const Cookie* a, const Cookie* b) {
    if (a->path.size() != b->path.size()) return a->path.size() > b->path.size();
    return a->created < b->created;
  });
  size_t length = 0;
  for (const Cookie* cookie : matching) length += cookie->name.size() + cookie->value.size() + 3;
  std::string text;
  text.reserve(length);
  for (Cookie* cookie : matching) {
    if (!text.empty()) text += "; ";
    text.append(cookie->name).append(1, '=').append(cookie->value);
    cookie->lastUsed = ++clock_;
  }
  return text;
}

void CookieStore::take(const std::vector<std::string>& setCookieValues, const CookieOrigin& origin) {
  const std::time_t now = std::time(nullptr);
  std::vector<std::pair<Cookie, bool>> parsed;
  parsed.reserve(setCookieValues.size());
  for (const std::string& value : setCookieValues) {
    Cookie cookie;
    bool removes = false;
    if (parseSetCookie(value, origin, now, cookie, removes)) parsed.emplace_back(std::move(cookie), removes);
  }
  if (parsed.empty()) return;
  std::lock_guard guard(mutex_);
  for (auto& [cookie, removes] : parsed) jar_.keep(std::move(cookie), removes);
}

std::string CookieStore::cookieTextFor(const CookieOrigin& origin) {
  const std::time_t now = std::time(nullptr);
  std::lock_guard guard(mutex_);
  return jar_.cookieTextFor(origin, now);
}

CookieStore& processCookieStore() {
  static CookieStore store;
  return store;
}

}  // namespace varnelo::platform
