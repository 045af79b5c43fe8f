/*
 * Holds the process-wide libcurl state: one global initialisation, a share object for DNS answers
 * and TLS sessions, and a bounded stack of idle drivers. All of it lives in a TransportGlobals
 * singleton that is built lazily, and the free functions at the end reach it through globals().
 * acquire pops the driver released most recently, or makes a new pair when none is idle. release
 * resets the easy handle's options before parking it, and destroys it when 32 drivers are already
 * idle.
 */
#include "platform/posix/http_transport_pool.h"

#include <array>
#include <mutex>
#include <vector>

namespace varnelo::platform {

namespace {

struct ShareDeleter {
  void operator()(CURLSH* share) const { curl_share_cleanup(share); }
};
using ShareHandle = std::unique_ptr<CURLSH, ShareDeleter>;

class TransportGlobals {
 public:
  TransportGlobals() {
    // The global initialisation comes before the share object or any handle is made.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    share_.reset(curl_share_init());
    if (share_) {
      curl_share_setopt(share_.get(), CURLSHOPT_LOCKFUNC, &TransportGlobals::lock);
      curl_share_setopt(share_.get(), CURLSHOPT_UNLOCKFUNC, &TransportGlobals::unlock);
      // USERDATA is this object, which lets the static lock callbacks reach locks_. The singleton
      // stays at one address for the life of the process.
      curl_share_setopt(share_.get(), CURLSHOPT_USERDATA, this);
      curl_share_setopt(share_.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
      curl_share_setopt(share_.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
  }

  CURLSH* share() const { return share_.get(); }

  Driver acquire() {
    {
      std::lock_guard guard(poolMutex_);
      if (!idle_.empty()) {
        Driver driver = std::move(idle_.back());
        idle_.pop_back();
        return driver;
      }
    }
    // Made outside the pool lock. Either handle may be null, and Driver's bool test reports that.
    return Driver{MultiHandle(curl_multi_init()), EasyHandle(curl_easy_init())};
  }

  void release(Driver driver) {
    // An empty driver is dropped, not pooled.
    if (!driver) return;
    curl_easy_reset(driver.easy.get());
    std::lock_guard guard(poolMutex_);
    // Once 32 drivers are idle, the one given back is destroyed here, together with the
    // connections it holds.
    if (idle_.size() < kMaxIdleHandles) idle_.push_back(std::move(driver));
  }

 private:
  static constexpr size_t kMaxIdleHandles = 32;

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<TransportGlobals*>(self)->locks_[static_cast<size_t>(data)].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<TransportGlobals*>(self)->locks_[static_cast<size_t>(data)].unlock();
  }

  // One mutex per curl_lock_data value, indexed by that value, so DNS locking and TLS-session
  // locking never wait on each other.
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks_;
  ShareHandle share_;
  std::mutex poolMutex_;
  std::vector<Driver> idle_;
};

TransportGlobals& globals() {
  static TransportGlobals instance;
  return instance;
}

}  // namespace

void initialiseTransportPool() { globals(); }
CURLSH* transportShare() { return globals().share(); }
Driver acquireDriver() { return globals().acquire(); }
void releaseDriver(Driver driver) { globals().release(std::move(driver)); }

}  // namespace varnelo::platform
