#include "app/host_book.h"

#include <string>
#include <utility>

#include "http/wininet_request.h"

namespace varnelo {

using platform::TransferFailure;

Text hostKeyOf(const Text& address) {
  return hostOfUrl(address) + ":" + std::to_string(portOfUrl(address));
}

HostBook::HostBook(int perHostLimit) : limit_(perHostLimit > 0 ? perHostLimit : 0) {}

HostBook::Turn::Turn(Turn&& other) noexcept : book_(other.book_), key_(std::move(other.key_)) {
  other.book_ = nullptr;
}

HostBook::Turn::~Turn() {
  if (book_) book_->release(key_);
}

HostBook::Turn HostBook::take(const Text& key) {
  if (limit_ == 0) return Turn(nullptr, Text());
  std::unique_lock<std::mutex> lock(mutex_);
  turnFreed_.wait(lock, [&] { return hosts_[key].running < limit_; });
  ++hosts_[key].running;
  return Turn(this, key);
}

void HostBook::release(const Text& key) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    --hosts_[key].running;
  }
  // Waiters for other hosts wake and wait again; the limit is small.
  turnFreed_.notify_all();
}

bool HostBook::gaveUp(const Text& key) const {
  std::lock_guard<std::mutex> guard(mutex_);
  const auto found = hosts_.find(key);
  return found != hosts_.end() && found->second.failuresInRow >= kConnectionFailuresToGiveUp;
}

void HostBook::forgetFailures() {
  std::lock_guard<std::mutex> guard(mutex_);
  for (auto& entry : hosts_) entry.second.failuresInRow = 0;
}

void HostBook::note(const Text& key, TransferFailure failure, bool answered) {
  const bool connectionFailed = platform::isConnectionFailure(failure);
  // Connected, then something else went wrong: the host is there.
  const bool reached = answered || (failure != TransferFailure::none && failure != TransferFailure::notSent &&
                                    !connectionFailed);
  if (!connectionFailed && !reached) return;
  std::lock_guard<std::mutex> guard(mutex_);
  Host& host = hosts_[key];
  // Nothing new is asked of a host given up, but a request that was under
  // way before may still get through: then it is there after all.
  host.failuresInRow = connectionFailed ? host.failuresInRow + 1 : 0;
}

int HostBook::running(const Text& key) const {
  std::lock_guard<std::mutex> guard(mutex_);
  const auto found = hosts_.find(key);
  return found == hosts_.end() ? 0 : found->second.running;
}

}  // namespace varnelo
