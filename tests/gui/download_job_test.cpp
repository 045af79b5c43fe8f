// A press of the start button in the real window with the real engine,
// against pages served on 127.0.0.1.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "app/engine.h"
#include "gui/job_outcome.h"
#include "gui/qt/main_window.h"
#include "gui/qt/window_controls.h"
#include "gui_support.h"
#include "support/caption_recorder.h"
#include "support/outcome_site.h"
#include "text/code_page.h"
#include "support/scripted_server.h"
#include "support/temp_dir.h"

namespace varnelo::gui {
namespace {

namespace fs = std::filesystem;
using testing::pumpUntil;

const Text kCurrent = "\xB5\xB1\xC7\xB0\xA3\xBA";  // "当前："
const Text kReady = "\xBE\xCD\xD0\xF7";             // "就绪"
const QString kDone = QStringLiteral("完成：");

// `line` (UTF-8) in code page 936, as the status line is given it.
Text gbk(const char* line) {
  return encodeFromUtf16(decodeToUtf16(line, kCodePageUtf8), kCodePageGbk);
}

using testing::CaptionRecorder;

class DownloadJobTest : public ::testing::Test {
 protected:
  // Presses the start button with `list` in the box (set as a paste would,
  // line breaks as CR LF), then handles events until every thread the press
  // started has ended and the status line shows the end line.
  void pressStartWith(const Text& list) {
    controls.replaceAddressBox(list);
    window.addressBox()->document()->setModified(true);  // as if typed
    clickStartAndWait();
  }

  // Types `shown` into the box as the user would, then presses start (see
  // pressStartWith).
  void pressStartWithTyped(const QString& shown) {
    window.addressBox()->setPlainText(shown);
    window.addressBox()->document()->setModified(true);
    clickStartAndWait();
  }

  void clickStartAndWait() {
    window.startButton()->click();
    std::atomic<bool> idle{false};
    std::thread waiter([&] {
      engine.waitUntilIdle();
      idle = true;
    });
    const bool ended = pumpUntil([&] { return idle.load(); }, std::chrono::seconds(60));
    EXPECT_TRUE(ended) << "the job did not end";
    if (!ended) pumpUntil([&] { return idle.load(); }, std::chrono::hours(1));
    waiter.join();
    EXPECT_TRUE(pumpUntil([&] { return window.statusLabel()->text().startsWith(kDone); }))
        << "no end line after the job: " << window.statusLabel()->text().toStdString();
  }

  testing::ApplicationReady ready;
  testing::TempDir directory;
  testing::ScopedCurrentDir inDirectory{directory.path()};
  WindowControls controls;
  CaptionRecorder recorder{controls};
  JobOutcome outcome;
  Engine engine{recorder, &outcome};
  MainWindow window{engineHandlers(engine, outcome, recorder), controls};
};

TEST_F(DownloadJobTest, StartButtonDownloadsTheListShowingProgressAndStatus) {
  std::string base;
  testing::Routes routes;
  testing::ScriptedServer server([&routes](const testing::RecordedRequest& request) {
    return testing::siteHandler(routes)(request);
  });
  base = server.baseUrl();
  std::string page = "<html><head><title>alpha</title></head><body>";
  for (int n = 1; n <= 4; ++n) {
    page += "<img src=\"" + base + "/p/" + std::to_string(n) + ".jpg\">";
    auto picture = testing::ScriptedResponse::ok("picture " + std::to_string(n), "image/jpeg");
    picture.delayBeforeMs = 150;
    routes["/p/" + std::to_string(n) + ".jpg"] = picture;
  }
  routes["/alpha"] = testing::ScriptedResponse::ok(page + "</body></html>");
  routes["/beta"] = testing::ScriptedResponse::ok("<html><title>beta</title>no pictures</html>");

  window.show();
  const Text alpha = base + "/alpha";
  const Text beta = base + "/beta";
  pressStartWith("\r\n" + alpha + "\r\n\r\n" + beta + "\r\n");

  EXPECT_TRUE(fs::is_directory("data/pic"));
  EXPECT_TRUE(fs::is_directory("data/no_pic"));
  EXPECT_EQ(testing::readFile("data/url.txt"), alpha + "\r\n" + beta);
  EXPECT_EQ(window.addressBox()->toPlainText(), QString::fromStdString(alpha + "\n" + beta));

  EXPECT_TRUE(fs::exists("data/pic/alpha/index.html"));
  for (int n = 1; n <= 4; ++n) {
    EXPECT_EQ(testing::readFile("data/pic/alpha/" + std::to_string(n) + ".jpg"),
              "picture " + std::to_string(n));
  }
  EXPECT_TRUE(fs::exists("data/no_pic/beta/index.html"));

  const char* endLine = "完成：2 页已保存，0 页跳过，0 页失败；图片 4 张已保存，0 张失败；详情见 data/varnelo-log.txt";
  EXPECT_EQ(recorder.captions(),
            (std::vector<Text>{kCurrent + alpha, kCurrent + beta, kReady, gbk(endLine)}));
  EXPECT_EQ(window.statusLabel()->text(), QString::fromUtf8(endLine));

  // The timer carries each slot's last value into its bar: alpha's four
  // pictures took slot 1 to 100; beta, in slot 2, has none and stays at 0.
  EXPECT_TRUE(pumpUntil([&] { return window.bar(1)->value() == 100; }));
  for (int k = 2; k <= 20; ++k) EXPECT_EQ(window.bar(k)->value(), 0) << k;
}

// The intake's cleaning shown in the box and written to url.txt: the first
// break of the list goes, the bare LF that cleaning leaves stays, and the
// dispatcher reads an empty first line and then "a" (two lines in all).
TEST_F(DownloadJobTest, CleanedListRoundTripsThroughTheBoxAndUrlTxt) {
  window.show();
  pressStartWith("\r\n\r\na\r\nb");
  EXPECT_EQ(controls.readAddressBox(), "\na\r\nb");
  EXPECT_EQ(window.addressBox()->toPlainText(), QStringLiteral("\na\nb"));
  EXPECT_EQ(testing::readFile("data/url.txt"), "\na\r\nb");
  EXPECT_EQ(recorder.captions(),
            (std::vector<Text>{kCurrent + "a", kReady,
                               gbk("完成：0 页已保存，0 页跳过，1 页失败；图片 0 张已保存，0 张失败；详情见 data/varnelo-log.txt")}));
}

// Every kind of outcome in one job, then a second press that counts anew:
// the end line stays until the next press and then comes back with the
// second job's figures only.
TEST_F(DownloadJobTest, EndLineCountsEveryOutcomeAndANewPressCountsAgain) {
  testing::Routes routes;
  testing::ScriptedServer server([&routes](const testing::RecordedRequest& request) {
    return testing::siteHandler(routes)(request);
  });
  const std::string base = server.baseUrl();
  testing::routeEveryOutcome(routes, base);

  window.show();
  ASSERT_TRUE(window.overwriteCheckBox()->isChecked());
  pressStartWith(base + "/alpha\r\n" + base + "/beta\r\n" + base + "/gamma\r\n" + base +
                 "/missing");
  const char* first =
      "完成：2 页已保存，1 页跳过，1 页失败；图片 1 张已保存，1 张失败，1 处地址无法下载；用 resolve=1 可下载这些地址；详情见 data/varnelo-log.txt";
  EXPECT_EQ(window.statusLabel()->text(), QString::fromUtf8(first));
  EXPECT_EQ(testing::readFile("data/pic/alpha/1.jpg"), "picture");

  // The line stays while nothing is pressed.
  testing::pumpFor(std::chrono::milliseconds(300));
  EXPECT_EQ(window.statusLabel()->text(), QString::fromUtf8(first));

  pressStartWith(base + "/missing");
  const Text second = gbk("完成：0 页已保存，0 页跳过，1 页失败；图片 0 张已保存，0 张失败；详情见 data/varnelo-log.txt");
  const std::vector<Text> captions = recorder.captions();
  ASSERT_GE(captions.size(), 4u);
  EXPECT_EQ(std::vector<Text>(captions.end() - 4, captions.end()),
            (std::vector<Text>{gbk(first), kCurrent + base + "/missing", kReady, second}));
}

// "就绪" says that the list has been handed out; the end line waits for the
// slots: while a worker still waits for its page, the status line stays
// "就绪" through many timer ticks.
TEST_F(DownloadJobTest, EndLineWaitsForTheLastWorkerAfterReady) {
  std::mutex mutex;
  std::condition_variable released;
  bool release = false;
  testing::ScriptedServer server([&](const testing::RecordedRequest&) {
    std::unique_lock<std::mutex> lock(mutex);
    released.wait(lock, [&] { return release; });
    return testing::ScriptedResponse::ok("<html><title>late</title></html>");
  });
  auto letThePageGo = [&] {
    std::lock_guard<std::mutex> guard(mutex);
    release = true;
    released.notify_all();
  };

  window.show();
  controls.replaceAddressBox(server.baseUrl() + "/late");
  window.startButton()->click();
  EXPECT_TRUE(pumpUntil([&] { return window.statusLabel()->text() == QStringLiteral("就绪"); }));
  testing::pumpFor(std::chrono::milliseconds(500));  // five ticks and more
  EXPECT_EQ(window.statusLabel()->text(), QStringLiteral("就绪"));
  EXPECT_FALSE(engine.idle());

  letThePageGo();
  EXPECT_TRUE(pumpUntil([&] { return window.statusLabel()->text().startsWith(kDone); }));
  EXPECT_TRUE(engine.idle());
  EXPECT_EQ(window.statusLabel()->text(),
            QStringLiteral("完成：1 页已保存，0 页跳过，0 页失败；图片 0 张已保存，0 张失败；详情见 data/varnelo-log.txt"));
  EXPECT_TRUE(fs::exists("data/no_pic/late/index.html"));
}

// An address with characters code page 936 cannot hold (Korean here) is
// fetched and listed as a browser sends it, with the %XX escapes of their
// UTF-8 bytes, not with "?" in their place.
TEST_F(DownloadJobTest, AnAddressWithCharactersOutside936IsFetchedEscaped) {
  testing::Routes routes;
  testing::ScriptedServer server([&routes](const testing::RecordedRequest& request) {
    return testing::siteHandler(routes)(request);
  });
  const std::string escaped = "/page/%ED%95%9C%EA%B5%AD?n=0";
  routes[escaped] = testing::ScriptedResponse::ok("<html><title>Korean</title></html>");
  window.show();
  pressStartWithTyped(QString::fromStdString(server.baseUrl()) + QStringLiteral("/page/한국?n=0"));

  std::vector<std::string> targets;
  for (const testing::RecordedRequest& request : server.requests()) targets.push_back(request.target);
  EXPECT_EQ(targets, std::vector<std::string>{escaped});
  EXPECT_EQ(testing::readFile("data/url.txt"), server.baseUrl() + escaped);
  EXPECT_EQ(testing::readFile("data/no_pic/Korean/index.html"),
            "\xEF\xBB\xBF<html><title>Korean</title></html>");
}

// When the job ends each bar that ran a page shows how its last page went,
// in the colour of its state (alpha lost a picture: paused; beta saved
// whole and gamma skipped: normal; missing failed: error), and the job log
// names what failed or was skipped, with its folder and reason; the next
// press puts every bar back to normal.
TEST_F(DownloadJobTest, BarsEndInTheStateOfTheirPageAndTheLogSaysWhy) {
  testing::Routes routes;
  testing::ScriptedServer server([&routes](const testing::RecordedRequest& request) {
    return testing::siteHandler(routes)(request);
  });
  const std::string base = server.baseUrl();
  testing::routeEveryOutcome(routes, base);
  window.show();
  // One page a press, so that each goes to slot 1; gamma first, while its
  // folder is the only thing that tells it saved (no job has kept a record
  // of finished pages yet).
  const std::pair<const char*, const char*> cases[] = {
      {"/gamma", "normal"}, {"/alpha", "paused"}, {"/beta", "normal"}, {"/missing", "error"}};
  const QColor green(0x06, 0xB0, 0x25), yellow(0xDA, 0xCB, 0x26), red(0xDA, 0x26, 0x26);
  for (const auto& [path, state] : cases) {
    SCOPED_TRACE(path);
    pressStartWith(base + path);
    const QString expected = QString::fromLatin1(state);
    EXPECT_TRUE(pumpUntil([&] { return window.bar(1)->property("barState").toString() == expected; }))
        << window.bar(1)->property("barState").toString().toStdString();
    const QColor colour = window.bar(1)->palette().color(QPalette::Highlight);
    EXPECT_EQ(colour, expected == "paused" ? yellow : expected == "error" ? red : green);
    for (int k = 2; k <= 20; ++k) EXPECT_EQ(window.bar(k)->property("barState").toString(), "normal") << k;
  }
  // A press starts the bars afresh.
  window.startButton()->click();
  EXPECT_EQ(window.bar(1)->property("barState").toString(), "normal");
  std::atomic<bool> idle{false};
  std::thread waiter([&] {
    engine.waitUntilIdle();  // the workers need the GUI thread meanwhile
    idle = true;
  });
  EXPECT_TRUE(pumpUntil([&] { return idle.load(); }, std::chrono::seconds(60)));
  waiter.join();
  EXPECT_TRUE(pumpUntil([&] { return window.statusLabel()->text().startsWith(kDone); }));

  const std::string log = testing::readFile("data/varnelo-log.txt");
  EXPECT_EQ(log.rfind("job started ", 0), 0u) << "no byte order mark on Linux: " << log;
  EXPECT_EQ(log.find('\r'), std::string::npos);
  for (const std::string& line : std::vector<std::string>{
           "\noptions: check box on, --types jpg,gif, --retries 0, --per-host none, --resolve off, --skip-done off\n",
        "\nfailed picture " + base + "/p/gone.jpg (page " + base + "/alpha, folder data/pic/alpha): 404 Not Found\n",
        "\nskipped page " + base + "/gamma (folder data/no_pic/gamma): saved before this job\n",
        "\nfailed page " + base + "/missing (folder -): 404 Not Found\n",
        ": 完成：0 页已保存，0 页跳过，1 页失败；图片 0 张已保存，0 张失败；详情见 data/varnelo-log.txt\n"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\nin\n" << log;
  }
  // Five jobs, each with its start and its end.
  std::size_t starts = 0, ends = 0;
  for (auto at = log.find("job started "); at != std::string::npos; at = log.find("job started ", at + 1)) ++starts;
  for (auto at = log.find("\njob ended "); at != std::string::npos; at = log.find("\njob ended ", at + 1)) ++ends;
  EXPECT_EQ(starts, 5u);
  EXPECT_EQ(ends, 5u);
}

// A ./data that cannot be written stops the press before any request: the
// status line says why, and the bars and the tree stay as they were.
TEST_F(DownloadJobTest, AnUnwritableDataFolderStartsNothing) {
  testing::ScriptedServer server([](const testing::RecordedRequest&) {
    return testing::ScriptedResponse::ok("<html><title>never</title></html>");
  });
  std::ofstream("data") << "a file where the folder goes";
  window.show();
  controls.replaceAddressBox(server.baseUrl() + "/page");
  window.startButton()->click();
  const QString said = window.statusLabel()->text();
  EXPECT_TRUE(said.startsWith(QStringLiteral("cannot write in ./data: "))) << said.toStdString();
  EXPECT_GT(said.size(), QStringLiteral("cannot write in ./data: ").size()) << "the system's reason follows";
  testing::pumpFor(std::chrono::milliseconds(300));
  EXPECT_EQ(window.statusLabel()->text(), said) << "no end line follows";
  EXPECT_TRUE(engine.idle());
  EXPECT_TRUE(server.requests().empty());
  EXPECT_FALSE(fs::exists("data/url.txt"));
}

}  // namespace
}  // namespace varnelo::gui
