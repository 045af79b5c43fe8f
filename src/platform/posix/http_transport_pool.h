// The libcurl handles every exchange of the process shares: libcurl's
// global state, a share object holding DNS answers and TLS sessions (one
// mutex per kind of data; libcurl does not support sharing connections or
// cookies between threads that run at once), and a pool of idle drivers,
// each used by one thread at a time, whose live connections survive
// between requests.
#pragma once

#include <curl/curl.h>

#include <memory>

namespace varnelo::platform {

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;

// An easy handle and the multi handle that drives it. The live connections
// sit in the multi handle's cache, so the pair stays together in the pool.
struct Driver {
  MultiHandle multi;
  EasyHandle easy;
  explicit operator bool() const { return multi && easy; }
};

// Runs libcurl's global set-up once; later calls do nothing.
void initialiseTransportPool();

// The share object every handle uses; null when libcurl could not make one.
CURLSH* transportShare();

// An idle driver from the pool, or a new one; an empty driver when libcurl
// cannot make one.
Driver acquireDriver();

// Returns a driver (its easy handle not attached to its multi handle) to
// the pool with every option reset; its connections stay open for the
// next request.
void releaseDriver(Driver driver);

}  // namespace varnelo::platform
