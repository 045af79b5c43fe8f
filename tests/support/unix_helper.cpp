/*
 * Starts Linux programs from a Windows test program under Wine through a helper script, passing
 * the script a fresh pid file followed by the program's arguments. The constructor waits for the
 * program's port to accept connections; the destructor reads a process id from that file and ends
 * the process with /bin/kill. TlsForwarder uses this to put socat in front of a plain port, so
 * that TLS is offered on a new free port.
 */
#include "support/unix_helper.h"

#include <windows.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/start_process.h"
#include "support/test_socket.h"

namespace varnelo::testing {

namespace {

// The Windows name of a Unix path: Wine maps the Unix root to drive Z:.
std::wstring windowsPath(const std::string& unixPath) {
  return L"Z:" + std::wstring(unixPath.begin(), unixPath.end());
}

// Starts `commandLine` and lets it run on its own.
bool spawn(const std::string& commandLine) {
  std::wstring line(commandLine.begin(), commandLine.end());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!startProcess(line.data(), false, CREATE_NO_WINDOW, nullptr, &startup, &process)) return false;
  ::CloseHandle(process.hThread);
  ::WaitForSingleObject(process.hProcess, 5000);
  ::CloseHandle(process.hProcess);
  return true;
}

std::string quotedArgument(const std::string& argument) { return "\"" + argument + "\""; }

std::string uniquePidFile() {
  static std::atomic<int> counter{0};
  return std::string(VARNELO_TEST_HELPER_DIR) + "/helper-" + std::to_string(::GetCurrentProcessId()) +
         "-" + std::to_string(counter++) + ".pid";
}

}  // namespace

bool UnixHelper::available() {
  return ::GetFileAttributesW(windowsPath(VARNELO_TEST_HELPER_SCRIPT).c_str()) != INVALID_FILE_ATTRIBUTES;
}

UnixHelper::UnixHelper(const std::vector<std::string>& argv, int port) : pidFile_(uniquePidFile()) {
  if (!available()) return;
  ::CreateDirectoryW(windowsPath(VARNELO_TEST_HELPER_DIR).c_str(), nullptr);
  // The wrapper ends at once: it becomes the program in the background, by
  // "&" of a shell started for it.
  std::string command = quotedArgument(VARNELO_TEST_HELPER_SCRIPT) + " " + quotedArgument(pidFile_);
  for (const std::string& argument : argv) command += " " + quotedArgument(argument);
  if (!spawn("/bin/sh -c " + quotedArgument(command + " </dev/null >/dev/null 2>&1 &"))) return;
  // Up to 200 tries, 25 ms apart, about five seconds in all; started_ stays false if the port
  // never accepts a connection.
  for (int tries = 0; tries < 200; ++tries) {
    if (sockets::acceptsOnLoopback(port)) {
      started_ = true;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
}

UnixHelper::~UnixHelper() {
  std::ifstream in(std::filesystem::path(windowsPath(pidFile_)));
  std::string pid;
  // A missing or empty pid file leaves nothing to stop, and then the file is not deleted either.
  if (!(in >> pid)) return;
  in.close();
  spawn("/bin/kill " + pid);
  ::DeleteFileW(windowsPath(pidFile_).c_str());
}

// port_ is picked before the helper starts and given to socat as its listening port; with fork,
// socat serves each connection in its own process.
TlsForwarder::TlsForwarder(int plainPort) : port_(sockets::freeLoopbackPort()) {
  helper_ = std::make_unique<UnixHelper>(
      std::vector<std::string>{"/usr/bin/socat",
                               "OPENSSL-LISTEN:" + std::to_string(port_) +
                                   ",bind=127.0.0.1,reuseaddr,fork,verify=0,cert=" VARNELO_TEST_TLS_PEM,
                               "TCP:127.0.0.1:" + std::to_string(plainPort)},
      port_);
}

}  // namespace varnelo::testing
