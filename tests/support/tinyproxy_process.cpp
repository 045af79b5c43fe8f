/*
 * Runs tinyproxy as a separate proxy process on a free loopback port with its own generated
 * configuration, optionally with Basic credentials. Under Wine the Linux binary is started through
 * UnixHelper, which also waits for the port and stops the process when it goes; elsewhere the
 * program forks and execs it directly, polls the port, and kills and reaps the child in the
 * destructor. On both platforms port_ stays 0 unless the proxy was seen accepting connections,
 * which is what running() reports.
 */
#include "support/tinyproxy_process.h"

#ifdef _WIN32

#include <windows.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "support/test_socket.h"
#include "support/unix_helper.h"

// Under Wine the Linux tinyproxy runs beside the test program as a Unix
// helper, its configuration in the helpers' folder; on Windows proper there
// is none, and the proxy tests skip.
namespace varnelo::testing {

namespace {

constexpr const char* kBinary = "/usr/bin/tinyproxy";

std::wstring windowsPath(const std::string& unixPath) {
  // Each byte becomes one wide character, so the path is taken as ASCII; Wine shows the Unix root
  // as drive Z:.
  return L"Z:" + std::wstring(unixPath.begin(), unixPath.end());
}

}  // namespace

bool TinyproxyProcess::installed() {
  return UnixHelper::available() && ::GetFileAttributesW(windowsPath(kBinary).c_str()) != INVALID_FILE_ATTRIBUTES;
}

TinyproxyProcess::TinyproxyProcess(const std::string& basicUser, const std::string& basicPassword) {
  if (!installed()) return;
  // The process id and the counter give every configuration file its own name, both across test
  // programs and across several proxies in one program sharing the helpers' folder.
  static std::atomic<int> counter{0};
  const int port = sockets::freeLoopbackPort();
  const std::string config = std::string(VARNELO_TEST_HELPER_DIR) + "/tinyproxy-" +
                             std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(counter++) + ".conf";
  ::CreateDirectoryW(windowsPath(VARNELO_TEST_HELPER_DIR).c_str(), nullptr);
  {
    // The inner block closes the file, so the configuration is complete on disk before the proxy
    // reads it.
    std::ofstream out(std::filesystem::path(windowsPath(config)), std::ios::binary);
    out << "Port " << port << "\nListen 127.0.0.1\nTimeout 30\nMaxClients 100\n"
        << "Allow 127.0.0.1\nLogLevel Critical\n";
    if (!basicUser.empty()) out << "BasicAuth " << basicUser << " " << basicPassword << "\n";
  }
  helper_ = std::make_unique<UnixHelper>(std::vector<std::string>{kBinary, "-d", "-c", config}, port);
  // port_ is set only when the helper saw the port accept connections, so running() stays false
  // otherwise.
  if (helper_->started()) port_ = port;
}

TinyproxyProcess::~TinyproxyProcess() = default;

std::string TinyproxyProcess::address() const { return "127.0.0.1:" + std::to_string(port_); }

}  // namespace varnelo::testing
#else

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace varnelo::testing {

namespace {

constexpr const char* kBinary = "/usr/bin/tinyproxy";

// A port of 127.0.0.1 that nothing listened on a moment ago.
int freePort() {
  // Binding to port 0 lets the system choose a port; the socket is closed again before tinyproxy
  // binds, so the port is only likely to be still free.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

bool accepts(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

bool TinyproxyProcess::installed() { return ::access(kBinary, X_OK) == 0; }

TinyproxyProcess::TinyproxyProcess(const std::string& basicUser,
                                   const std::string& basicPassword) {
  if (!installed()) return;
  int port = freePort();
  std::string config = (dir_.path() / "tinyproxy.conf").string();
  {
    std::ofstream out(config);
    out << "Port " << port << "\nListen 127.0.0.1\nTimeout 30\nMaxClients 100\n"
        << "Allow 127.0.0.1\nLogLevel Critical\n";
    if (!basicUser.empty()) out << "BasicAuth " << basicUser << " " << basicPassword << "\n";
  }
  pid_ = ::fork();
  if (pid_ == 0) {
    // In the child, stdout and stderr go to /dev/null so the proxy's output does not mix with the
    // test's; exit status 127 marks a failed exec.
    int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execl(kBinary, kBinary, "-d", "-c", config.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  if (pid_ < 0) return;
  // Polls up to 100 times, 50 ms apart, for about five seconds in all, until the port accepts
  // connections.
  for (int tries = 0; tries < 100; ++tries) {
    if (accepts(port)) {
      port_ = port;
      return;
    }
    int status;
    // A child that has already exited, for example after a failed exec or a bad configuration, is
    // reaped here and pid_ reset, so the destructor does not signal it.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

TinyproxyProcess::~TinyproxyProcess() {
  // SIGTERM followed by a blocking waitpid ensures the proxy has exited and been reaped before
  // dir_, which holds its configuration, is removed after this body.
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
}

std::string TinyproxyProcess::address() const { return "127.0.0.1:" + std::to_string(port_); }

}  // namespace varnelo::testing
#endif
