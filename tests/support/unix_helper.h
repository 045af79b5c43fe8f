// Windows test executables under Wine: a Linux program that a test needs
// beside it (the TLS side of the HTTPS test server, the proxy), started
// through Wine's CreateProcess, which runs Unix programs, and stopped by its
// process id when the object goes. On Windows proper there is no such
// program: started() is false and the test skips.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace varnelo::testing {

class UnixHelper {
 public:
  // Starts `argv` (absolute Unix paths) and waits until 127.0.0.1:`port`
  // accepts connections.
  UnixHelper(const std::vector<std::string>& argv, int port);
  ~UnixHelper();
  UnixHelper(const UnixHelper&) = delete;
  UnixHelper& operator=(const UnixHelper&) = delete;

  bool started() const { return started_; }

  // True when Unix programs can be started from here (under Wine).
  static bool available();

 private:
  std::string pidFile_;  // Unix path
  bool started_ = false;
};

// The TLS side of an HTTPS test server: socat with a throwaway self-signed
// certificate for 127.0.0.1, forwarding each connection in clear to the
// plain server's port.
class TlsForwarder {
 public:
  explicit TlsForwarder(int plainPort);
  int port() const { return port_; }
  bool started() const { return helper_ && helper_->started(); }

 private:
  int port_ = 0;
  std::unique_ptr<UnixHelper> helper_;
};

}  // namespace varnelo::testing
