// The request options end to end: the built varnelo-cli against a board that
// wants the user's cookie, a picture host that refuses a Referer other than
// the board's, and a real proxy (tinyproxy); the options read from the
// command line and from a settings file alike.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "cli/run_cli.h"
#include "support/scripted_server.h"
#include "support/temp_dir.h"
#include "support/test_socket.h"
#include "support/tinyproxy_process.h"

namespace varnelo::cli {
namespace {

namespace fs = std::filesystem;
using testing::runCli;
using varnelo::testing::callerLines;
using varnelo::testing::readFile;
using varnelo::testing::RecordedRequest;
using varnelo::testing::ScriptedResponse;
using varnelo::testing::ScriptedServer;
using varnelo::testing::TempDir;
using varnelo::testing::TinyproxyProcess;

// The value of the header `name` in the recorded request; empty without it.
std::string headerOf(const RecordedRequest& request, const std::string& name) {
  const std::string block = "\r\n" + request.headerBlock;
  const std::size_t at = block.find("\r\n" + name + ": ");
  if (at == std::string::npos) return std::string();
  const std::size_t start = at + name.size() + 4;
  return block.substr(start, block.find("\r\n", start) - start);
}

// A picture host: answers a picture only to a Referer from `boardOrigin`
// (hotlink protection).
class PictureHost {
 public:
  PictureHost()
      : server_([this](const RecordedRequest& request) {
          const std::string referer = headerOf(request, "Referer");
          if (boardOrigin().empty() || referer.rfind(boardOrigin(), 0) != 0)
            return ScriptedResponse::status(403, "Forbidden", "hotlink");
          return ScriptedResponse::ok("picture " + request.target, "image/jpeg");
        }) {}

  void setBoardOrigin(const std::string& origin) {
    std::lock_guard guard(mutex_);
    boardOrigin_ = origin;
  }
  ScriptedServer& server() { return server_; }

 private:
  std::string boardOrigin() {
    std::lock_guard guard(mutex_);
    return boardOrigin_;
  }
  std::mutex mutex_;
  std::string boardOrigin_;
  ScriptedServer server_;
};

// A board whose thread needs the cookie session=abc, sets seen=1 with the
// page, and keeps an attachment that needs both.
struct Board {
  explicit Board(bool tls = false)
      : server([this](const RecordedRequest& request) {
          const std::string cookie = headerOf(request, "Cookie");
          const std::string target = varnelo::testing::originFormOf(request.target);
          if (target == "/board/thread.html") {
            if (cookie.find("session=abc") == std::string::npos)
              return ScriptedResponse::status(403, "Forbidden", "log in first");
            return ScriptedResponse::status(200, "OK", page, {"Set-Cookie: seen=1; Path=/"});
          }
          if (target == "/att/3.gif" && cookie.find("seen=1") != std::string::npos)
            return ScriptedResponse::ok("attachment", "image/gif");
          return ScriptedResponse::status(403, "Forbidden", "no");
        }, tls) {}

  std::string threadUrl() const { return server.baseUrl() + "/board/thread.html"; }

  std::string page;
  ScriptedServer server;
};

// The cookies.txt of the board's user, with lines that must not be sent
// where they do not belong, and one malformed line.
std::string cookieFile(const std::string& host) {
  return "\xEF\xBB\xBF# Netscape HTTP Cookie File\r\n"
         "\r\n" +
         host + "\tFALSE\t/\tFALSE\t0\tsession\tabc\r\n" +       // everywhere on the host
         host + "\tFALSE\t/\tTRUE\t0\tsecret\ts\r\n" +           // over https only
         host + "\tFALSE\t/\tFALSE\t1000\told\tx\r\n" +          // expired
         ".example.com\tTRUE\t/\tFALSE\t0\tforeign\tf\r\n"        // another site's
         + host + "\tFALSE\t/board/deeper\tFALSE\t0\tdeep\td\r\n" +  // a deeper path
         "#HttpOnly_" + host + "\tFALSE\t/board\tFALSE\t0\tho\th\r\n" +  // the board only
         "this is no cookie\r\n";                                  // line 9
}

void writeFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A board page that shows two pictures of `pictures` and an attachment of
// its own.
std::string boardPage(const std::string& picturesBase, const std::string& boardBase) {
  return "<html><title>Board</title><img src=\"" + picturesBase + "/img/1.jpg\"><img src=\"" + picturesBase +
         "/img/2.jpg\"><a href=\"" + boardBase + "/att/3.gif\">x</a></html>";
}

const RecordedRequest* requestFor(const std::vector<RecordedRequest>& requests, const std::string& target) {
  for (const RecordedRequest& request : requests)
    if (request.target == target) return &request;
  return nullptr;
}

TEST(CliRequestOptions, TheUsersCookiesRefererAgentAndLinesGetPastTheWalls) {
  PictureHost pictures;
  Board board;
  board.page = boardPage(pictures.server().baseUrl(), board.server.baseUrl());
  pictures.setBoardOrigin(board.server.baseUrl());
  TempDir job;
  writeFile(job.path() / "cookies.txt", cookieFile("127.0.0.1"));

  const auto run = runCli(job.path(),
                          {"--cookies", "cookies.txt", "--referer", "page", "--user-agent", "Agent/1.0", "--header",
                           "X-Test: yes", "--header", "accept-language: en", "--no-config"},
                          board.threadUrl() + "\n");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.err.find("cookie file 'cookies.txt': 1 malformed lines skipped, the first at line 9"),
            std::string::npos)
      << run.err;
  const fs::path folder = job.path() / "data" / "pic" / "Board";
  EXPECT_EQ(readFile(folder / "1.jpg"), "picture /img/1.jpg");
  EXPECT_EQ(readFile(folder / "2.jpg"), "picture /img/2.jpg");
  EXPECT_EQ(readFile(folder / "1.gif"), "attachment");

  const auto boardRequests = board.server.requests();
  const auto pictureRequests = pictures.server().requests();
  const RecordedRequest* thread = requestFor(boardRequests, "/board/thread.html");
  const RecordedRequest* attachment = requestFor(boardRequests, "/att/3.gif");
  const RecordedRequest* picture = requestFor(pictureRequests, "/img/1.jpg");
  ASSERT_TRUE(thread && attachment && picture);
  // The whole of what the job's lines put on the wire, the same on both
  // builds: the user's lines first, in the place of a request's own line
  // of the same name, the request's other lines, the jar's Cookie line.
  EXPECT_EQ(callerLines(*thread),
            "User-Agent: Agent/1.0\r\nX-Test: yes\r\nAccept-Language: en\r\n"
            "Accept: text/html, application/xhtml+xml, */*\r\nAccept-Encoding: gbk, GB2312\r\n"
            "Cache-Control: no-cache\r\nCookie: ho=h; session=abc\r\n");
  EXPECT_EQ(callerLines(*picture),
            "User-Agent: Agent/1.0\r\nReferer: " + board.server.baseUrl() +
                "/\r\nX-Test: yes\r\nAccept-Language: en\r\nAccept: */*\r\nCookie: session=abc; seen=1\r\n");
  // The same origin gets the page's whole address.
  EXPECT_EQ(headerOf(*attachment, "Referer"), board.threadUrl());
  EXPECT_EQ(headerOf(*attachment, "Cookie"), "session=abc; seen=1");
}

TEST(CliRequestOptions, WithoutTheOptionsTheWallsStand) {
  PictureHost pictures;
  Board board;
  board.page = boardPage(pictures.server().baseUrl(), board.server.baseUrl());
  pictures.setBoardOrigin(board.server.baseUrl());
  TempDir job;
  writeFile(job.path() / "cookies.txt", cookieFile("127.0.0.1"));
  {
    SCOPED_TRACE("no cookies: the board refuses the page");
    const auto run = runCli(job.path(), {"--no-config"}, board.threadUrl() + "\n");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("403 Forbidden"), std::string::npos) << run.err;
  }
  {
    SCOPED_TRACE("the picture's own Referer: the picture host refuses");
    const auto run = runCli(job.path(), {"--no-config", "--cookies", "cookies.txt"}, board.threadUrl() + "\n");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_FALSE(fs::exists(job.path() / "data" / "pic" / "Board" / "1.jpg"));
    EXPECT_TRUE(fs::exists(job.path() / "data" / "pic" / "Board" / "1.gif"));
    const auto pictureRequests = pictures.server().requests();
    const RecordedRequest* picture = requestFor(pictureRequests, "/img/1.jpg");
    ASSERT_TRUE(picture);
    EXPECT_EQ(headerOf(*picture, "Referer"), pictures.server().baseUrl() + "/img/1.jpg");
  }
  {
    SCOPED_TRACE("a cookie file that is not there");
    const auto run = runCli(job.path(), {"--no-config", "--cookies", "missing.txt"}, board.threadUrl() + "\n");
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("cannot read cookie file 'missing.txt'"), std::string::npos) << run.err;
  }
}

TEST(CliRequestOptions, ASettingsFileGivesTheOptionsAndTheCommandLineWins) {
  PictureHost pictures;
  Board board;
  board.page = boardPage(pictures.server().baseUrl(), board.server.baseUrl());
  pictures.setBoardOrigin(board.server.baseUrl());
  TempDir job;
  writeFile(job.path() / "cookies.txt", cookieFile("127.0.0.1"));
  writeFile(job.path() / "my.ini",
            "\xEF\xBB\xBF; the board's settings\r\n[job]\r\ncookies = cookies.txt\r\nreferer=page\r\n"
            "user-agent=\"Agent/2.0\"\r\nretries=0\r\n");
  const auto run = runCli(job.path(), {"--config", "my.ini", "--user-agent", "Agent/3.0"}, board.threadUrl() + "\n");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(fs::exists(job.path() / "data" / "pic" / "Board" / "2.jpg"));
  const auto boardRequests = board.server.requests();
  const RecordedRequest* thread = requestFor(boardRequests, "/board/thread.html");
  ASSERT_TRUE(thread);
  EXPECT_EQ(headerOf(*thread, "User-Agent"), "Agent/3.0") << thread->headerBlock;

  writeFile(job.path() / "bad.ini", "resolve=1\n\ntypes=jpg,,gif\n");
  const auto bad = runCli(job.path(), {"--config=bad.ini"}, board.threadUrl() + "\n");
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_NE(bad.err.find("bad.ini:3: --types 'jpg,,gif' has an empty extension"), std::string::npos) << bad.err;
}

#ifndef _WIN32
// Where the settings file is looked for without --config: a variable of the
// test process goes to the program it starts.
TEST(CliRequestOptions, TheSettingsFileInItsPlaceAndNoConfig) {
  TempDir config;
  TempDir job;
  writeFile(config.path() / "varnelo" / "varnelo.ini", "retries=11\n");
  const char* before = std::getenv("XDG_CONFIG_HOME");
  const std::string saved = before ? before : "";
  ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
  const auto read = runCli(job.path(), {}, "");
  const auto none = runCli(job.path(), {"--no-config"}, "");
  if (before) ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1); else ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(read.exitCode, 2);
  EXPECT_NE(read.err.find((config.path() / "varnelo" / "varnelo.ini").string() +
                          ":1: --retries wants a whole number from 0 to 10, not '11'"),
            std::string::npos)
      << read.err;
  EXPECT_EQ(none.exitCode, 0) << none.err;
}
#endif

// `url` of a loopback server with the name "localhost" for 127.0.0.1, a
// name the proxy resolves. Through a proxy the sites are asked for by name:
// Wine's WinHttp takes a server of the proxy's own name (the proxies of the
// tests are at 127.0.0.1) for the proxy itself, asks it in origin form and
// opens no CONNECT tunnel to it, so the proxy answers 400 or waits for a
// request line while Wine talks TLS to it.
std::string byName(const std::string& url) {
  const std::string loopback = "://127.0.0.1:";
  const std::size_t at = url.find(loopback);
  return at == std::string::npos ? url : url.substr(0, at) + "://localhost:" + url.substr(at + loopback.size());
}

// The proxy tests with tinyproxy (under Wine, the Linux one beside the test
// program).
class CliProxy : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TinyproxyProcess::installed()) GTEST_SKIP() << "no tinyproxy to test with";
  }
};

// Under Wine, https goes through a proxy that asks for no password: Wine's
// WinHttp sends its CONNECT without the proxy credentials set on the
// request and does not answer the proxy's refusal with them (real Windows
// does).
TEST_F(CliProxy, EveryRequestGoesThroughTheProxyWithItsCredentials) {
  TinyproxyProcess guarded("user", "pass");
  ASSERT_TRUE(guarded.running());
  TinyproxyProcess open;
  ASSERT_TRUE(open.running());
#ifdef _WIN32
  const bool credentialsOverTls = false;
#else
  const bool credentialsOverTls = true;
#endif
  for (const bool tls : {false, true}) {
    SCOPED_TRACE(tls ? "https through CONNECT" : "http");
    const std::string proxy =
        !tls || credentialsOverTls ? "http://user:pa%73s@" + guarded.address() : open.address();
    PictureHost pictures;
    Board board(tls);
    // The board and the pictures are asked for by the name "localhost",
    // which the proxy resolves.
    const std::string boardBase = byName(board.server.baseUrl());
    board.page = boardPage(byName(pictures.server().baseUrl()), boardBase);
    pictures.setBoardOrigin(boardBase);
    TempDir job;
    writeFile(job.path() / "cookies.txt", cookieFile("localhost"));
    // An https page sends no Referer to an http picture: the board's
    // address is given as it stands then.
    const auto run = runCli(job.path(),
                            {"--no-config", "--cookies", "cookies.txt", "--referer",
                             tls ? boardBase + "/" : "page", "--proxy", proxy},
                            byName(board.threadUrl()) + "\n");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(readFile(job.path() / "data" / "pic" / "Board" / "2.jpg"), "picture /img/2.jpg");
    const auto pictureRequests = pictures.server().requests();
    const RecordedRequest* picture = requestFor(pictureRequests, "/img/2.jpg");
    ASSERT_TRUE(picture);
    // tinyproxy marks what it forwards.
    EXPECT_NE(headerOf(*picture, "Via"), "");
  }
}

// A proxy that asks for a password or is not there fails the request with
// a reason that names it.
TEST(CliRequestOptions, AProxyThatRefusesOrIsDeadIsNamedInTheReason) {
  Board board;
  board.page = "<title>Board</title>";
  Board secure(true);
  secure.page = "<title>Board</title>";
  const std::string page = byName(board.threadUrl());
  const std::string securePage = byName(secure.threadUrl());
  const std::string list = page + "\n" + securePage + "\n";
  TempDir job;
  {
    SCOPED_TRACE("a proxy that wants a password");
    // It closes the connection after its answer, as tinyproxy does: Wine's
    // WinHttp takes no notice of a 407 to its CONNECT and begins TLS on the
    // connection, which would wait for the request's time-out otherwise.
    ScriptedServer asking([](const RecordedRequest&) {
      ScriptedResponse response = ScriptedResponse::status(407, "Proxy Authentication Required", "",
                                                           {"Proxy-Authenticate: Basic realm=\"proxy\""});
      response.closeAfter = true;
      return response;
    });
    const std::string address = "127.0.0.1:" + std::to_string(asking.port());
    const auto refused = runCli(job.path(), {"--no-config", "--proxy", address}, list);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("failed page " + page + ": proxy " + address + ": 407 Proxy Authentication Required"),
              std::string::npos)
        << refused.err;
    EXPECT_NE(refused.err.find("failed page " + securePage + ": proxy " + address + ": "), std::string::npos)
        << refused.err;
  }
  {
    SCOPED_TRACE("a dead proxy");
    const std::string deadAddress = "127.0.0.1:" + std::to_string(varnelo::testing::sockets::freeLoopbackPort());
    const auto dead = runCli(job.path(), {"--no-config", "--proxy", deadAddress}, list);
    EXPECT_EQ(dead.exitCode, 1);
    for (const std::string& address : {page, securePage}) {
      EXPECT_NE(dead.err.find("failed page " + address + ": proxy " + deadAddress + ": no connection"),
                std::string::npos)
          << dead.err;
    }
  }
  EXPECT_TRUE(board.server.requests().empty());
  EXPECT_TRUE(secure.server.requests().empty());
}

// tinyproxy refuses wrong credentials with 401 rather than 407: over http
// as an answer (the reason quotes it), for CONNECT as a tunnel it does not
// open (the reason names the proxy).
TEST_F(CliProxy, WrongCredentials) {
  Board board;
  board.page = "<title>Board</title>";
  Board secure(true);
  secure.page = "<title>Board</title>";
  TempDir job;
  TinyproxyProcess proxy("user", "right");
  ASSERT_TRUE(proxy.running());
  const auto refused = runCli(job.path(), {"--no-config", "--proxy", "user:wrong@" + proxy.address()},
                              byName(board.threadUrl()) + "\n" + byName(secure.threadUrl()) + "\n");
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.err.find("failed page " + byName(board.threadUrl()) + ": 401 Unauthorized"), std::string::npos)
      << refused.err;
  EXPECT_NE(refused.err.find("failed page " + byName(secure.threadUrl()) + ": proxy " + proxy.address() + ": "),
            std::string::npos)
      << refused.err;
  EXPECT_TRUE(secure.server.requests().empty());
}

}  // namespace
}  // namespace varnelo::cli
