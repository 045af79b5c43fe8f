// The settings file and the request options as the shared option parser
// reads them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/job_options.h"
#include "support/temp_dir.h"

namespace varnelo {
namespace {

using varnelo::testing::TempDir;

// As a front end lists its options: the job options and its own.
const std::vector<std::string>& known() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> all{"--help", "-h", "--no-skip", "--failed"};
    for (const std::string& name : jobOptionNames()) all.push_back(name);
    return all;
  }();
  return names;
}

TEST(SettingsFile, LinesAsTheCommandLineTakesThem) {
  JobOptions options;
  std::string error;
  ASSERT_TRUE(readSettingsText("\xEF\xBB\xBF# comment\r\n; another\r\n[any section]\r\n\r\n"
                               "  resolve = true \r\nskip-done\r\ntypes=PNG,jpg\r\nretries=3\r\nper-host=4\r\n"
                               "C=out\r\ncookies=c.txt\r\nreferer=page\r\nuser-agent=\"Agent/1.0 (x)\"\r\n"
                               "header=X-A: 1\r\nheader=X-B:2\r\nproxy=http://u:p%40w@proxy.lan:3128",
                               "v.ini", known(), &options, &error))
      << error;
  EXPECT_TRUE(options.resolveAddresses);
  EXPECT_TRUE(options.skipDone);
  EXPECT_EQ(options.pictureExtensions, (std::vector<std::string>{".png", ".jpg"}));
  EXPECT_EQ(options.retries, 3);
  EXPECT_EQ(options.perHostLimit, 4);
  EXPECT_EQ(options.directories, std::vector<std::string>{"out"});
  EXPECT_EQ(options.cookiesFile, "c.txt");
  EXPECT_EQ(options.referer, RefererMode::page);
  EXPECT_EQ(options.userAgent, "Agent/1.0 (x)");
  EXPECT_EQ(options.headers, (std::vector<std::string>{"X-A: 1", "X-B: 2"}));
  EXPECT_EQ(options.proxy, "proxy.lan:3128");
  EXPECT_EQ(options.proxyUser, "u");
  EXPECT_EQ(options.proxyPassword, "p@w");

  // A switch is turned off again by 0, false, no or off.
  ASSERT_TRUE(readSettingsText("resolve=0\nskip-done=off\n", "v.ini", known(), &options, &error)) << error;
  EXPECT_FALSE(options.resolveAddresses);
  EXPECT_FALSE(options.skipDone);
}

TEST(SettingsFile, ABadLineIsToldWithTheFileAndItsNumber) {
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {"\n\nretries=x\n", "v.ini:3: --retries wants a whole number from 0 to 10, not 'x'"},
      {"resolve=maybe", "v.ini:1: 'resolve' wants 1 or 0 (true or false), not 'maybe'"},
      {"# fine\nreslove=1", "v.ini:2: unknown option '--reslove=1'; did you mean '--resolve'?"},
      {"types", "v.ini:1: 'types' is not a line of the form name=value"},
      {"config=other.ini", "v.ini:1: 'config' cannot be set in a settings file"},
      {"failed=f.txt", "v.ini:1: 'failed' cannot be set in a settings file"},
      {"no-skip=1", "v.ini:1: 'no-skip' cannot be set in a settings file"},
      {"h", "v.ini:1: 'h' cannot be set in a settings file"},
      {"header=NoColon", "v.ini:1: --header wants 'Name: value', not 'NoColon'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    JobOptions options;
    std::string error;
    EXPECT_FALSE(readSettingsText(c.text, "v.ini", known(), &options, &error));
    EXPECT_EQ(error, c.error);
  }
}

// Notepad's "ANSI" on a Chinese system is code page 936.
TEST(SettingsFile, AFileInCodePage936IsReadAsSuch) {
  JobOptions options;
  std::string error;
  // "C=中文" in code page 936.
  ASSERT_TRUE(readSettingsText("C=\xd6\xd0\xce\xc4\r\n", "v.ini", known(), &options, &error)) << error;
  EXPECT_EQ(options.directories, std::vector<std::string>{"\xe4\xb8\xad\xe6\x96\x87"});
}

TEST(SettingsFile, ConfigNamesTheFileAndNoConfigReadsNone) {
  TempDir dir;
  const std::string path = (dir.path() / "mine.ini").string();
  std::ofstream(path) << "retries=5\n";
  {
    JobOptions options;
    std::string error;
    ASSERT_TRUE(readSettingsFile({"--resolve", "--config", path}, false, known(), &options, &error)) << error;
    EXPECT_EQ(options.retries, 5);
    EXPECT_EQ(options.settingsFile, path);
  }
  {
    JobOptions options;
    std::string error;
    ASSERT_TRUE(readSettingsFile({"--no-config"}, true, known(), &options, &error)) << error;
    EXPECT_EQ(options.settingsFile, "");
  }
  {
    JobOptions options;
    std::string error;
    EXPECT_FALSE(readSettingsFile({"--config=" + path + ".gone"}, false, known(), &options, &error));
    EXPECT_EQ(error.rfind("cannot read settings file '" + path + ".gone': ", 0), 0u) << error;
    EXPECT_FALSE(readSettingsFile({"--config"}, false, known(), &options, &error));
    EXPECT_EQ(error, "option '--config' needs a value");
  }
}

TEST(RequestOptions, ValuesTakenAndRefused) {
  const struct {
    std::vector<std::string> args;
    bool taken;
    std::string error;
  } cases[] = {
      {{"--referer", "NONE"}, true, ""},
      {{"--referer=https://board.example/t/1"}, true, ""},
      {{"--referer", "board.example"}, false,
       "--referer wants picture, page, none or an http:// or https:// address, not 'board.example'"},
      {{"--referer", "http://a b"}, false,
       "--referer wants picture, page, none or an http:// or https:// address, not 'http://a b'"},
      {{"--user-agent", "A\r\nX-Evil: 1"}, false, "--user-agent may not hold a line break"},
      {{"--header", "X-A: 1\nX-B: 2"}, false, "--header 'X-A: 1\nX-B: 2': a header line may not hold a line break"},
      {{"--header", "X A: 1"}, false, "--header wants 'Name: value', not 'X A: 1'"},
      {{"--header", ": 1"}, false, "--header wants 'Name: value', not ': 1'"},
      {{"--proxy", "127.0.0.1:3128"}, true, ""},
      {{"--proxy", "socks5://127.0.0.1:1080"}, false,
       "--proxy 'socks5://127.0.0.1:1080': only an HTTP proxy (http://) can be used"},
      {{"--proxy", "proxy.lan"}, false, "--proxy wants [http://][USER:PASSWORD@]HOST:PORT, not 'proxy.lan'"},
      {{"--proxy", "proxy.lan:70000"}, false,
       "--proxy wants [http://][USER:PASSWORD@]HOST:PORT, not 'proxy.lan:70000'"},
      {{"--proxy", "user@proxy.lan:80"}, false,
       "--proxy wants [http://][USER:PASSWORD@]HOST:PORT, not 'user@proxy.lan:80'"},
      {{"--proxy", "u:%zz@proxy.lan:80"}, false,
       "--proxy wants [http://][USER:PASSWORD@]HOST:PORT, not 'u:%zz@proxy.lan:80'"},
      {{"--cookies="}, false, "--cookies wants a file name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    JobOptions options;
    std::size_t index = 0;
    std::string error;
    const OptionTake took = takeJobOption(c.args, &index, known(), &options, &error);
    EXPECT_EQ(took == OptionTake::taken, c.taken);
    if (!c.taken) {
      EXPECT_EQ(error, c.error);
    }
  }
  JobOptions options;
  std::size_t index = 0;
  std::string error;
  const std::vector<std::string> args{"--proxy", "HTTP://a%3Ab:c%25d@[::1]:8080/"};
  ASSERT_EQ(takeJobOption(args, &index, known(), &options, &error), OptionTake::taken) << error;
  EXPECT_EQ(options.proxy, "[::1]:8080");
  EXPECT_EQ(options.proxyUser, "a:b");
  EXPECT_EQ(options.proxyPassword, "c%d");
}

}  // namespace
}  // namespace varnelo
