#include "app/folder_claims.h"

#include <utility>

#include "text/text_ops.h"

namespace varnelo {

namespace {
constexpr std::size_t kMaxFolderName = 120;

// The key of a folder name: Windows holds "News" and "NEWS" in one folder,
// so on both builds they are one name (the trees stay alike).
Text keyOf(const Text& name) { return textLower(name); }
}  // namespace

Text numberedFolderName(const Text& name, int n) {
  if (n < 2) return name;
  const Text suffix = "(" + std::to_string(n) + ")";
  if (name.empty()) return suffix;
  const Text tail = " " + suffix;
  return name.substr(0, wholeCharactersWithin(name, kMaxFolderName - tail.size())) + tail;
}

FolderClaims::FolderClaims(FolderExists exists) : exists_(std::move(exists)) {}

void FolderClaims::reset() {
  std::lock_guard<std::mutex> guard(mutex_);
  taken_.clear();
}

FolderClaims::Claim FolderClaims::claim(const Text& name, const Text& address) {
  std::lock_guard<std::mutex> guard(mutex_);
  for (int n = 1;; ++n) {
    Text candidate = numberedFolderName(name, n);
    const Text key = keyOf(candidate);
    const auto found = taken_.find(key);
    if (found == taken_.end()) {
      // Looked at while the name is still untaken, so no page of this job
      // has written there yet.
      const bool existed = exists_(candidate);
      taken_.emplace(key, Holder{address, existed});
      return {std::move(candidate), existed};
    }
    if (found->second.address == address) return {std::move(candidate), found->second.existedBefore};
  }
}

}  // namespace varnelo
