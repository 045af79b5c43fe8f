// The window's command line: the job options of varnelo-cli, read by the
// same code, with the same messages.
#include "gui/window_args.h"

#include <gtest/gtest.h>

namespace varnelo::gui {
namespace {

using Action = WindowArgs::Action;

// With no arguments, each job setting compared here equals that of a default JobSettings, and no
// -C directory is set.
TEST(ParseWindowArgs, WithoutOptionsTheJobIsTheWindowsOwn) {
  const WindowArgs parsed = parseWindowArgs({});
  EXPECT_EQ(parsed.action, Action::run);
  const JobSettings settings = jobSettingsOf(parsed.options);
  const JobSettings window;
  EXPECT_EQ(settings.pictureExtensions, window.pictureExtensions);
  EXPECT_EQ(settings.retry.retries, window.retry.retries);
  EXPECT_EQ(settings.skipSavedPages, window.skipSavedPages);
  EXPECT_EQ(settings.resolveAddresses, window.resolveAddresses);
  EXPECT_EQ(settings.perHostLimit, window.perHostLimit);
  EXPECT_TRUE(parsed.options.directories.empty());
}

TEST(ParseWindowArgs, TheJobOptions) {
  const WindowArgs parsed = parseWindowArgs(
      {"--resolve", "--types=png,JPG", "--retries", "3", "--skip-done", "-C", "a", "-Cb", "--per-host", "5"});
  ASSERT_EQ(parsed.action, Action::run) << parsed.error;
  EXPECT_TRUE(parsed.options.resolveAddresses);
  EXPECT_EQ(parsed.options.pictureExtensions, (std::vector<std::string>{".png", ".jpg"}));
  EXPECT_EQ(parsed.options.retries, 3);
  EXPECT_TRUE(parsed.options.skipDone);
  EXPECT_EQ(parsed.options.directories, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(parsed.options.perHostLimit, 5);
}

TEST(ParseWindowArgs, MistakesAndHelp) {
  const struct {
    std::vector<std::string> args;
    Action action;
    std::string error;
  } cases[] = {
      {{"--help"}, Action::help, ""},
      {{"-h"}, Action::help, ""},
      {{"/?"}, Action::help, ""},
      {{"--bogus", "/?"}, Action::help, ""},
      {{"--retries", "x"}, Action::usageError, "--retries wants a whole number from 0 to 10, not 'x'"},
      {{"--types"}, Action::usageError, "option '--types' needs a value"},
      {{"--types", "--resolve"}, Action::usageError, "option '--types' needs a value before '--resolve'"},
      {{"--per-host", "0"}, Action::usageError, "--per-host wants a whole number from 1 to 20, not '0'"},
      {{"--reslove"}, Action::usageError, "unknown option '--reslove'; did you mean '--resolve'?"},
      {{"-c", "d"}, Action::usageError, "unknown option '-c'; did you mean '-C'?"},
      {{"--no-skip"}, Action::usageError, "option '--no-skip' is varnelo-cli's only"},
      {{"--failed=f.txt"}, Action::usageError, "option '--failed' is varnelo-cli's only"},
      {{"list.txt"}, Action::usageError,
       "unexpected argument 'list.txt': the window takes options only (a list goes into its box)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const WindowArgs parsed = parseWindowArgs(c.args);
    EXPECT_EQ(parsed.action, c.action);
    EXPECT_EQ(parsed.error, c.error);
  }
}

TEST(ParseWindowArgs, HelpNamesTheJobOptions) {
  const std::string help = windowUsageText();
  for (const char* option : {"--resolve ", "--types LIST ", "--retries N ", "--skip-done ", "--per-host N ",
                             "-C DIR ", "--help "}) {
    // Each option must begin a help line indented by two spaces. The trailing space keeps a match
    // from landing inside a longer option name.
    EXPECT_NE(help.find("\n  " + std::string(option)), std::string::npos) << option;
  }
  EXPECT_NE(help.find("varnelo --resolve"), std::string::npos);
}

}  // namespace
}  // namespace varnelo::gui
