#include "platform/public_suffix.h"

#include <string_view>
#include <unordered_set>

#include "platform/public_suffix_rules.h"

namespace varnelo::platform {

namespace {

// The rules as written in the list ("com.cn", "*.ck", "!www.ck"), made once.
const std::unordered_set<std::string_view>& rules() {
  static const std::unordered_set<std::string_view> set = [] {
    std::unordered_set<std::string_view> made;
    const std::string_view all(kPublicSuffixRules);
    std::size_t start = 0;
    while (start < all.size()) {
      std::size_t end = all.find('\n', start);
      if (end == std::string_view::npos) end = all.size();
      if (end > start) made.insert(all.substr(start, end - start));
      start = end + 1;
    }
    return made;
  }();
  return set;
}

}  // namespace

std::string publicSuffixOf(const std::string& host) {
  const std::unordered_set<std::string_view>& known = rules();
  // From the whole name down to its last label, the first rule that names
  // an end of it decides: an exception names one label more than the
  // public suffix it makes.
  std::size_t start = 0;
  for (;;) {
    const std::string_view candidate = std::string_view(host).substr(start);
    const std::size_t dot = candidate.find('.');
    if (known.count("!" + std::string(candidate)) != 0) {
      return dot == std::string_view::npos ? std::string(candidate) : std::string(candidate.substr(dot + 1));
    }
    if (known.count(candidate) != 0) return std::string(candidate);
    if (dot == std::string_view::npos) return std::string(candidate);
    if (known.count("*." + std::string(candidate.substr(dot + 1))) != 0) return std::string(candidate);
    start += dot + 1;
  }
}

bool isPublicSuffix(const std::string& domain) {
  return !domain.empty() && publicSuffixOf(domain) == domain;
}

}  // namespace varnelo::platform
