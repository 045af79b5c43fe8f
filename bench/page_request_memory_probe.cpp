// The memory of the page request over many pages: fetches one small page
// from a loopback server again and again and prints the process's memory
// every 1000 pages, through fetchWithWinHttp ("ours") or, on Windows,
// through bare WinHttp calls with the same options ("bare"). A probe, not a
// test: a rise that goes on page after page is read from its lines.
// usage: page_request_memory_probe [ours|bare|note] [pages] [threads]
// (each page on a thread of its own, `threads` at once, as the page
// workers run; "note" makes no request, it only notes a failure.)
//
// Under Wine 8 (build-windows, 2 KiB pages on loopback), resident KiB:
//   ours, 1 at once:   23384 at 100 pages, 23396 at 4000
//   bare, 20 at once:  27956 at 100 pages, 30304 at 10000
//   ours, 20 at once:  35008 at 100, 50340 at 4000, 58348 at 8000, then
//                      58364 at 20000: the heap grows to its size, no leak
// Before the page threads lost their thread_locals with destructors, 3 of
// 6 runs of ours with 20 at once died in RtlFreeHeap at a thread's end
// (after 1000 to 6000 pages); since, none of 6 has. Linux: 14280 KiB at
// 100 pages, 14548 at 3000, 20 at once.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "http/winhttp_request.h"
#include "support/test_socket.h"

#ifdef _WIN32
#include <windows.h>
#include <psapi.h>
#include <winhttp.h>
#endif

namespace {

namespace sockets = varnelo::testing::sockets;

// Answers every connection with `answer` and closes it, keeping nothing of
// what it was asked (the test servers keep every request, which would be
// a rise of their own).
class PlainServer {
 public:
  explicit PlainServer(std::string answer) : answer_(std::move(answer)) {
    listening_ = sockets::listenOnLoopback(port_);
    thread_ = std::thread([this] { serve(); });
  }
  ~PlainServer() {
    sockets::stopListening(listening_);
    thread_.join();
    sockets::releaseListening(listening_);
  }
  int port() const { return port_; }

 private:
  void serve() {
    for (;;) {
      const sockets::Socket connection = sockets::acceptConnection(listening_);
      if (connection == sockets::kNoSocket) return;
      // The whole request: up to its empty line.
      std::string request;
      char buffer[4096];
      while (request.find("\r\n\r\n") == std::string::npos) {
        const std::size_t got = sockets::receive(connection, buffer, sizeof buffer);
        if (got == 0) break;
        request.append(buffer, got);
      }
      for (std::size_t sent = 0; sent < answer_.size();) {
        const long n = sockets::sendSome(connection, answer_.data() + sent, answer_.size() - sent);
        if (n < 0) break;
        sent += static_cast<std::size_t>(n);
      }
      sockets::shutdownWrite(connection);
      sockets::closeSocket(connection);
    }
  }

  std::string answer_;
  int port_ = 0;
  sockets::Socket listening_ = sockets::kNoSocket;
  std::thread thread_;
};

// The process's resident memory (working set) in KiB.
long long memoryKiB() {
#ifdef _WIN32
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (!::K32GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters)) return -1;
  return static_cast<long long>(counters.WorkingSetSize / 1024);
#else
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atoll(line.c_str() + 6);
  return -1;
#endif
}

#ifdef _WIN32
void CALLBACK noteSent(HINTERNET, DWORD_PTR, DWORD, LPVOID, DWORD) {}

// One page as the page request asks for it, with no helper thread and no
// object of ours: a session, a connection and a request, the same options
// set, the body read whole, the handles closed child first.
bool bareWinHttpPage(int port) {
  HINTERNET session = ::WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                    WINHTTP_NO_PROXY_BYPASS, 0);
  ::WinHttpSetTimeouts(session, 61000, 61000, 31000, 31000);
  HINTERNET connection = ::WinHttpConnect(session, L"127.0.0.1", static_cast<INTERNET_PORT>(port), 0);
  HINTERNET request = ::WinHttpOpenRequest(connection, L"GET", L"/", nullptr, WINHTTP_NO_REFERER,
                                           WINHTTP_DEFAULT_ACCEPT_TYPES, 0);
  DWORD responseMs = 31000;
  ::WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &responseMs, sizeof responseMs);
  DWORD disable = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_COOKIES;
  ::WinHttpSetOption(request, WINHTTP_OPTION_DISABLE_FEATURE, &disable, sizeof disable);
  DWORD_PTR context = 1;
  ::WinHttpSetOption(request, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context);
  ::WinHttpSetStatusCallback(request, noteSent, WINHTTP_CALLBACK_FLAG_SEND_REQUEST, 0);
  DWORD security = 0x3300;
  ::WinHttpSetOption(request, WINHTTP_OPTION_SECURITY_FLAGS, &security, sizeof security);
  const wchar_t* headers = L"Accept: */*\r\nUser-Agent: probe";
  ::WinHttpAddRequestHeaders(request, headers, static_cast<DWORD>(-1), WINHTTP_ADDREQ_FLAG_ADD);
  bool ok = ::WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) &&
            ::WinHttpReceiveResponse(request, nullptr);
  std::string body;
  for (DWORD available = 0; ok && ::WinHttpQueryDataAvailable(request, &available) && available > 0;) {
    std::string piece(available, '\0');
    DWORD got = 0;
    ok = ::WinHttpReadData(request, piece.data(), available, &got) != FALSE;
    body.append(piece, 0, got);
  }
  DWORD size = 0;
  ::WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                        WINHTTP_NO_OUTPUT_BUFFER, &size, WINHTTP_NO_HEADER_INDEX);
  ::WinHttpCloseHandle(request);
  ::WinHttpCloseHandle(connection);
  ::WinHttpCloseHandle(session);
  return ok && !body.empty();
}
#endif

// One page through the request `mode` names; true when it came.
bool fetchPage(const std::string& mode, const std::string& url, int port, int n) {
  if (mode == "note") {
    // No request: only the failure note every request leaves on its thread.
    varnelo::platform::noteTransferFailure(varnelo::platform::TransferFailure::timedOut, url);
    varnelo::platform::clearTransferFailure();
    varnelo::platform::noteTransferFailure(varnelo::platform::TransferFailure::timedOut, url);
    return true;
  }
  if (mode == "bare") {
#ifdef _WIN32
    return bareWinHttpPage(port);
#else
    (void)port;
    return false;
#endif
  }
  // As the page worker asks: header lines, every output, and an address
  // of its own for each page.
  varnelo::Text headers, status, finalUrl;
  varnelo::Bytes body;
  varnelo::platform::TransferFailure failure = varnelo::platform::TransferFailure::none;
  struct FailureClearedAtEnd {
    ~FailureClearedAtEnd() { varnelo::platform::clearTransferFailure(); }
  } clearedAtEnd;
  return !varnelo::fetchWithWinHttp({.url = url + "?page=" + std::to_string(n),
                                     .headers = "Accept: */*\r\nUser-Agent: probe",
                                     .responseHeaders = &headers,
                                     .statusText = &status,
                                     .body = &body,
                                     .failure = &failure,
                                     .finalUrl = &finalUrl})
              .empty();
}

}  // namespace

// usage: page_request_memory_probe [ours|bare] [pages] [threads]
int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "ours";
  const int pages = argc > 2 ? std::atoi(argv[2]) : 10000;
  const int threads = argc > 3 ? std::max(1, std::atoi(argv[3])) : 1;
  const std::string page = "<html><head><title>probe</title></head><body>" + std::string(2000, 'x') +
                           "<img src=\"a.jpg\"></body></html>";
  PlainServer server("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                     std::to_string(page.size()) + "\r\nConnection: close\r\n\r\n" + page);
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/";
  // The pages go in rounds of `threads` at once, as page workers run.
  std::atomic<int> failed{0};
  for (int done = 0; done < pages;) {
    std::vector<std::thread> round;
    for (int t = 0; t < threads && done < pages; ++t, ++done)
      round.emplace_back([&, n = done] {
        if (!fetchPage(mode, url, server.port(), n)) ++failed;
      });
    for (std::thread& worker : round) worker.join();
    const int before = done - static_cast<int>(round.size());
    if (done / 1000 != before / 1000 || (before < 100 && done >= 100))
      std::printf("%s, %d at once, page %6d: %8lld KiB, %d failed\n", mode.c_str(), threads, done, memoryKiB(),
                  failed.load());
    std::fflush(stdout);
  }
  return failed == 0 ? 0 : 1;
}
