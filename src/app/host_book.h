// What one job knows of the hosts it asks: which ones failed to connect too
// often to be asked again, and how many requests to each run at once.
#pragma once

#include <condition_variable>
#include <map>
#include <mutex>

#include "platform/transfer_failure.h"
#include "text/types.h"

namespace varnelo {

// After this many connection failures in a row (no answer between), a host
// is given up for the rest of the job.
inline constexpr int kConnectionFailuresToGiveUp = 3;

// The key a host is known by: its lower-cased name and its port
// ("example.com:80"), from a page or picture address.
Text hostKeyOf(const Text& address);

// Per host (see hostKeyOf), the connection failures in a row and the
// requests under way. Safe to use from any thread.
class HostBook {
 public:
  // `perHostLimit`: at most this many requests at once to one host; 0: no
  // limit.
  explicit HostBook(int perHostLimit = 0);
  HostBook(const HostBook&) = delete;
  HostBook& operator=(const HostBook&) = delete;

  // One request's hold on its host's share of the limit; released when it
  // goes out of scope.
  class Turn {
   public:
    Turn(Turn&& other) noexcept;
    Turn& operator=(Turn&&) = delete;
    Turn(const Turn&) = delete;
    ~Turn();

   private:
    friend class HostBook;
    Turn(HostBook* book, Text key) : book_(book), key_(std::move(key)) {}
    HostBook* book_;
    Text key_;
  };

  // Waits (without CPU use) until fewer than the limit of requests to `key`
  // run, and takes a turn; returns at once without a limit.
  Turn take(const Text& key);

  // True when `key` has failed to connect kConnectionFailuresToGiveUp times
  // in a row.
  bool gaveUp(const Text& key) const;

  // Notes how a request to `key` ended: a connection failure (see
  // platform::isConnectionFailure) counts one more in a row; `answered` (a
  // response came, whatever its status) or any failure after the connection
  // was made clears the count; a request not sent, or one that ended with no
  // failure named and no answer, changes nothing.
  void note(const Text& key, platform::TransferFailure failure, bool answered);

  // Forgets every host's connection failures, for a new job: a host one
  // job gave up is asked again in the next, where it may have come back.
  // The requests under way stay counted.
  void forgetFailures();

  // Requests under way to `key` now (for tests and displays).
  int running(const Text& key) const;

 private:
  struct Host {
    int failuresInRow = 0;
    int running = 0;
  };
  void release(const Text& key);

  const int limit_;
  mutable std::mutex mutex_;
  std::condition_variable turnFreed_;
  std::map<Text, Host> hosts_;
};

}  // namespace varnelo
