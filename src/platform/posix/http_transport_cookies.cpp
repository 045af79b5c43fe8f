/*
 * Turns a request address into a cookie origin (a lower-case host, a path, and whether it is
 * https) and keeps the process's cookies in a jar behind a mutex. cookieOriginOf first reads
 * everyday http and https addresses directly and hands every other address to libcurl's URL
 * parser. CookieStore::take parses all Set-Cookie values outside the lock, then locks once to
 * store what parsed. cookieTextFor locks and asks the jar for the Cookie text. processCookieStore
 * returns the one store that every caller shares.
 */
#include "platform/posix/http_transport_cookies.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <utility>

#include "platform/ascii_case.h"

namespace varnelo::platform {

namespace {

struct CurlUrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// Returns the requested part of a parsed address as an owned string and frees libcurl's copy; a
// failed lookup and a missing part both give an empty string.
std::string urlPart(CURLU* url, CURLUPart part) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, 0) != CURLUE_OK || !text) return std::string();
  std::string copy = text;
  curl_free(text);
  return copy;
}

// Only the first lowerPrefix.size() bytes are compared, so text shorter than the prefix never
// matches.
bool startsWithNoCase(std::string_view text, std::string_view lowerPrefix) {
  return text.size() >= lowerPrefix.size() && equalsNoCase(text.substr(0, lowerPrefix.size()), lowerPrefix);
}

bool allOf(std::string_view text, bool (*allowed)(unsigned char)) {
  return std::all_of(text.begin(), text.end(), [allowed](unsigned char c) { return allowed(c); });
}

bool isHostNameByte(unsigned char c) { return std::isalnum(c) || c == '.' || c == '-'; }
bool isDigitByte(unsigned char c) { return std::isdigit(c); }
// Printable ASCII except space and backslash. A space, a control byte, a high byte or a backslash
// sends the address to libcurl's parser instead.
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
  // An empty host, or one holding any other byte (an '@' of user info, an IPv6 bracket), is left
  // to libcurl.
  if (host.empty() || !allOf(host, isHostNameByte)) return false;
  if (colon != std::string_view::npos) {
    const std::string_view port = authority.substr(colon + 1);
    // At most five digits keeps strtol in range; 0 and values above 65535, such as 99999, are
    // refused.
    if (port.empty() || port.size() > 5 || !allOf(port, isDigitByte)) return false;
    const long number = std::strtol(std::string(port).c_str(), nullptr, 10);
    if (number < 1 || number > 65535) return false;
  }
  std::string_view path = authorityEnd == std::string_view::npos ? std::string_view() : url.substr(authorityEnd);
  // Query and fragment are not part of the path, so "/x?q" becomes "/x". A '?' straight after the
  // host gives an empty path, which is stored as "/".
  path = path.substr(0, path.find_first_of("?#"));
  if (!allOf(path, isPlainPathByte)) return false;
  // The port is checked but not kept; the origin holds only the host, the path and secure.
  origin.host = lowerAscii(std::string(host));
  origin.path = path.empty() ? std::string(1, '/') : std::string(path);
  origin.secure = secure;
  return true;
}

}  // namespace

bool cookieOriginOf(const std::string& url, CookieOrigin& origin) {
  // Only addresses the direct reading refuses pay for a CURLU object.
  if (plainOriginOf(url, origin)) return true;
  std::unique_ptr<CURLU, CurlUrlDeleter> parsed(curl_url());
  // The address is parsed with CURLU_PATH_AS_IS and CURLU_ALLOW_SPACE, so spaces are accepted
  // instead of refused.
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(),
                              CURLU_PATH_AS_IS | CURLU_ALLOW_SPACE) != CURLUE_OK)
    return false;
  std::string host = lowerAscii(urlPart(parsed.get(), CURLUPART_HOST));
  // An IPv6 host comes back bracketed, as "[::1]"; the brackets are stripped, leaving "::1".
  if (host.size() > 1 && host.front() == '[' && host.back() == ']') {
    host.pop_back();
    host.erase(host.begin());
  }
  // An address with no host, or one that reads as just "[]", gives no origin.
  if (host.empty()) return false;
  origin.host = host;
  origin.path = urlPart(parsed.get(), CURLUPART_PATH);
  if (origin.path.empty()) origin.path.assign(1, '/');
  // The scheme is lower-cased first, so "HTTPS" also marks the origin secure.
  origin.secure = lowerAscii(urlPart(parsed.get(), CURLUPART_SCHEME)) == "https";
  return true;
}

void CookieStore::take(const std::vector<std::string>& setCookieValues, const CookieOrigin& origin) {
  const std::time_t now = std::time(nullptr);
  // Each cookie that parseSetCookie accepts, paired with its removal flag; values that fail to
  // parse are dropped.
  std::vector<std::pair<Cookie, bool>> parsed;
  parsed.reserve(setCookieValues.size());
  for (const std::string& value : setCookieValues) {
    Cookie cookie;
    bool removes = false;
    if (parseSetCookie(value, origin, now, cookie, removes)) parsed.emplace_back(std::move(cookie), removes);
  }
  // When nothing parsed, the lock is never taken.
  if (parsed.empty()) return;
  std::lock_guard guard(mutex_);
  // origin.secure is handed to the jar together with every cookie.
  for (auto& [cookie, removes] : parsed) jar_.keep(std::move(cookie), removes, origin.secure);
}

std::string CookieStore::cookieTextFor(const CookieOrigin& origin) {
  // The time is read before the lock is taken; the jar compares expiry against this value.
  const std::time_t now = std::time(nullptr);
  std::lock_guard guard(mutex_);
  return jar_.cookieTextFor(origin, now);
}

CookieStore& processCookieStore() {
  // A function-local static: it is built on the first call, its initialisation is thread-safe, and
  // every later call gets the same object.
  static CookieStore store;
  return store;
}

}  // namespace varnelo::platform
