#include "platform/windows/internet_common.h"

#include <algorithm>
#include <mutex>

#include "platform/code_page_conversion.h"

namespace varnelo::platform {

namespace {

std::mutex& limitsMutex() {
  static std::mutex mutex;
  return mutex;
}

TransferLimits& limitsInForce() {
  static TransferLimits limits = kDefaultTransferLimits;
  return limits;
}

}  // namespace

void setTransferLimitsForTesting(const TransferLimits& limits) {
  std::lock_guard guard(limitsMutex());
  limitsInForce() = limits;
}

TransferLimits transferLimits() {
  std::lock_guard guard(limitsMutex());
  return limitsInForce();
}

bool copyRawHeaderText(const std::string& headers, char* buffer, std::size_t& bufferLength) {
  if (!buffer || bufferLength < headers.size() + 1) {
    bufferLength = headers.size() + 1;
    return false;
  }
  std::copy(headers.begin(), headers.end(), buffer);
  buffer[headers.size()] = '\0';
  bufferLength = headers.size();
  return true;
}

namespace windows {

std::wstring wideFrom936(std::string_view text) {
  std::u16string wide;
  multiByteToWide(936, text, wide);
  return std::wstring(wide.begin(), wide.end());
}

std::string text936FromWide(std::wstring_view wide) {
  std::string text;
  wideToMultiByte(936, std::u16string(wide.begin(), wide.end()), text);
  return text;
}

long boundedTimeoutMs(long timeoutMs, long boundMs) {
  if (boundMs <= 0) return timeoutMs;
  if (timeoutMs <= 0) return boundMs;
  return std::min(timeoutMs, boundMs);
}

BodyBounds::BodyBounds() : limits_(transferLimits()), start_(Clock::now()), windowStart_(start_) {}

bool BodyBounds::accept(std::size_t bytes) {
  total_ += bytes;
  inWindow_ += bytes;
  if (total_ > kMaxResponseBodyBytes) return false;
  const Clock::time_point now = Clock::now();
  auto elapsedMs = [now](Clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(now - since).count();
  };
  if (limits_.totalTimeoutMs > 0 && elapsedMs(start_) > limits_.totalTimeoutMs) return false;
  // A read may have waited longer than one window: the floor then holds
  // for the whole time since the window began.
  const long long windowElapsed = elapsedMs(windowStart_);
  if (limits_.lowSpeedWindowMs > 0 && limits_.lowSpeedBytes > 0 &&
      windowElapsed >= limits_.lowSpeedWindowMs) {
    const long double floor = static_cast<long double>(limits_.lowSpeedBytes) * windowElapsed /
                              limits_.lowSpeedWindowMs;
    if (static_cast<long double>(inWindow_) < floor) return false;
    windowStart_ = now;
    inWindow_ = 0;
  }
  return true;
}

}  // namespace windows

}  // namespace varnelo::platform
