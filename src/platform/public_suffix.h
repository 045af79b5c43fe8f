// The Public Suffix List: the names under which anyone may register a name
// of their own ("com", "com.cn", "github.io"), so that no cookie may be set
// for them. The list is compiled in, made at build time from Debian's copy.
#pragma once

#include <string>

namespace varnelo::platform {

// The public suffix of the lower-case host name `host` (no trailing dot):
// its longest end that a rule of the list names, exceptions ("!www.ck")
// taken into account, and its last label when no rule names any. Names in
// the list's own Unicode form and in their "xn--" form are both known.
std::string publicSuffixOf(const std::string& host);

// True when `domain` (lower case, no leading or trailing dot) is itself a
// public suffix.
bool isPublicSuffix(const std::string& domain);

}  // namespace varnelo::platform
