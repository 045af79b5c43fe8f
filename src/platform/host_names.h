// The ASCII form of an internationalised host name, as browsers send it:
// libidn2 on Linux, the system's IdnToAscii on Windows.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace varnelo::platform {

// The ASCII form of the domain `host`, given in UTF-8 and holding at least
// one character beyond ASCII: mapped as UTS 46 maps it (non-transitional,
// so "ß" stays itself) and each label beyond ASCII written in punycode with
// its "xn--" ("例子.test" is "xn--fsqu00a.test"); std::nullopt when it is no
// valid domain. Safe to call from any number of threads at once.
std::optional<std::string> domainToAscii(std::string_view host);

}  // namespace varnelo::platform
