#include "app/folder_claims.h"

#include <utility>

#include "text/text_ops.h"

namespace varnelo {

namespace {
constexpr std::size_t kMaxFolderName = 120;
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
    const auto found = taken_.find(candidate);
    if (found == taken_.end()) {
      // Looked at while the name is still untaken, so no page of this job
      // has written there yet.
      const bool existed = exists_(candidate);
      taken_.emplace(candidate, Holder{address, existed});
      return {std::move(candidate), existed};
    }
    if (found->second.address == address) return {std::move(candidate), found->second.existedBefore};
  }
}

}  // namespace varnelo
