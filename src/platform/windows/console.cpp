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

// Runs on a thread of its own that the system starts for the event.
BOOL WINAPI sayFarewell(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT) {
    if (const char* farewell = interruptFarewell.load()) {
      writeAll(kStandardError, farewell);
    }
  }
  return FALSE;  // the default handler then ends the process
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
  const bool wasSet = interruptFarewell.exchange(farewell) != nullptr;
  if (farewell != nullptr && !wasSet) ::SetConsoleCtrlHandler(sayFarewell, TRUE);
  if (farewell == nullptr && wasSet) ::SetConsoleCtrlHandler(sayFarewell, FALSE);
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
