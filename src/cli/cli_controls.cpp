/*
 * Keeps the window's controls for varnelo-cli. The address box and the status caption share one
 * mutex. The check box is a constant fixed at construction, and each bar is its own atomic.
 * holdAddressBox strips CR from a text whose every break is CR LF and sets a flag, and
 * readAddressBox puts each CR back, so the caller gets the same bytes it set.
 */
#include "cli/cli_controls.h"

#include <algorithm>
#include <utility>

namespace varnelo::cli {

// "就绪" in code page 936: what the status line shows before a job.
static const Text kReadyCaption = "\xBE\xCD\xD0\xF7";

namespace {

// True when every CR in `text` is followed by LF and every LF follows a CR.
bool breaksAreAllCrLf(const Text& text) {
  const std::size_t size = text.size();
  for (std::size_t i = 0; i < size; ++i) {
    // Examples: "a\r\nb" passes, while "a\nb" and "a\rb" fail. Empty text passes too, and then
    // stays empty.
    if (text[i] == '\r' && (i + 1 == size || text[i + 1] != '\n')) return false;
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) return false;
  }
  return true;
}

}  // namespace

CliControls::CliControls(Text addressBox, bool overwriteChecked)
    : status_(kReadyCaption), overwriteChecked_(overwriteChecked) {
  holdAddressBox(addressBox);
}

void CliControls::holdAddressBox(const Text& text) {
  Text().swap(addressBox_);  // the old text goes before the new one is built
  addressBoxCrLf_ = breaksAreAllCrLf(text);
  if (!addressBoxCrLf_) {
    addressBox_ = text;
    return;
  }
  // Reserves the size less the CR count: "a\r\nb\r\n" (6 bytes) reserves 4.
  addressBox_.reserve(text.size() - static_cast<std::size_t>(std::count(text.begin(), text.end(), '\r')));
  for (const char c : text) {
    if (c != '\r') addressBox_ += c;
  }
}

Text CliControls::readAddressBox() {
  std::lock_guard lock(mutex_);
  // Text with mixed breaks was stored unchanged, so it comes back byte for byte.
  if (!addressBoxCrLf_) return addressBox_;
  Text text;
  // Each LF gets its CR back: "a\nb\n" becomes "a\r\nb\r\n".
  text.reserve(addressBox_.size() + static_cast<std::size_t>(std::count(addressBox_.begin(), addressBox_.end(), '\n')));
  for (const char c : addressBox_) {
    if (c == '\n') text += '\r';
    text += c;
  }
  return text;
}

void CliControls::replaceAddressBox(const Text& text) {
  std::lock_guard lock(mutex_);
  holdAddressBox(text);
}

void CliControls::setStatusCaption(const Text& caption) {
  std::lock_guard lock(mutex_);
  status_ = caption;
}

// Needs no lock, because the value never changes after construction.
int CliControls::readOverwriteCheckBox() { return overwriteChecked_ ? 1 : 0; }

void CliControls::setBarPosition(int slot, int value) {
  // Slots run from 1 to 20, and any other slot is ignored. Values are clamped, so 150 is stored as
  // 100 and -5 as 0.
  if (slot < 1 || slot > static_cast<int>(bars_.size())) return;
  bars_[slot - 1].store(std::clamp(value, 0, 100), std::memory_order_relaxed);
}

Text CliControls::statusCaption() const {
  std::lock_guard lock(mutex_);
  return status_;
}

int CliControls::barPosition(int slot) const {
  if (slot < 1 || slot > static_cast<int>(bars_.size())) return 0;
  return bars_[slot - 1].load(std::memory_order_relaxed);
}

}  // namespace varnelo::cli
