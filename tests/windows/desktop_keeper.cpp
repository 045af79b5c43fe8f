// Holds Wine's desktop for a whole test run. Wine ends its desktop process a
// few seconds after the last program that uses it; the next program that
// needs a desktop then starts it again, and the new desktop process inherits
// that program's output pipe, on which ctest waits until the time-out. While
// this program runs the desktop never ends. It asks for the desktop, creates
// the file named by its argument to say so, and sleeps until the Wine server
// is ended.
#include <windows.h>

int main(int argc, char** argv) {
  if (GetDesktopWindow() == nullptr) return 1;
  if (argc > 1) {
    const HANDLE ready = CreateFileA(argv[1], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (ready == INVALID_HANDLE_VALUE) return 1;
    CloseHandle(ready);
  }
  Sleep(INFINITE);
  return 0;
}
