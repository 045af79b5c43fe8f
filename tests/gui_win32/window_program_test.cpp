// varnelo.exe started as a shortcut starts it, with job options on its
// command line: the job the options ask for, and the same messages as
// varnelo-cli's for a bad command line, in a message box.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/messages.h"
#include "gui/win32/main_window.h"
#include "gui/win32/text_window.h"
#include "gui/window_args.h"
#include "platform/settings_places.h"
#include "gui/window_layout.h"
#include "support/resolve_site.h"
#include "support/start_process.h"
#include "support/temp_dir.h"
#include "win32_gui_support.h"

namespace varnelo::gui::win32 {
namespace {

namespace fs = std::filesystem;
using testing::pumpUntil;
using testing::windowText;
using testing::windowsPathOf;

std::map<std::string, std::string> picturesIn(const fs::path& folder) {
  std::map<std::string, std::string> files;
  std::error_code error;
  if (!fs::is_directory(folder, error)) return files;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (name != "index.html") files[name] = testing::readFile(entry.path());
  }
  return files;
}

// varnelo.exe running with some arguments in a directory; ended when the
// test is done with it.
class Program {
 public:
  Program(const fs::path& directory, const std::wstring& arguments) {
    std::wstring commandLine = L"\"" + windowsPathOf(VARNELO_EXE_PATH) + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    started_ = varnelo::testing::startProcess(commandLine.data(), false, 0, directory.wstring().c_str(), &startup,
                                              &process_);
  }
  ~Program() {
    if (!started_) return;
    // Closed as a user closes it, which ends the process at once; killed
    // only when that does not happen in time.
    if (WaitForSingleObject(process_.hProcess, 0) != WAIT_OBJECT_0) {
      closeWindows();
      if (WaitForSingleObject(process_.hProcess, 10000) != WAIT_OBJECT_0)
        TerminateProcess(process_.hProcess, 1);
      WaitForSingleObject(process_.hProcess, 10000);
    }
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
  }
  bool started() const { return started_; }

  // Asks every top-level window of the process to close.
  void closeWindows() const {
    EnumWindows(
        [](HWND window, LPARAM param) -> BOOL {
          DWORD owner = 0;
          GetWindowThreadProcessId(window, &owner);
          if (owner == static_cast<DWORD>(param)) PostMessageW(window, WM_CLOSE, 0, 0);
          return TRUE;
        },
        static_cast<LPARAM>(process_.dwProcessId));
  }

  // The first visible top-level window of the process of class `className`;
  // null when there is none (yet).
  HWND findWindow(const std::wstring& className) const {
    struct Search {
      DWORD processId;
      const std::wstring* className;
      HWND found;
    } search{process_.dwProcessId, &className, nullptr};
    EnumWindows(
        [](HWND window, LPARAM param) -> BOOL {
          auto* s = reinterpret_cast<Search*>(param);
          DWORD owner = 0;
          GetWindowThreadProcessId(window, &owner);
          if (owner == s->processId && IsWindowVisible(window) && testing::className(window) == *s->className) {
            s->found = window;
            return FALSE;
          }
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
  }

  // Waits for the process to end; its exit status, or -1 when it did not.
  int exitCode() const {
    if (WaitForSingleObject(process_.hProcess, 30000) != WAIT_OBJECT_0) return -1;
    DWORD code = 0;
    GetExitCodeProcess(process_.hProcess, &code);
    return static_cast<int>(code);
  }

 private:
  bool started_ = false;
  PROCESS_INFORMATION process_{};
};

TEST(Win32WindowProgram, ResolveOnTheCommandLineFetchesTheResolvedAddresses) {
  testing::TempDir directory;
  testing::ResolveSite site;
  Program program(directory.path(), L"--resolve --per-host 4");
  ASSERT_TRUE(program.started()) << GetLastError();
  HWND window = nullptr;
  EXPECT_TRUE(pumpUntil([&] { return (window = program.findWindow(kWindowClassName)) != nullptr; },
                        std::chrono::seconds(60)));
  ASSERT_NE(window, nullptr);
  const std::string page = site.pageUrl();
  const std::wstring list(page.begin(), page.end());
  HWND box = GetDlgItem(window, findControl(ControlRole::AddressBox)->id);
  HWND start = GetDlgItem(window, findControl(ControlRole::StartButton)->id);
  SendMessageW(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(list.c_str()));
  SendMessageW(box, EM_SETMODIFY, TRUE, 0);
  SendMessageW(start, BM_CLICK, 0, 0);
  // The .gif walk comes last: once its one picture is there, the page is done.
  const fs::path folder = directory.path() / "data" / "pic" / "Resolve";
  const auto expected = testing::ResolveSite::expectedPictures(true);
  EXPECT_TRUE(pumpUntil([&] { return picturesIn(folder) == expected; }, std::chrono::seconds(90)));
  EXPECT_EQ(picturesIn(folder), expected);
  PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(program.exitCode(), 0);
}

// A user who starts the window by a double click reaches the job options
// through varnelo.ini in its place (here %APPDATA%\Varnelo, since the one
// beside the .exe would reach every test); the status line names it.
TEST(Win32WindowProgram, TheSettingsFileInItsPlaceAndTheStatusLineNamesIt) {
  testing::TempDir directory;
  testing::ResolveSite site;
  const fs::path settings = directory.path() / "appdata" / "Varnelo" / "varnelo.ini";
  fs::create_directories(settings.parent_path());
  std::ofstream(settings) << "; mine\r\nresolve=1\r\nper-host=4\r\n";
  const std::wstring appData = (directory.path() / "appdata").wstring();
  wchar_t saved[32768] = {};
  const bool hadAppData = GetEnvironmentVariableW(L"APPDATA", saved, 32768) > 0;
  SetEnvironmentVariableW(L"APPDATA", appData.c_str());
  Program program(directory.path(), L"");
  SetEnvironmentVariableW(L"APPDATA", hadAppData ? saved : nullptr);
  ASSERT_TRUE(program.started()) << GetLastError();
  HWND window = nullptr;
  EXPECT_TRUE(pumpUntil([&] { return (window = program.findWindow(kWindowClassName)) != nullptr; },
                        std::chrono::seconds(60)));
  ASSERT_NE(window, nullptr);
  HWND status = GetDlgItem(window, findControl(ControlRole::StatusLabel)->id);
  EXPECT_EQ(windowText(status), L"Settings: " + appData + L"\\Varnelo\\varnelo.ini");
  const std::string page = site.pageUrl();
  const std::wstring list(page.begin(), page.end());
  HWND box = GetDlgItem(window, findControl(ControlRole::AddressBox)->id);
  SendMessageW(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(list.c_str()));
  SendMessageW(box, EM_SETMODIFY, TRUE, 0);
  SendMessageW(GetDlgItem(window, findControl(ControlRole::StartButton)->id), BM_CLICK, 0, 0);
  const fs::path folder = directory.path() / "data" / "pic" / "Resolve";
  const auto expected = testing::ResolveSite::expectedPictures(true);
  EXPECT_TRUE(pumpUntil([&] { return picturesIn(folder) == expected; }, std::chrono::seconds(90)));
  PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(program.exitCode(), 0);
}

// The Cookie line of `request`; empty when it sends none.
std::string cookieLineOf(const testing::RecordedRequest& request) {
  const std::string block = "\r\n" + request.headerBlock;
  const std::size_t at = block.find("\r\nCookie: ");
  if (at == std::string::npos) return std::string();
  const std::size_t start = at + 10;
  return block.substr(start, block.find("\r\n", start) - start);
}

// Each job starts from the cookie file: what the answers of one job set
// goes to that job's later requests, never into the next job.
TEST(Win32WindowProgram, EachJobStartsFromTheCookieFile) {
  testing::TempDir directory;
  testing::ScriptedServer site([](const testing::RecordedRequest& request) {
    if (request.target == "/first.html")
      return testing::ScriptedResponse::status(200, "OK", "<title>First</title><img src=\"/p.jpg\">",
                                               {"Set-Cookie: learned=1; Path=/"});
    if (request.target == "/p.jpg") return testing::ScriptedResponse::ok("picture", "image/jpeg");
    return testing::ScriptedResponse::ok("<title>Second</title>");
  });
  std::ofstream(directory.path() / "cookies.txt") << "127.0.0.1\tFALSE\t/\tFALSE\t0\tfile\t1\n";
  Program program(directory.path(), L"--no-config --resolve --cookies cookies.txt");
  ASSERT_TRUE(program.started()) << GetLastError();
  HWND window = nullptr;
  EXPECT_TRUE(pumpUntil([&] { return (window = program.findWindow(kWindowClassName)) != nullptr; },
                        std::chrono::seconds(60)));
  ASSERT_NE(window, nullptr);
  HWND box = GetDlgItem(window, findControl(ControlRole::AddressBox)->id);
  HWND start = GetDlgItem(window, findControl(ControlRole::StartButton)->id);
  const auto startJob = [&](const std::string& page) {
    const std::wstring list(page.begin(), page.end());
    SendMessageW(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(list.c_str()));
    SendMessageW(box, EM_SETMODIFY, TRUE, 0);
    SendMessageW(start, BM_CLICK, 0, 0);
  };
  // The first job's cookie is in the jar once its picture is asked for, and
  // the picture sets none.
  startJob(site.baseUrl() + "/first.html");
  const std::map<std::string, std::string> picture{{"1.jpg", "picture"}};
  EXPECT_TRUE(pumpUntil([&] { return picturesIn(directory.path() / "data" / "pic" / "First") == picture; },
                        std::chrono::seconds(60)));
  startJob(site.baseUrl() + "/second.html");
  const auto sent = [&] {
    std::map<std::string, std::string> lines;
    for (const testing::RecordedRequest& request : site.requests()) lines[request.target] = cookieLineOf(request);
    return lines;
  };
  EXPECT_TRUE(pumpUntil([&] { return sent().count("/second.html") == 1; }, std::chrono::seconds(60)));
  const std::map<std::string, std::string> expected{
      {"/first.html", "file=1"}, {"/p.jpg", "file=1; learned=1"}, {"/second.html", "file=1"}};
  EXPECT_EQ(sent(), expected);
  PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(program.exitCode(), 0);
}

// The text of the message box `box`: its static control that holds text.
std::wstring messageOf(HWND box) {
  std::wstring text;
  EnumChildWindows(
      box,
      [](HWND child, LPARAM param) -> BOOL {
        auto* out = reinterpret_cast<std::wstring*>(param);
        if (testing::className(child) == L"Static" && GetWindowTextLengthW(child) > 0) {
          *out = windowText(child);
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&text));
  return text;
}

TEST(Win32WindowProgram, ABadCommandLineIsToldInAMessageBox) {
  testing::TempDir directory;
  std::ofstream(directory.path() / "file") << "not a directory";
  const struct {
    std::wstring arguments;
    std::wstring message;
    int exitCode;
  } cases[] = {
      {L"--retries x", L"varnelo: --retries wants a whole number from 0 to 10, not 'x'", 2},
      {L"--types", L"varnelo: option '--types' needs a value", 2},
      {L"--reslove", L"varnelo: unknown option '--reslove'; did you mean '--resolve'?", 2},
      {L"-C file", L"varnelo: cannot create directory 'file'", 2},
      {L"--config bad.ini", L"varnelo: bad.ini:2: --retries wants a whole number from 0 to 10, not '11'", 2},
  };
  std::ofstream(directory.path() / "bad.ini") << "resolve=1\r\nretries=11\r\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.arguments.begin(), c.arguments.end()));
    Program program(directory.path(), c.arguments);
    ASSERT_TRUE(program.started()) << GetLastError();
    HWND box = nullptr;
    EXPECT_TRUE(pumpUntil([&] { return (box = program.findWindow(L"#32770")) != nullptr; },
                          std::chrono::seconds(60)));
    if (box == nullptr) continue;
    std::wstring message;
    pumpUntil([&] { return !(message = messageOf(box)).empty(); }, std::chrono::seconds(10));
    EXPECT_EQ(message.rfind(c.message, 0), 0u) << std::string(message.begin(), message.end());
    EXPECT_EQ(program.findWindow(kWindowClassName), nullptr) << "no window opens";
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(program.exitCode(), c.exitCode);
  }
}

// The lines of `text`, without their line breaks.
std::vector<std::wstring> linesOf(const std::string& text) {
  std::vector<std::wstring> lines;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    lines.push_back(testing::wide(text.substr(start, end - start).c_str()));
    start = end + 1;
  }
  return lines;
}

// The help text lays itself out: one line of the control for each line of
// the text, nothing wrapped again, the control as wide as the widest line
// (the screen is wide enough) and the window within the screen, in English
// and in Chinese. Shown here, in the test's own process, so that the
// control's font can be measured with.
TEST(Win32TextWindow, HelpShowsItsOwnLinesUnwrapped) {
  for (const MessageLanguage language : {MessageLanguage::english, MessageLanguage::chineseSimplified}) {
    SCOPED_TRACE(language == MessageLanguage::english ? "English" : "Chinese");
    setMessageLanguage(language);
    const std::string text = windowUsageText();
    const std::vector<std::wstring> lines = linesOf(text);
    std::thread shown([&] { showTextWindow(L"varnelo", text); });
    HWND window = nullptr, edit = nullptr;
    // Shown once it is visible, its text in place.
    EXPECT_TRUE(pumpUntil([&] {
      window = FindWindowW(kTextWindowClassName, nullptr);
      edit = window ? FindWindowExW(window, nullptr, L"Edit", nullptr) : nullptr;
      return edit != nullptr && IsWindowVisible(window) && SendMessageW(edit, WM_GETTEXTLENGTH, 0, 0) > 0;
    }));
    if (edit != nullptr) {
      EXPECT_EQ(SendMessageW(edit, EM_GETLINECOUNT, 0, 0), static_cast<LRESULT>(lines.size()));
      for (std::size_t i = 0; i < lines.size(); ++i) {
        std::wstring line(lines[i].size() + 8, L'\0');
        line[0] = static_cast<wchar_t>(line.size());
        line.resize(static_cast<std::size_t>(SendMessageW(edit, EM_GETLINE, i, reinterpret_cast<LPARAM>(line.data()))));
        EXPECT_EQ(line, lines[i]) << i;
      }
      HDC dc = GetDC(edit);
      HGDIOBJ previous = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(edit, WM_GETFONT, 0, 0)));
      int widest = 0;
      for (const std::wstring& line : lines) {
        SIZE size{};
        GetTextExtentPoint32W(dc, line.c_str(), static_cast<int>(line.size()), &size);
        widest = std::max(widest, static_cast<int>(size.cx));
      }
      SelectObject(dc, previous);
      ReleaseDC(edit, dc);
      RECT client{};
      GetClientRect(edit, &client);
      EXPECT_GE(client.right - client.left, widest);
      RECT work{}, frame{};
      SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
      GetWindowRect(window, &frame);
      EXPECT_LE(frame.right - frame.left, work.right - work.left);
      EXPECT_LE(frame.bottom - frame.top, work.bottom - work.top);
    }
    if (window != nullptr) PostMessageW(window, WM_COMMAND, IDOK, 0);
    shown.join();
  }
  setMessageLanguage(MessageLanguage::english);
}

// varnelo.exe /? opens that window, not a message box, with the whole help
// in the user's language; OK ends the program well.
TEST(Win32WindowProgram, HelpOpensTheTextWindow) {
  for (const bool chinese : {false, true}) {
    SCOPED_TRACE(chinese ? "Chinese" : "English");
    setMessageLanguage(chinese ? MessageLanguage::chineseSimplified : MessageLanguage::english);
    std::wstring expected;
    for (const std::wstring& line : linesOf(windowUsageText())) expected += (expected.empty() ? L"" : L"\r\n") + line;
    setMessageLanguage(MessageLanguage::english);
    // The settings file is looked for beside the program, not beside this
    // test.
    const std::wstring here = testing::wide(platform::settingsFilePlaces().front().c_str());
    std::wstring beside = windowsPathOf(VARNELO_EXE_PATH);
    beside = beside.substr(0, beside.find_last_of(L'\\') + 1) + L"varnelo.ini";
    if (const std::size_t at = expected.find(here); at != std::wstring::npos) expected.replace(at, here.size(), beside);
    testing::TempDir directory;
    SetEnvironmentVariableW(L"VARNELO_LANGUAGE", chinese ? L"zh_CN" : L"en");
    Program program(directory.path(), L"/?");
    SetEnvironmentVariableW(L"VARNELO_LANGUAGE", L"en");
    ASSERT_TRUE(program.started()) << GetLastError();
    HWND window = nullptr;
    ASSERT_TRUE(pumpUntil([&] { return (window = program.findWindow(kTextWindowClassName)) != nullptr; },
                          std::chrono::seconds(60)));
    HWND edit = FindWindowExW(window, nullptr, L"Edit", nullptr);
    ASSERT_NE(edit, nullptr);
    // WM_GETTEXT crosses into the other process; GetWindowText would not.
    std::wstring shown;
    EXPECT_TRUE(pumpUntil([&] {
      shown.assign(static_cast<std::size_t>(SendMessageW(edit, WM_GETTEXTLENGTH, 0, 0)) + 1, L'\0');
      shown.resize(static_cast<std::size_t>(
          SendMessageW(edit, WM_GETTEXT, shown.size(), reinterpret_cast<LPARAM>(shown.data()))));
      return !shown.empty();
    }, std::chrono::seconds(10)));
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(program.findWindow(L"#32770"), nullptr) << "no message box";
    PostMessageW(window, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(program.exitCode(), 0);
  }
}

}  // namespace
}  // namespace varnelo::gui::win32
