// Runs the built varnelo-cli as a child process in a directory, with a given
// standard input, and collects its exit status and output.
#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/start_process.h"
#include "support/temp_dir.h"

namespace varnelo::cli::testing {

struct CliRun {
  // As a shell tells it: the exit status, or 128 + the signal that ended the
  // process; -1 when the watchdog ended it or it could not be started.
  int exitCode = -1;
  std::string out;
  std::string err;
};

// The summary line (the first line of `out`) without its "; <seconds> s"
// and what follows it.
inline std::string summaryFigures(const std::string& out) {
  const std::string line = out.substr(0, out.find('\n'));
  const auto seconds = line.find(" s", line.rfind(" bytes ("));
  const auto cut = seconds == std::string::npos ? std::string::npos : line.rfind("; ", seconds);
  return cut == std::string::npos ? line : line.substr(0, cut);
}

#ifdef _WIN32

namespace detail {

// `argument` quoted for a Windows command line, which the C runtime of the
// child splits back into the same argument.
inline std::wstring quoted(const std::wstring& argument) {
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out.push_back(c);
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

inline std::wstring wideOf(const std::string& utf8) {
  if (utf8.empty()) return std::wstring();
  const int length = static_cast<int>(utf8.size());
  std::wstring wide(static_cast<std::size_t>(::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0)),
                    L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, wide.data(), static_cast<int>(wide.size()));
  return wide;
}

// varnelo-cli.exe of the same build: src/cli/ beside the tests/ folder that
// holds this test program.
inline std::wstring cliPath() {
  wchar_t self[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  return (std::filesystem::path(self).parent_path().parent_path() / L"src" / L"cli" / L"varnelo-cli.exe")
      .wstring();
}

// A handle the child inherits, to a file opened for `access`.
inline HANDLE inheritableFile(const std::filesystem::path& path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  return ::CreateFileW(path.wstring().c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                       disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace detail

// Runs varnelo-cli with `args` (UTF-8) in `dir`. `input` is written to a
// file that becomes standard input (none: NUL). Standard output and error go
// to files next to it. A run that outlives `timeout` is ended.
inline CliRun runCli(const std::filesystem::path& dir, std::vector<std::string> args,
                     const std::optional<std::string>& input = std::nullopt,
                     std::chrono::seconds timeout = std::chrono::seconds(90)) {
  const std::filesystem::path io = dir / ".cli-io";
  std::filesystem::create_directories(io);
  const std::filesystem::path inPath = input ? io / "stdin" : std::filesystem::path(L"NUL");
  if (input) std::ofstream(inPath, std::ios::binary) << *input;
  const std::filesystem::path outPath = io / "stdout";
  const std::filesystem::path errPath = io / "stderr";
  CliRun run;
  {
    const HANDLE in = detail::inheritableFile(inPath, GENERIC_READ, OPEN_EXISTING);
    const HANDLE out = detail::inheritableFile(outPath, GENERIC_WRITE, CREATE_ALWAYS);
    const HANDLE err = detail::inheritableFile(errPath, GENERIC_WRITE, CREATE_ALWAYS);
    std::wstring commandLine = detail::quoted(detail::cliPath());
    for (const std::string& arg : args) commandLine += L" " + detail::quoted(detail::wideOf(arg));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    const std::wstring workDir = dir.wstring();
    const bool started = varnelo::testing::startProcess(commandLine.data(), true, CREATE_NO_WINDOW,
                                                        workDir.c_str(), &startup, &process);
    const DWORD startError = started ? 0 : ::GetLastError();
    for (HANDLE h : {in, out, err}) {
      if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
    }
    if (!started) {
      // Said in the output the test compares, so that a failure shows why.
      run.err = "runCli: varnelo-cli.exe did not start, error " + std::to_string(startError);
      return run;
    }
    const auto waitMs = static_cast<DWORD>(std::chrono::milliseconds(timeout).count());
    if (::WaitForSingleObject(process.hProcess, waitMs) != WAIT_OBJECT_0) {
      ::TerminateProcess(process.hProcess, 1);
      ::WaitForSingleObject(process.hProcess, INFINITE);
    } else {
      DWORD code = 0;
      if (::GetExitCodeProcess(process.hProcess, &code)) run.exitCode = static_cast<int>(code);
    }
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
  }
  run.out = varnelo::testing::readFile(outPath);
  run.err = varnelo::testing::readFile(errPath);
  return run;
}

#else

namespace detail {

inline std::vector<char*> argvOf(std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return argv;
}

// Waits for `pid` for at most `timeout`, then kills it; its exit status as a
// shell tells it (128 + the signal for one that ended it), or -1.
inline int reap(pid_t pid, std::chrono::seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (done < 0) return -1;
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace detail

// A varnelo-cli started in the background (startCli), to be signalled and
// then finished (finishCli).
struct StartedCli {
  pid_t pid = -1;
  std::string outPath;
  std::string errPath;
};

// Starts varnelo-cli with `args` in `dir` and returns at once. `input` is
// written to a file that becomes standard input (none: /dev/null).
// Standard output and error go to files next to it.
inline StartedCli startCli(const std::filesystem::path& dir, std::vector<std::string> args,
                           const std::optional<std::string>& input = std::nullopt) {
  const std::filesystem::path io = dir / ".cli-io";
  std::filesystem::create_directories(io);
  const std::string inPath = input ? (io / "stdin").string() : std::string("/dev/null");
  if (input) {
    const int fd = ::open(inPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      if (::write(fd, input->data(), input->size()) != static_cast<ssize_t>(input->size())) {
        ::close(fd);
        return {};
      }
      ::close(fd);
    }
  }
  StartedCli started;
  started.outPath = (io / "stdout").string();
  started.errPath = (io / "stderr").string();
  const std::string workDir = dir.string();
  args.insert(args.begin(), VARNELO_CLI_PATH);
  std::vector<char*> argv = detail::argvOf(args);

  const pid_t pid = ::fork();
  if (pid == 0) {
    // Only async-signal-safe calls between fork and exec.
    const int in = ::open(inPath.c_str(), O_RDONLY);
    const int out = ::open(started.outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(started.errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0 || ::chdir(workDir.c_str()) != 0) ::_exit(127);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  started.pid = pid;
  return started;
}

// Waits for a started varnelo-cli to end (killing it after `timeout`) and
// collects what it wrote.
inline CliRun finishCli(const StartedCli& started, std::chrono::seconds timeout = std::chrono::seconds(90)) {
  CliRun run;
  if (started.pid < 0) return run;
  run.exitCode = detail::reap(started.pid, timeout);
  run.out = varnelo::testing::readFile(started.outPath);
  run.err = varnelo::testing::readFile(started.errPath);
  return run;
}

// Runs varnelo-cli with `args` in `dir` to its end (see startCli). A run that
// outlives `timeout` is killed.
inline CliRun runCli(const std::filesystem::path& dir, std::vector<std::string> args,
                     const std::optional<std::string>& input = std::nullopt,
                     std::chrono::seconds timeout = std::chrono::seconds(90)) {
  return finishCli(startCli(dir, std::move(args), input), timeout);
}

// Like runCli, but standard error is a terminal (a pseudo-terminal of
// `columns` columns) whose whole output is returned in `err`.
inline CliRun runCliOnTerminal(const std::filesystem::path& dir, std::vector<std::string> args,
                               int columns = 100,
                               std::chrono::seconds timeout = std::chrono::seconds(90)) {
  const std::filesystem::path io = dir / ".cli-io";
  std::filesystem::create_directories(io);
  const std::string outPath = (io / "stdout").string();
  const std::string workDir = dir.string();
  args.insert(args.begin(), VARNELO_CLI_PATH);
  std::vector<char*> argv = detail::argvOf(args);
  winsize size{};
  size.ws_row = 40;
  size.ws_col = static_cast<unsigned short>(columns);

  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
  if (pid == 0) {
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || ::chdir(workDir.c_str()) != 0) ::_exit(127);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  CliRun run;
  if (pid < 0) return run;
  // Keep draining the terminal so the child never blocks on a full buffer;
  // reading fails once the child has closed its side.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  char buffer[4096];
  for (;;) {
    if (std::chrono::steady_clock::now() > deadline) break;
    pollfd ready{master, POLLIN, 0};
    const int polled = ::poll(&ready, 1, 200);
    if (polled == 0 || (polled < 0 && errno == EINTR)) continue;
    const ssize_t got = ::read(master, buffer, sizeof buffer);
    if (got > 0) {
      run.err.append(buffer, static_cast<size_t>(got));
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  run.exitCode = detail::reap(pid, std::chrono::seconds(5));
  ::close(master);
  run.out = varnelo::testing::readFile(outPath);
  return run;
}

#endif

}  // namespace varnelo::cli::testing
