#include "platform/console.h"

#include <windows.h>
// After windows.h, which it needs.
#include <io.h>
#include <shellapi.h>

#include <atomic>
#include <climits>
#include <cstring>

#include "platform/windows/wide_text.h"

namespace varnelo::platform {

namespace {

std::atomic<const char*> interruptFarewell{nullptr};

HANDLE handleOf(int fd) {
  const intptr_t handle = ::_get_osfhandle(fd);
  return handle == -1 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(handle);
}

// True when `handle` is a console screen buffer or input (GetConsoleMode
// succeeds only there; a redirected stream or the NUL device fails it).
bool isConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode) != 0;
}

std::atomic<bool> catching{false};
std::atomic<int> caught{0};  // 0: none; 1: Ctrl-C or Ctrl-Break; 2: the console closing, log-off, shut-down
std::atomic<bool> handlerSet{false};

// Runs on a thread of its own that the system starts for the event.
BOOL WINAPI onConsoleEvent(DWORD event) {
  const bool interrupt = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
  const bool terminate = event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT;
  if (!interrupt && !terminate) return FALSE;
  int none = 0;
  if (catching.load() && caught.compare_exchange_strong(none, interrupt ? 1 : 2)) {
    // The system ends the process once this returns from a closing event:
    // wait here while the main thread writes what it must and ends it
    // (the system allows some five seconds).
    if (terminate) ::Sleep(4500);
    return TRUE;
  }
  if (const char* farewell = interruptFarewell.load()) writeAll(kStandardError, farewell);
  return FALSE;  // the default handler then ends the process
}

void setHandler() {
  if (!handlerSet.exchange(true)) ::SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

bool writeBytes(HANDLE handle, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD chunk = bytes.size() > (1u << 20) ? (1u << 20) : static_cast<DWORD>(bytes.size());
    DWORD wrote = 0;
    if (!::WriteFile(handle, bytes.data(), chunk, &wrote, nullptr) || wrote == 0) return false;
    bytes.remove_prefix(wrote);
  }
  return true;
}

bool writeCharacters(HANDLE console, std::string_view utf8) {
  std::wstring wide = windows::wideFromUtf8(utf8);
  std::wstring_view rest = wide;
  while (!rest.empty()) {
    const DWORD chunk = rest.size() > 8192 ? 8192 : static_cast<DWORD>(rest.size());
    DWORD wrote = 0;
    if (!::WriteConsoleW(console, rest.data(), chunk, &wrote, nullptr) || wrote == 0) return false;
    rest.remove_prefix(wrote);
  }
  return true;
}

}  // namespace

std::string_view endOfInputKeys() { return "Ctrl-Z, Enter"; }

bool isTerminal(int fd) { return isConsole(handleOf(fd)); }

int terminalColumns(int fd) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (::GetConsoleScreenBufferInfo(handleOf(fd), &info)) {
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    if (columns > 0) return columns;
  }
  return 80;
}

bool enableTerminalSequences(int fd) {
  const HANDLE console = handleOf(fd);
  DWORD mode = 0;
  if (!::GetConsoleMode(console, &mode)) return false;
  if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) return true;
  return ::SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

bool writeAll(int fd, std::string_view utf8) {
  const HANDLE handle = handleOf(fd);
  if (handle == INVALID_HANDLE_VALUE) return false;
  return isConsole(handle) ? writeCharacters(handle, utf8) : writeBytes(handle, utf8);
}

void setInterruptFarewell(const char* farewell) {
  interruptFarewell.store(farewell);
  if (farewell != nullptr) setHandler();
}

void catchInterruptions() {
  catching.store(true);
  setHandler();
}

Interruption interruption() {
  switch (caught.load()) {
    case 0: return Interruption::none;
    case 2: return Interruption::terminate;
    default: return Interruption::interrupt;
  }
}

void endAfterInterruption(Interruption how) {
  // Windows tells no hang-up apart from a closing console: a terminate.
  const UINT code = how == Interruption::terminate || how == Interruption::hangUp ? 143 : 130;
  // At once: worker threads may be in the middle of anything.
  ::TerminateProcess(::GetCurrentProcess(), code);
  ::ExitProcess(code);
}

// Windows has no signal for a closed pipe: a write to one just fails.
void ignoreBrokenPipe() {}

std::vector<std::string> commandLineArguments(int, char**) {
  std::vector<std::string> arguments;
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) return arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(windows::utf8FromWide(wide[i]));
  ::LocalFree(wide);
  return arguments;
}

}  // namespace varnelo::platform
