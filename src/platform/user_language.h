// The language the user reads the program's messages in, as the system
// tells it.
#pragma once

#include <string>

namespace varnelo::platform {

// The user's language as a locale name: VARNELO_LANGUAGE when set (for
// scripts that read the English words, and for tests), else on Linux the
// first set of LC_ALL, LC_MESSAGES and LANG ("zh_CN.UTF-8", "C"; empty when
// none is set), on Windows the user's display language ("zh-CN", "en-US").
std::string userLanguageName();

}  // namespace varnelo::platform
