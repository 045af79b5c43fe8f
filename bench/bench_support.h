// What the benchmarks share: a scratch directory, the process's CPU time,
// and nginx on loopback as the server of a job.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace varnelo::bench {

// Seconds of CPU (user + system) the process has used so far.
inline double processCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// A fresh directory (below /dev/shm when there is one, so that the disk is
// not what is measured) that is removed again.
class ScratchDir {
 public:
  ScratchDir() {
    namespace fs = std::filesystem;
    std::string pattern =
        (fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path()) /
        "varnelo-bench-XXXXXX";
    path_ = mkdtemp(pattern.data()) ? fs::path(pattern) : fs::path();
  }
  ~ScratchDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline sockaddr_in loopbackAddress(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  return address;
}

// A free port on 127.0.0.1 (free when asked; nginx takes it right after).
inline int freePort() {
  int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = loopbackAddress(0);
  bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  close(probe);
  return ntohs(address.sin_port);
}

// Waits (at most 5 s) until something listens on 127.0.0.1:`port`.
inline bool waitForListener(int port) {
  const sockaddr_in address = loopbackAddress(port);
  for (int i = 0; i < 500; ++i) {
    int probe = socket(AF_INET, SOCK_STREAM, 0);
    const bool up = connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(probe);
    if (up) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// nginx serving `root` on 127.0.0.1:`port` in the foreground, as a child;
// `httpLines` and `serverLines` go into its http and server blocks.
class Nginx {
 public:
  Nginx(const std::filesystem::path& workDir, const std::filesystem::path& root, int port,
        const std::string& httpLines = "", const std::string& serverLines = "") {
    const std::filesystem::path config = workDir / "nginx.conf";
    std::ofstream(config) << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
                          << "error_log " << (workDir / "error.log").string() << ";\n"
                          << "pid " << (workDir / "nginx.pid").string() << ";\n"
                          << "events { worker_connections 1024; }\n"
                          << "http {\n  access_log off;\n  keepalive_requests 100000;\n"
                          << httpLines
                          << "  client_body_temp_path " << (workDir / "tmp").string() << ";\n"
                          << "  server {\n    listen 127.0.0.1:" << port << ";\n"
                          << "    root " << root.string() << ";\n"
                          << serverLines << "  }\n}\n";
    std::vector<std::string> args = {"nginx", "-p", workDir.string() + "/", "-e",
                                     (workDir / "error.log").string(), "-c", config.string()};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, "nginx", nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
  }
  ~Nginx() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  Nginx(const Nginx&) = delete;
  Nginx& operator=(const Nginx&) = delete;
  bool started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

}  // namespace varnelo::bench
