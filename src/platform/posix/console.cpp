#include "platform/console.h"

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace varnelo::platform {

namespace {

std::atomic<const char*> interruptFarewell{nullptr};
std::atomic<bool> catching{false};
std::atomic<int> caughtSignal{0};  // the first signal noted while catching; 0: none

// Runs in whichever thread the signal lands on: only atomics and write.
void onInterruption(int signalNumber) {
  int none = 0;
  if (catching.load() && caughtSignal.compare_exchange_strong(none, signalNumber)) return;
  if (const char* farewell = interruptFarewell.load()) {
    ssize_t ignored = ::write(STDERR_FILENO, farewell, std::strlen(farewell));
    (void)ignored;
  }
  ::signal(signalNumber, SIG_DFL);
  ::raise(signalNumber);
}

// Sends SIGINT, SIGTERM and SIGHUP to onInterruption (or back to their
// default).
// A signal ignored when the process started (a job started in the
// background by a shell without job control) stays ignored.
void handleInterruptions(bool handle) {
  for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction current {};
    if (::sigaction(signalNumber, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = handle ? onInterruption : SIG_DFL;
    ::sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(signalNumber, &action, nullptr);
  }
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
  handleInterruptions(farewell != nullptr || catching.load());
}

void catchInterruptions() {
  catching.store(true);
  handleInterruptions(true);
}

Interruption interruption() {
  switch (caughtSignal.load()) {
    case 0: return Interruption::none;
    case SIGTERM: return Interruption::terminate;
    case SIGHUP: return Interruption::hangUp;
    default: return Interruption::interrupt;
  }
}

void endAfterInterruption(Interruption how) {
  const int signalNumber = how == Interruption::terminate ? SIGTERM
                           : how == Interruption::hangUp  ? SIGHUP
                                                          : SIGINT;
  ::signal(signalNumber, SIG_DFL);
  sigset_t just{};
  ::sigemptyset(&just);
  ::sigaddset(&just, signalNumber);
  ::pthread_sigmask(SIG_UNBLOCK, &just, nullptr);
  ::raise(signalNumber);
  ::_exit(128 + signalNumber);  // the signal was ignored from the start
}

void ignoreBrokenPipe() { ::signal(SIGPIPE, SIG_IGN); }

std::vector<std::string> commandLineArguments(int argc, char** argv) {
  return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
}

}  // namespace varnelo::platform
