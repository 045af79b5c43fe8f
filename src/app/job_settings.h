// The settings of a download job that a front end may choose. The defaults
// are the window's job: ".jpg" then ".gif", no retries, only the check box's
// skip rule.
#pragma once

#include <memory>
#include <vector>

#include "app/retry_policy.h"
#include "text/types.h"

namespace varnelo {

class JobCookieJar;

// What a picture request sends as its Referer line.
enum class RefererMode {
  picture,  // the picture's own address
  page,     // the page's address as a browser sends it for an <img>
  none,     // no Referer line
  address,  // a fixed address, on page requests too
};

struct JobSettings {
  // The picture extensions walked in this order, each with its dot and in
  // lower case (a mention is found with its letter case exactly as written
  // here; the choice between pic and no_pic counts them in any case). Each
  // extension's files are numbered from 1.
  std::vector<Text> pictureExtensions{".jpg", ".gif"};
  // Retries of a page or picture request that failed for a passing reason.
  RetryPolicy retry;
  // Also skip the pages that earlier runs finished: those named in
  // ./data/.varnelo-done, or, where there is no such record yet, a page whose
  // folder exists below ./data/pic or ./data/no_pic. A page with an empty
  // name is never skipped by the folder rule: its folder would be ./data/pic
  // itself, which always exists.
  bool skipSavedPages = false;
  // Cut each picture address out of the page as a browser would resolve
  // it (relative, scheme-relative and script-string addresses, a <base>
  // element) instead of from the last "http" before the mention.
  bool resolveAddresses = false;
  // At most this many requests at once to one host (host and port) across
  // all slots, pages and pictures alike; 0: no limit.
  int perHostLimit = 0;
  // The Referer line of picture requests (pages get one only for `address`).
  RefererMode referer = RefererMode::picture;
  Text refererAddress;
  // The agent line of both requests; empty: each request's own.
  Text userAgent;
  // Extra "Name: value" lines for both requests; a name a request sends
  // itself replaces that line.
  std::vector<Text> extraHeaders;
  // An HTTP proxy "host:port" for every request, with Basic credentials
  // when the user name is not empty; empty: direct connections.
  Text proxy;
  Text proxyUser;
  Text proxyPassword;
  // The job's cookie jar, seeded from the user's cookie file; null: no
  // cookies of the user's, and the requests handle cookies as they do
  // without them.
  std::shared_ptr<JobCookieJar> cookies;
};

}  // namespace varnelo
