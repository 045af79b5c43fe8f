/*
 * Helpers for following redirects by hand: which statuses are followed, how a Location value
 * resolves against the current address, whether two addresses share host and port, and what the
 * next hop sends. Every address goes through parsed(), which uses libcurl's CURLU with the same
 * flags each time. part() reads pieces back as owned strings and gives an empty string on any
 * failure.
 */
#include "platform/posix/http_transport_redirects.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace varnelo::platform {

namespace {

struct CurlUrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, CurlUrlDeleter>;

// Lower-cases byte by byte through std::tolower; going through unsigned char keeps high bytes out
// of negative values.
std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string part(CURLU* url, CURLUPart which, unsigned int flags = 0) {
  char* text = nullptr;
  if (curl_url_get(url, which, &text, flags) != CURLUE_OK || !text) return std::string();
  std::string copy = text;
  curl_free(text);
  return copy;
}

// An address libcurl refuses gives a null handle, and every caller treats that as failure.
UrlHandle parsed(const std::string& url) {
  UrlHandle handle(curl_url());
  if (handle && curl_url_set(handle.get(), CURLUPART_URL, url.c_str(),
                             CURLU_PATH_AS_IS | CURLU_ALLOW_SPACE) != CURLUE_OK)
    handle.reset();
  return handle;
}

bool startsWithNoCase(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() && lower(text.substr(0, prefix.size())) == lower(prefix);
}

}  // namespace

bool isFollowedRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool resolveLocation(const std::string& base, const std::string& location, std::string& next) {
  UrlHandle url = parsed(base);
  if (!url) return false;
  // Read as libcurl reads the redirects it follows itself: bytes that may
  // not stand in an address are escaped, a space among them.
  if (curl_url_set(url.get(), CURLUPART_URL, location.c_str(),
                   CURLU_URLENCODE | CURLU_ALLOW_SPACE | CURLU_PATH_AS_IS) != CURLUE_OK)
    return false;
  const std::string scheme = lower(part(url.get(), CURLUPART_SCHEME));
  // A relative Location takes the base's scheme, while an absolute one to any other scheme returns
  // false.
  if (scheme != "http" && scheme != "https") return false;
  // The fragment names a place inside the answer; it is never asked for.
  curl_url_set(url.get(), CURLUPART_FRAGMENT, nullptr, 0);
  next = part(url.get(), CURLUPART_URL);
  // An empty result from curl_url_get counts as failure.
  return !next.empty();
}

bool sameHostAndPort(const std::string& a, const std::string& b) {
  UrlHandle first = parsed(a), second = parsed(b);
  if (!first || !second) return false;
  return lower(part(first.get(), CURLUPART_HOST)) == lower(part(second.get(), CURLUPART_HOST)) &&
         part(first.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT) ==
             part(second.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
}

std::string displayedUrl(const std::string& url) {
  UrlHandle handle = parsed(url);
  if (!handle) return url;
  const std::string shown = part(handle.get(), CURLUPART_URL, CURLU_NO_DEFAULT_PORT);
  return shown.empty() ? url : shown;
}

TransferRequest followingHop(const TransferRequest& request, long status, const std::string& next) {
  // A copy: headers, credentials and all other fields go to the next hop unchanged.
  TransferRequest following = request;
  following.url = next;
  following.requestTarget.clear();
  if (status == 301 || status == 302 || status == 303) {
    // The body is dropped only when there is one or a length is forced; then only POST is renamed
    // to GET, and any other verb keeps its name. A bodiless GET after a 303 goes again unchanged.
    if (!following.body.empty() || following.alwaysSendLength) {
      following.body.clear();
      following.alwaysSendLength = false;
      if (following.verb == "POST") following.verb = "GET";
    }
  }
  return following;
}

std::vector<std::string> withoutCallerCredentials(const std::vector<std::string>& lines) {
  std::vector<std::string> kept;
  // Matching covers the name and its colon: "Cookie2:" and "Cookie :" are kept, while "COOKIE:
  // a=b" is dropped.
  for (const std::string& line : lines)
    if (!startsWithNoCase(line, "cookie:") && !startsWithNoCase(line, "authorization:"))
      kept.push_back(line);
  return kept;
}

}  // namespace varnelo::platform
