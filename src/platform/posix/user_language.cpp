#include "platform/user_language.h"

#include <cstdlib>

namespace varnelo::platform {

std::string userLanguageName() {
  // The order the C library gives the message category's locale, after
  // the program's own.
  for (const char* name : {"VARNELO_LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return std::string();
}

}  // namespace varnelo::platform
