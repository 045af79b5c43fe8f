#include "cli/failed_pages.h"

#include <map>

#include "app/slot_dispatcher.h"
#include "text/code_page.h"

namespace varnelo::cli {

namespace {

bool pictureFailed(JobObserver::PictureOutcome outcome) {
  return outcome == JobObserver::PictureOutcome::failed ||
         outcome == JobObserver::PictureOutcome::unanswered;
}

// The lines of `list` as the dispatcher reads them: split at LF, one CR
// before it dropped.
std::vector<Text> linesOf(const Text& list) {
  std::vector<Text> lines;
  std::size_t start = 0;
  while (start <= list.size()) {
    const std::size_t end = std::min(list.find('\n', start), list.size());
    Text line = list.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

}  // namespace

void FailedPages::pageDone(int slot, const Text& address, PageOutcome outcome,
                           const Text& reason) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    bool& lostPicture = pictureFailed_.at(static_cast<std::size_t>(slot) % pictureFailed_.size());
    if (outcome == PageOutcome::failed || (outcome != PageOutcome::skipped && lostPicture)) {
      addresses_.push_back(address);
    } else {
      endedWell_.push_back(address);
    }
    lostPicture = false;
  }
  if (next_) next_->pageDone(slot, address, outcome, reason);
}

void FailedPages::pictureDone(int slot, const Text& address, PictureOutcome outcome,
                              std::uint64_t bytes, const Text& reason) {
  if (pictureFailed(outcome)) {
    std::lock_guard<std::mutex> guard(mutex_);
    pictureFailed_.at(static_cast<std::size_t>(slot) % pictureFailed_.size()) = true;
  }
  if (next_) next_->pictureDone(slot, address, outcome, bytes, reason);
}

std::vector<Text> FailedPages::addresses() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return addresses_;
}

std::vector<Text> FailedPages::endedWell() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return endedWell_;
}

std::string failedListText(const Text& cleanedList, const std::vector<Text>& failed) {
  std::map<Text, int> pending;
  for (const Text& address : failed) ++pending[address];
  std::string text;
  auto emit = [&](const Text& address) { text += gbkToUtf8(address) + "\n"; };
  for (const Text& line : linesOf(cleanedList)) {
    auto found = pending.find(line);
    if (found == pending.end() || found->second == 0) continue;
    --found->second;
    emit(line);
  }
  for (const Text& address : failed) {
    auto found = pending.find(address);
    if (found->second == 0) continue;
    --found->second;
    emit(address);
  }
  return text;
}

std::string unfinishedListText(const Text& cleanedList, const std::vector<Text>& endedWell) {
  std::map<Text, int> ended;
  for (const Text& address : endedWell) ++ended[address];
  std::string text;
  ListLineReader reader(cleanedList);
  for (;;) {
    const Text line = reader.next();
    if (line.empty()) {
      if (reader.exhausted()) break;
      continue;
    }
    auto found = ended.find(line);
    if (found != ended.end() && found->second > 0) {
      --found->second;
      continue;
    }
    text += gbkToUtf8(line) + "\n";
  }
  return text;
}

}  // namespace varnelo::cli
