// The one redirect rule of every hop, and what each hop after a redirect
// sends: where it goes, with which verb and body, and whether the caller's
// own credentials go with it.
#pragma once

#include <string>
#include <vector>

#include "platform/http_transport.h"

namespace varnelo::platform {

// Redirects followed at most; the answer after the last is not taken.
inline constexpr int kMaxRedirects = 10;

// True for the statuses whose Location is followed (301, 302, 303, 307,
// 308); every other status is a final answer, at every hop alike.
bool isFollowedRedirect(long status);

// The absolute address a Location value names, read against the address
// of the answer that carried it (escaped as a browser would); false when
// it names no address, or one whose scheme is not http or https.
bool resolveLocation(const std::string& base, const std::string& location, std::string& next);

// True when both absolute addresses name the same host (any letter case)
// and port (the scheme's default when none is written).
bool sameHostAndPort(const std::string& a, const std::string& b);

// `url` with the scheme's default port left out, for the caller's eyes.
std::string displayedUrl(const std::string& url);

// The request of the hop that follows a redirect of `status` to `next`:
// after a 301, 302 or 303 a body is not sent again and a POST becomes a
// GET; after a 307 or 308 the request goes again as it was. The target of
// the first request line is the new address's own.
TransferRequest followingHop(const TransferRequest& request, long status, const std::string& next);

// `lines` without the caller's Cookie and Authorization lines (any letter
// case), which go only to the host and port they were given for.
std::vector<std::string> withoutCallerCredentials(const std::vector<std::string>& lines);

}  // namespace varnelo::platform
