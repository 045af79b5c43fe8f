// The header lines the job's options (--user-agent, --header, --referer)
// give the page and picture requests.
#pragma once

#include "app/job_settings.h"
#include "text/types.h"

namespace varnelo {

// The Referer a browser sends for an <img> at `pictureUrl` on the page at
// `pageUrl` under its default policy: the page's whole address (without
// its fragment) to the page's own origin, only the page's origin and "/"
// to any other, nothing from an https page to an http picture.
Text browserReferer(const Text& pageUrl, const Text& pictureUrl);

// The extra header block ("Name: value" lines joined by CR LF) of a page
// request: the agent line, the Referer line for an address mode, then the
// extra lines, a line whose name is already there replacing it; empty
// without such options, so the request's own lines stay as they are.
Text pageRequestHeaders(const JobSettings& settings);

// The header block of a picture request at `pictureUrl`, found on the page
// at `pageUrl`, and whether the request adds its default lines (it does
// unless the Referer line is to be left out, when the block carries the
// other default lines itself); an empty block with the defaults on
// without options.
struct PictureHeaders {
  Text block;
  bool addDefaultHeaders = true;
};
PictureHeaders pictureRequestHeaders(const JobSettings& settings, const Text& pictureUrl, const Text& pageUrl);

// True when the user's extra lines carry their own Cookie line: then the
// job's cookie jar sends none.
bool userSendsCookieLine(const JobSettings& settings);

}  // namespace varnelo
