/*
 * Converts a host name to its ASCII form with libidn2, normalising input to NFC and using
 * non-transitional mapping; any library failure gives an empty optional.
 */
#include "platform/host_names.h"

#include <idn2.h>

#include <cstdlib>
#include <memory>

namespace varnelo::platform {

namespace {

struct IdnFree {
  void operator()(char* text) const { idn2_free(text); }
};

}  // namespace

std::optional<std::string> domainToAscii(std::string_view host) {
  const std::string input(host);
  char* raw = nullptr;
  const int result = idn2_to_ascii_8z(input.c_str(), &raw, IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL);
  // Taking ownership before the result check means idn2_free runs on every return path.
  const std::unique_ptr<char, IdnFree> output(raw);
  if (result != IDN2_OK || !output) return std::nullopt;
  return std::string(output.get());
}

}  // namespace varnelo::platform
