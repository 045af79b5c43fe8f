// A click on the start button (BM_CLICK) in the real Win32 window with the
// real engine, and the program itself: started, shown, closed.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/engine.h"
#include "gui/job_outcome.h"
#include "gui/win32/main_window.h"
#include "gui/win32/window_controls.h"
#include "support/caption_recorder.h"
#include "support/outcome_site.h"
#include "support/start_process.h"
#include "support/scripted_server.h"
#include "support/temp_dir.h"
#include "text/code_page.h"
#include "win32_gui_support.h"

namespace varnelo::gui::win32 {
namespace {

namespace fs = std::filesystem;
using testing::pumpUntil;
using testing::windowText;
using testing::windowsPathOf;

const Text kCurrent = "\xB5\xB1\xC7\xB0\xA3\xBA";  // "当前："
const Text kReady = "\xBE\xCD\xD0\xF7";             // "就绪"

// `line` (UTF-8) in code page 936, as the status line is given it.
Text gbk(const char* line) {
  return encodeFromUtf16(decodeToUtf16(line, kCodePageUtf8), kCodePageGbk);
}

using testing::CaptionRecorder;

class Win32DownloadJobTest : public ::testing::Test {
 protected:
  // Types `list` into the box as the user would (the box counts as edited),
  // clicks the start button, then handles messages until every thread the
  // click started has ended and the status line shows the end line.
  void clickStartWith(const std::wstring& list) {
    HWND box = window.control(ControlRole::AddressBox);
    SetWindowTextW(box, list.c_str());
    SendMessageW(box, EM_SETMODIFY, TRUE, 0);
    SendMessageW(window.control(ControlRole::StartButton), BM_CLICK, 0, 0);
    std::atomic<bool> idle{false};
    std::thread waiter([&] {
      engine.waitUntilIdle();
      idle = true;
    });
    const bool ended = pumpUntil([&] { return idle.load(); }, std::chrono::seconds(90));
    EXPECT_TRUE(ended) << "the job did not end";
    if (!ended) pumpUntil([&] { return idle.load(); }, std::chrono::hours(1));
    waiter.join();
    EXPECT_TRUE(pumpUntil([&] { return statusLine().starts_with(L"完成："); }))
        << "no end line after the job";
  }

  std::wstring statusLine() { return windowText(window.control(ControlRole::StatusLabel)); }

  testing::TempDir directory;
  testing::ScopedCurrentDir inDirectory{directory.path()};
  WindowControls controls;
  CaptionRecorder recorder{controls};
  JobOutcome outcome;
  Engine engine{recorder, &outcome};
  MainWindow window{engineHandlers(engine, outcome, recorder), controls};
};

TEST_F(Win32DownloadJobTest, StartButtonWritesTheListAndHandsOutEveryAddress) {
  ASSERT_TRUE(window.valid());
  window.show();
  // Nothing listens on port 9 of the loopback: the pages cannot be fetched,
  // which leaves the intake and the dispatcher to be seen on their own.
  const Text alpha = "http://127.0.0.1:9/alpha";
  const Text beta = "http://127.0.0.1:9/beta";
  clickStartWith(L"\r\nhttp://127.0.0.1:9/alpha\r\n\r\nhttp://127.0.0.1:9/beta\r\n");

  EXPECT_TRUE(fs::is_directory("data/pic"));
  EXPECT_TRUE(fs::is_directory("data/no_pic"));
  EXPECT_EQ(testing::readFile("data/url.txt"), alpha + "\r\n" + beta);
  EXPECT_EQ(windowText(window.control(ControlRole::AddressBox)),
            L"http://127.0.0.1:9/alpha\r\nhttp://127.0.0.1:9/beta");
  // Nothing answers: both pages fail, and the end line says so.
  EXPECT_EQ(recorder.captions(),
            (std::vector<Text>{kCurrent + alpha, kCurrent + beta, kReady,
                               gbk("完成：0 页已保存，0 页跳过，2 页失败；图片 0 张已保存，0 张失败；详情见 data\\varnelo-log.txt")}));
  EXPECT_EQ(statusLine(), L"完成：0 页已保存，0 页跳过，2 页失败；图片 0 张已保存，0 张失败；详情见 data\\varnelo-log.txt");
  EXPECT_TRUE(fs::is_empty("data/pic"));
  EXPECT_TRUE(fs::is_empty("data/no_pic"));
}

TEST_F(Win32DownloadJobTest, StartButtonDownloadsPagesAndPicturesIntoTheTree) {
  ASSERT_TRUE(window.valid());
  testing::Routes routes;
  testing::ScriptedServer server([&routes](const testing::RecordedRequest& request) {
    return testing::siteHandler(routes)(request);
  });
  const std::string base = server.baseUrl();
  std::string page = "<html><head><title>alpha</title></head><body>";
  for (int n = 1; n <= 4; ++n) {
    page += "<img src=\"" + base + "/p/" + std::to_string(n) + ".jpg\">";
    routes["/p/" + std::to_string(n) + ".jpg"] =
        testing::ScriptedResponse::ok("picture " + std::to_string(n), "image/jpeg");
  }
  routes["/alpha"] = testing::ScriptedResponse::ok(page + "</body></html>");
  routes["/beta"] = testing::ScriptedResponse::ok("<html><title>beta</title>no pictures</html>");
  window.show();
  const Text alpha = base + "/alpha";
  const Text beta = base + "/beta";
  const std::wstring wideAlpha(alpha.begin(), alpha.end());
  const std::wstring wideBeta(beta.begin(), beta.end());
  clickStartWith(wideAlpha + L"\r\n" + wideBeta);

  EXPECT_EQ(testing::readFile("data/url.txt"), alpha + "\r\n" + beta);
  EXPECT_EQ(testing::readFile("data/pic/alpha/index.html"), "\xEF\xBB\xBF" + page + "</body></html>");
  for (int n = 1; n <= 4; ++n) {
    EXPECT_EQ(testing::readFile("data/pic/alpha/" + std::to_string(n) + ".jpg"),
              "picture " + std::to_string(n));
  }
  EXPECT_EQ(testing::readFile("data/no_pic/beta/index.html"),
            "\xEF\xBB\xBF<html><title>beta</title>no pictures</html>");
  EXPECT_EQ(recorder.captions(),
            (std::vector<Text>{kCurrent + alpha, kCurrent + beta, kReady,
                               gbk("完成：2 页已保存，0 页跳过，0 页失败；图片 4 张已保存，0 张失败；详情见 data\\varnelo-log.txt")}));
  // The timer carries each slot's last value into its bar: alpha's four
  // pictures took slot 1 to 100.
  HWND firstBar = window.control(ControlRole::ProgressBar, 1);
  EXPECT_TRUE(pumpUntil([&] { return SendMessageW(firstBar, PBM_GETPOS, 0, 0) == 100; },
                        std::chrono::seconds(5)));
}

// Every kind of outcome in one job; the end line waits for the last worker,
// not for "就绪".
TEST_F(Win32DownloadJobTest, EndLineCountsEveryOutcomeOnceTheLastWorkerHasEnded) {
  ASSERT_TRUE(window.valid());
  std::mutex mutex;
  std::condition_variable released;
  bool release = false;
  testing::Routes routes;
  testing::ScriptedServer server([&](const testing::RecordedRequest& request) {
    if (request.target == "/late") {
      std::unique_lock<std::mutex> lock(mutex);
      released.wait(lock, [&] { return release; });
    }
    return testing::siteHandler(routes)(request);
  });
  const std::string base = server.baseUrl();
  testing::routeEveryOutcome(routes, base);
  // /late answers when released.
  routes["/late"] = testing::ScriptedResponse::ok("<html><title>late</title></html>");
  window.show();

  const std::wstring wideBase(base.begin(), base.end());
  HWND box = window.control(ControlRole::AddressBox);
  const std::wstring list = wideBase + L"/alpha\r\n" + wideBase + L"/beta\r\n" + wideBase +
                            L"/gamma\r\n" + wideBase + L"/missing\r\n" + wideBase + L"/late";
  SetWindowTextW(box, list.c_str());
  SendMessageW(box, EM_SETMODIFY, TRUE, 0);
  SendMessageW(window.control(ControlRole::StartButton), BM_CLICK, 0, 0);
  EXPECT_TRUE(pumpUntil([&] { return statusLine() == L"就绪"; }, std::chrono::seconds(60)));
  pumpUntil([] { return false; }, std::chrono::milliseconds(500));  // five ticks and more
  EXPECT_EQ(statusLine(), L"就绪") << "the end line came before the last worker ended";
  EXPECT_FALSE(engine.idle());
  {
    std::lock_guard<std::mutex> guard(mutex);
    release = true;
    released.notify_all();
  }
  EXPECT_TRUE(pumpUntil([&] { return statusLine().starts_with(L"完成："); },
                        std::chrono::seconds(60)));
  const wchar_t* first = L"完成：3 页已保存，1 页跳过，1 页失败；图片 1 张已保存，1 张失败，1 处地址无法下载；用 resolve=1 可下载这些地址；详情见 data\\varnelo-log.txt";
  EXPECT_EQ(statusLine(), first);
  EXPECT_EQ(testing::readFile("data/pic/alpha/1.jpg"), "picture");
}

// A second press counts anew: its end line has the second job's figures only.
TEST_F(Win32DownloadJobTest, ANewPressCountsAgain) {
  ASSERT_TRUE(window.valid());
  testing::Routes routes;
  routes["/beta"] = testing::ScriptedResponse::ok("<html><title>beta</title>no pictures</html>");
  testing::ScriptedServer server([&routes](const testing::RecordedRequest& request) {
    return testing::siteHandler(routes)(request);
  });
  const std::string base = server.baseUrl();
  const std::wstring wideBase(base.begin(), base.end());
  window.show();
  clickStartWith(wideBase + L"/beta\r\n" + wideBase + L"/missing");
  EXPECT_EQ(statusLine(), L"完成：1 页已保存，0 页跳过，1 页失败；图片 0 张已保存，0 张失败；详情见 data\\varnelo-log.txt");

  clickStartWith(wideBase + L"/missing");
  EXPECT_EQ(statusLine(), L"完成：0 页已保存，0 页跳过，1 页失败；图片 0 张已保存，0 张失败；详情见 data\\varnelo-log.txt");
  const std::vector<Text> captions = recorder.captions();
  ASSERT_GE(captions.size(), 4u);
  EXPECT_EQ(std::vector<Text>(captions.end() - 4, captions.end()),
            (std::vector<Text>{gbk("完成：1 页已保存，0 页跳过，1 页失败；图片 0 张已保存，0 张失败；详情见 data\\varnelo-log.txt"),
                               kCurrent + base + "/missing", kReady,
                               gbk("完成：0 页已保存，0 页跳过，1 页失败；图片 0 张已保存，0 张失败；详情见 data\\varnelo-log.txt")}));
}

// The state bar `bar` is in. Wine 8's progress bar takes PBM_SETSTATE but
// keeps no state (PBM_GETSTATE always answers PBST_NORMAL, a stub), so where
// a scratch bar does not keep a state, the state is the last PBM_SETSTATE
// that `bar` received, as a subclass of the test sees the messages go in.
std::map<HWND, WPARAM>& statesReceived() {
  static std::map<HWND, WPARAM> states;
  return states;
}

LRESULT CALLBACK recordState(HWND bar, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) {
  if (message == PBM_SETSTATE) statesReceived()[bar] = wParam;
  if (message == WM_NCDESTROY) RemoveWindowSubclass(bar, &recordState, 1);
  return DefSubclassProc(bar, message, wParam, lParam);
}

bool barsKeepTheirState() {
  HWND scratch = CreateWindowExW(0, PROGRESS_CLASSW, L"", WS_POPUP, 0, 0, 24, 104, nullptr, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
  SendMessageW(scratch, PBM_SETSTATE, PBST_ERROR, 0);
  const bool kept = SendMessageW(scratch, PBM_GETSTATE, 0, 0) == PBST_ERROR;
  DestroyWindow(scratch);
  return kept;
}

LRESULT stateOf(HWND bar) {
  static const bool kept = barsKeepTheirState();
  if (kept) return SendMessageW(bar, PBM_GETSTATE, 0, 0);
  const auto found = statesReceived().find(bar);
  return found == statesReceived().end() ? PBST_NORMAL : static_cast<LRESULT>(found->second);
}

// When the job ends each bar that ran a page is in the progress bar's own
// state for how its last page went (PBM_GETSTATE: gamma skipped and beta
// saved whole normal, alpha lost a picture paused, missing failed error);
// the job log, UTF-8 with a byte order mark and CR LF, names what failed or
// was skipped; the next click puts every bar back to normal.
TEST_F(Win32DownloadJobTest, BarsEndInTheStateOfTheirPageAndTheLogSaysWhy) {
  ASSERT_TRUE(window.valid());
  testing::Routes routes;
  testing::ScriptedServer server([&routes](const testing::RecordedRequest& request) {
    return testing::siteHandler(routes)(request);
  });
  const std::string base = server.baseUrl();
  testing::routeEveryOutcome(routes, base);
  const std::wstring wideBase(base.begin(), base.end());
  for (int k = 1; k <= 20; ++k) SetWindowSubclass(window.control(ControlRole::ProgressBar, k), &recordState, 1, 0);
  window.show();
  // One page a click, so that each goes to slot 1; gamma first, while only
  // its folder tells it saved (no record of finished pages yet).
  const std::pair<const wchar_t*, LRESULT> cases[] = {
      {L"/gamma", PBST_NORMAL}, {L"/alpha", PBST_PAUSED}, {L"/beta", PBST_NORMAL}, {L"/missing", PBST_ERROR}};
  for (const auto& [path, state] : cases) {
    clickStartWith(wideBase + path);
    HWND bar = window.control(ControlRole::ProgressBar, 1);
    EXPECT_TRUE(pumpUntil([&] { return stateOf(bar) == state; }, std::chrono::seconds(5)))
        << testing::utf8(path) << ": " << stateOf(bar);
    for (int k = 2; k <= 20; ++k) EXPECT_EQ(stateOf(window.control(ControlRole::ProgressBar, k)), PBST_NORMAL) << k;
  }
  HWND box = window.control(ControlRole::AddressBox);
  SendMessageW(box, EM_SETMODIFY, TRUE, 0);
  SendMessageW(window.control(ControlRole::StartButton), BM_CLICK, 0, 0);
  EXPECT_EQ(stateOf(window.control(ControlRole::ProgressBar, 1)), PBST_NORMAL);
  std::atomic<bool> idle{false};
  std::thread waiter([&] {
    engine.waitUntilIdle();  // the workers need the window's thread meanwhile
    idle = true;
  });
  EXPECT_TRUE(pumpUntil([&] { return idle.load(); }, std::chrono::seconds(90)));
  waiter.join();
  EXPECT_TRUE(pumpUntil([&] { return statusLine().starts_with(L"完成："); }));

  const std::string log = testing::readFile("data/varnelo-log.txt");
  EXPECT_EQ(log.rfind("\xEF\xBB\xBFjob started ", 0), 0u) << log;
  EXPECT_EQ(log.find("\xEF\xBB\xBF", 1), std::string::npos) << "one byte order mark, at the start";
  std::size_t lines = 0;
  for (std::size_t at = log.find('\n'); at != std::string::npos; at = log.find('\n', at + 1)) {
    ++lines;
    EXPECT_TRUE(at > 0 && log[at - 1] == '\r') << "a line without CR LF at " << at;
  }
  EXPECT_GE(lines, 15u);
  for (const std::string& line : std::vector<std::string>{
           "\r\noptions: check box on, --types jpg,gif, --retries 0, --per-host none, --resolve off, --skip-done off\r\n",
           "\r\nfailed picture " + base + "/p/gone.jpg (page " + base + "/alpha, folder data/pic/alpha): 404 Not Found\r\n",
           "\r\nskipped page " + base + "/gamma (folder data/no_pic/gamma): saved before this job\r\n",
           "\r\nfailed page " + base + "/missing (folder -): 404 Not Found\r\n",
           ": 完成：0 页已保存，0 页跳过，1 页失败；图片 0 张已保存，0 张失败；详情见 data\\varnelo-log.txt\r\n"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\nin\n" << log;
  }
}

// A ./data that cannot be written stops the click before any request: the
// status line says why, and nothing is fetched or written.
TEST_F(Win32DownloadJobTest, AnUnwritableDataFolderStartsNothing) {
  ASSERT_TRUE(window.valid());
  testing::ScriptedServer server([](const testing::RecordedRequest&) {
    return testing::ScriptedResponse::ok("<html><title>never</title></html>");
  });
  { std::ofstream("data") << "a file where the folder goes"; }
  window.show();
  const std::string address = server.baseUrl() + "/page";
  HWND box = window.control(ControlRole::AddressBox);
  const std::wstring wide(address.begin(), address.end());
  SetWindowTextW(box, wide.c_str());
  SendMessageW(box, EM_SETMODIFY, TRUE, 0);
  SendMessageW(window.control(ControlRole::StartButton), BM_CLICK, 0, 0);
  const std::wstring said = statusLine();
  EXPECT_TRUE(said.starts_with(L"cannot write in ./data: ")) << testing::utf8(said);
  EXPECT_GT(said.size(), std::wstring(L"cannot write in ./data: ").size()) << "the system's reason follows";
  pumpUntil([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_EQ(statusLine(), said) << "no end line follows";
  EXPECT_TRUE(engine.idle());
  EXPECT_TRUE(server.requests().empty());
}

// The program as a user starts it: its window opens with the right title and
// client area, and closing the window ends the process at once, while the
// dispatcher is still handing out a long list.
TEST(Win32ProgramTest, OpensTheWindowAndEndsWhenItIsClosed) {
  testing::TempDir directory;
  std::wstring commandLine = L"\"" + windowsPathOf(VARNELO_EXE_PATH) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(varnelo::testing::startProcess(commandLine.data(), false, 0, directory.path().wstring().c_str(),
                                             &startup, &process))
      << GetLastError();
  struct Found {
    DWORD processId;
    HWND window;
  } found{process.dwProcessId, nullptr};
  auto findWindow = [&found] {
    EnumWindows(
        [](HWND window, LPARAM param) -> BOOL {
          auto* f = reinterpret_cast<Found*>(param);
          DWORD owner = 0;
          GetWindowThreadProcessId(window, &owner);
          if (owner == f->processId && IsWindowVisible(window) &&
              testing::className(window) == kWindowClassName) {
            f->window = window;
            return FALSE;
          }
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found.window != nullptr;
  };
  EXPECT_TRUE(pumpUntil(findWindow, std::chrono::seconds(60)));
  if (found.window) {
    EXPECT_EQ(windowText(found.window), testing::wide(kWindowTitle));
    RECT client{};
    GetClientRect(found.window, &client);
    EXPECT_EQ(client.right, 680);
    EXPECT_EQ(client.bottom, 456);
    std::wstring list;
    for (int n = 1; n <= 5000; ++n) list += L"http://127.0.0.1:9/p" + std::to_wstring(n) + L"\r\n";
    HWND box = GetDlgItem(found.window, findControl(ControlRole::AddressBox)->id);
    HWND start = GetDlgItem(found.window, findControl(ControlRole::StartButton)->id);
    SendMessageW(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(list.c_str()));
    SendMessageW(start, BM_CLICK, 0, 0);
    PostMessageW(found.window, WM_CLOSE, 0, 0);
  }
  const DWORD waited = WaitForSingleObject(process.hProcess, found.window ? 30000 : 0);
  EXPECT_EQ(waited, WAIT_OBJECT_0) << "the program did not end when its window closed";
  if (waited != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 1);
  DWORD exitCode = 1;
  GetExitCodeProcess(process.hProcess, &exitCode);
  EXPECT_EQ(exitCode, 0u);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
}

// An address with characters code page 936 cannot hold (Korean here) is
// fetched and listed as a browser sends it, with the %XX escapes of their
// UTF-8 bytes, not with "?" in their place.
TEST_F(Win32DownloadJobTest, AnAddressWithCharactersOutside936IsFetchedEscaped) {
  ASSERT_TRUE(window.valid());
  testing::Routes routes;
  testing::ScriptedServer server([&routes](const testing::RecordedRequest& request) {
    return testing::siteHandler(routes)(request);
  });
  const std::string escaped = "/page/%ED%95%9C%EA%B5%AD?n=0";
  routes[escaped] = testing::ScriptedResponse::ok("<html><title>Korean</title></html>");
  window.show();
  const std::string base = server.baseUrl();
  clickStartWith(std::wstring(base.begin(), base.end()) + L"/page/\uD55C\uAD6D?n=0");

  std::vector<std::string> targets;
  for (const testing::RecordedRequest& request : server.requests()) targets.push_back(request.target);
  EXPECT_EQ(targets, std::vector<std::string>{escaped});
  EXPECT_EQ(testing::readFile("data/url.txt"), base + escaped);
  EXPECT_EQ(testing::readFile("data/no_pic/Korean/index.html"),
            "\xEF\xBB\xBF<html><title>Korean</title></html>");
}

}  // namespace
}  // namespace varnelo::gui::win32
