#include "platform/console.h"

#include <errno.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace varnelo::platform {

namespace {

std::atomic<const char*> interruptFarewell{nullptr};

void sayFarewellAndDie(int signalNumber) {
  if (const char* farewell = interruptFarewell.load()) {
    ssize_t ignored = ::write(STDERR_FILENO, farewell, std::strlen(farewell));
    (void)ignored;
  }
  ::signal(signalNumber, SIG_DFL);
  ::raise(signalNumber);
}

}  // namespace

std::string_view endOfInputKeys() { return "Ctrl-D"; }

bool isTerminal(int fd) { return ::isatty(fd) == 1; }

int terminalColumns(int fd) {
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

bool enableTerminalSequences(int) { return true; }

bool writeAll(int fd, std::string_view utf8) {
  size_t done = 0;
  while (done < utf8.size()) {
    const ssize_t wrote = ::write(fd, utf8.data() + done, utf8.size() - done);
    if (wrote > 0) {
      done += static_cast<size_t>(wrote);
    } else if (wrote < 0 && errno == EINTR) {
      continue;
    } else {
      return false;
    }
  }
  return true;
}

void setInterruptFarewell(const char* farewell) {
  interruptFarewell.store(farewell);
  const auto handler = farewell != nullptr ? sayFarewellAndDie : SIG_DFL;
  ::signal(SIGINT, handler);
  ::signal(SIGTERM, handler);
}

void ignoreBrokenPipe() { ::signal(SIGPIPE, SIG_IGN); }

std::vector<std::string> commandLineArguments(int argc, char** argv) {
  return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
}

}  // namespace varnelo::platform
