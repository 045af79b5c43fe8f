#include "cli/cli_args.h"

#include <gtest/gtest.h>

namespace varnelo::cli {
namespace {

using Action = CliArgs::Action;

struct ArgsCase {
  std::vector<std::string> args;
  Action action;
  bool noSkip;
  std::string listPath;
  std::string errorPart;  // must appear in the error (usageError only)
};

TEST(ParseCliArgs, Table) {
  const ArgsCase cases[] = {
      {{}, Action::run, false, "-", ""},
      {{"-"}, Action::run, false, "-", ""},
      {{"list.txt"}, Action::run, false, "list.txt", ""},
      {{"--no-skip"}, Action::run, true, "-", ""},
      {{"--no-skip", "list.txt"}, Action::run, true, "list.txt", ""},
      {{"list.txt", "--no-skip"}, Action::run, true, "list.txt", ""},
      {{"--no-skip", "-"}, Action::run, true, "-", ""},
      {{"--", "-odd-name"}, Action::run, false, "-odd-name", ""},
      {{"--", "--no-skip"}, Action::run, false, "--no-skip", ""},
      {{"--help"}, Action::help, false, "-", ""},
      {{"-h"}, Action::help, false, "-", ""},
      {{"--version"}, Action::version, false, "-", ""},
      {{"-V"}, Action::version, false, "-", ""},
      // --help answers even a command line that is otherwise wrong.
      {{"--bogus", "--help"}, Action::help, false, "-", ""},
      {{"a", "b", "--version"}, Action::version, false, "a", ""},
      {{"--bogus"}, Action::usageError, false, "-", "'--bogus'"},
      {{"-x", "list.txt"}, Action::usageError, false, "list.txt", "'-x'"},
      {{"--no-skip=1"}, Action::usageError, false, "-", "'--no-skip=1'"},
      {{"a.txt", "b.txt"}, Action::usageError, false, "a.txt", "'b.txt'"},
      {{"-", "b.txt"}, Action::usageError, false, "-", "more than one"},
      {{""}, Action::usageError, false, "-", "empty"},
  };
  for (const ArgsCase& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += "[" + a + "]";
    SCOPED_TRACE(shown);
    const CliArgs parsed = parseCliArgs(c.args);
    EXPECT_EQ(parsed.action, c.action);
    if (c.action == Action::run) {
      EXPECT_EQ(parsed.noSkip, c.noSkip);
      EXPECT_EQ(parsed.listPath, c.listPath);
    }
    if (c.action == Action::usageError) {
      EXPECT_NE(parsed.error.find(c.errorPart), std::string::npos) << parsed.error;
      EXPECT_EQ(parsed.error.find('\n'), std::string::npos);
    } else {
      EXPECT_TRUE(parsed.error.empty());
    }
  }
}

TEST(ParseCliArgs, HelpAndVersionTexts) {
  EXPECT_NE(usageText().find("varnelo-cli [--no-skip] [FILE|-]"), std::string::npos);
  EXPECT_EQ(versionText().rfind("varnelo-cli ", 0), 0u);
  EXPECT_EQ(versionText().back(), '\n');
}


TEST(ParseCliArgs, OptionsWithValues) {
  using Strings = std::vector<std::string>;
  const CliArgs defaults = parseCliArgs({});
  EXPECT_EQ(defaults.pictureExtensions, (Strings{".jpg", ".gif"}));
  EXPECT_EQ(defaults.retries, 0);
  EXPECT_EQ(defaults.failedPath, "");
  EXPECT_FALSE(defaults.skipDone);
  EXPECT_TRUE(defaults.directories.empty());

  const CliArgs all = parseCliArgs({"--types", "PNG,webp,Jpg", "--retries", "10", "--failed", "-odd",
                                    "--skip-done", "-C", "a", "-Cb", "list.txt"});
  ASSERT_EQ(all.action, Action::run) << all.error;
  EXPECT_EQ(all.pictureExtensions, (Strings{".png", ".webp", ".jpg"}));
  EXPECT_EQ(all.retries, 10);
  EXPECT_EQ(all.failedPath, "-odd");
  EXPECT_TRUE(all.skipDone);
  EXPECT_EQ(all.directories, (Strings{"a", "b"}));
  EXPECT_EQ(all.listPath, "list.txt");

  const CliArgs joined = parseCliArgs({"--types=gif", "--retries=3", "--failed=f.txt", "--types=png"});
  ASSERT_EQ(joined.action, Action::run) << joined.error;
  EXPECT_EQ(joined.pictureExtensions, (Strings{".png"})) << "the last one counts";
  EXPECT_EQ(joined.retries, 3);
  EXPECT_EQ(joined.failedPath, "f.txt");
}

TEST(ParseCliArgs, BadOptionValues) {
  const struct {
    std::vector<std::string> args;
    std::string errorPart;
  } cases[] = {
      {{"--types"}, "option '--types' needs a value"},
      {{"--types", ""}, "--types wants a list of extensions"},
      {{"--types="}, "--types wants a list of extensions"},
      {{"--types", "png,"}, "has an empty extension"},
      {{"--types", ",png"}, "has an empty extension"},
      {{"--types", "png,,gif"}, "has an empty extension"},
      {{"--types", ".png"}, "without dots"},
      {{"--types", "tar.gz"}, "without dots"},
      {{"--types", "jp g"}, "extension 'jp g' may hold only letters A-Z and digits"},
      {{"--types", "jpg;gif"}, "may hold only letters"},
      {{"--types", "p\xC3\xA9g"}, "may hold only letters"},
      {{"--types", "abcdefghijk"}, "longer than 10 characters"},
      {{"--types", "png,gif,PNG"}, "names 'png' twice"},
      {{"--retries"}, "needs a value"},
      {{"--retries", "11"}, "--retries wants a whole number from 0 to 10, not '11'"},
      {{"--retries", "-1"}, "not '-1'"},
      {{"--retries", "two"}, "not 'two'"},
      {{"--retries", ""}, "not ''"},
      {{"--retries", "007"}, "not '007'"},
      {{"--failed"}, "option '--failed' needs a value"},
      {{"--failed", ""}, "--failed wants a file name"},
      {{"-C"}, "option '-C' needs a value"},
      {{"-C", ""}, "-C wants a directory name"},
      {{"--skip-done=yes"}, "unknown option '--skip-done=yes'"},
      {{"--typesx", "png"}, "unknown option '--typesx'"},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += "[" + a + "]";
    SCOPED_TRACE(shown);
    const CliArgs parsed = parseCliArgs(c.args);
    EXPECT_EQ(parsed.action, Action::usageError);
    EXPECT_NE(parsed.error.find(c.errorPart), std::string::npos) << parsed.error;
  }
}

TEST(ParseCliArgs, HelpNamesEveryOptionOnALineOfItsOwn) {
  const std::string help = usageText();
  for (const char* option : {"--no-skip ", "--skip-done ", "--types LIST ", "--retries N ", "--failed FILE ",
                             "-C DIR ", "--help ", "--version "}) {
    EXPECT_NE(help.find("\n  " + std::string(option)), std::string::npos) << option;
  }
}

}  // namespace
}  // namespace varnelo::cli
