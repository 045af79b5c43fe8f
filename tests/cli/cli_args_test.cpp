#include "cli/cli_args.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_dir.h"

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
      {{"--skip-done=yes"}, "option '--skip-done' takes no value: '--skip-done=yes'"},
      {{"--resolve=1"}, "option '--resolve' takes no value"},
      {{"--per-host"}, "option '--per-host' needs a value"},
      {{"--per-host", "0"}, "--per-host wants a whole number from 1 to 20, not '0'"},
      {{"--per-host", "21"}, "not '21'"},
      {{"--per-host=x"}, "not 'x'"},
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
                             "-C DIR ", "--help ", "--version ", "--resolve ", "--per-host N "}) {
    EXPECT_NE(help.find("\n  " + std::string(option)), std::string::npos) << option;
  }
}

TEST(ParseCliArgs, HelpShowsResolveWithAnExample) {
  const std::string help = usageText();
  EXPECT_NE(help.find("varnelo-cli --resolve list.txt"), std::string::npos);
  EXPECT_NE(help.find("<base href>"), std::string::npos);
  EXPECT_NE(help.find("give http://img.example.net/b.jpg"), std::string::npos);
}

TEST(ParseCliArgs, ResolveAndPerHost) {
  const CliArgs defaults = parseCliArgs({});
  EXPECT_FALSE(defaults.resolveAddresses);
  EXPECT_EQ(defaults.perHostLimit, 0);
  const CliArgs set = parseCliArgs({"--resolve", "--per-host", "4", "list.txt"});
  ASSERT_EQ(set.action, Action::run) << set.error;
  EXPECT_TRUE(set.resolveAddresses);
  EXPECT_EQ(set.perHostLimit, 4);
  EXPECT_EQ(set.listPath, "list.txt");
  EXPECT_EQ(parseCliArgs({"--per-host=20"}).perHostLimit, 20);

  const JobSettings settings = jobSettingsOf(set);
  EXPECT_TRUE(settings.resolveAddresses);
  EXPECT_EQ(settings.perHostLimit, 4);
  const JobSettings window = jobSettingsOf(JobOptions{});
  EXPECT_FALSE(window.resolveAddresses);
  EXPECT_EQ(window.perHostLimit, 0);
  EXPECT_EQ(window.pictureExtensions, (std::vector<Text>{".jpg", ".gif"}));
}

// What a person gets for the usual slips: a value left out is named as
// missing, not judged as a value; an unknown option gets the nearest one.
TEST(ParseCliArgs, MessagesForAPersonsMistakes) {
  varnelo::testing::TempDir dir;
  const std::string list = (dir.path() / "list.txt").string();
  std::ofstream(list) << "http://127.0.0.1:1/a.html\n";
  const struct {
    std::vector<std::string> args;
    std::string error;  // the whole message
  } cases[] = {
      // The next argument is the last one and an existing file: the list.
      {{"--types", list}, "option '--types' needs a value before '" + list + "'"},
      {{"--retries", list}, "option '--retries' needs a value before '" + list + "'"},
      {{"--per-host", list}, "option '--per-host' needs a value before '" + list + "'"},
      // Not the last one, or no such file: a bad value, said as such.
      {{"--types", list, "x"}, "--types '" + list + "': write extensions without dots ('png', not '.png')"},
      {{"--types", "no-such.file"}, "--types 'no-such.file': write extensions without dots ('png', not '.png')"},
      // The next argument is another option.
      {{"--types", "--resolve", "list.txt"}, "option '--types' needs a value before '--resolve'"},
      {{"--retries", "--skip-done"}, "option '--retries' needs a value before '--skip-done'"},
      {{"-C", "--help=x"}, "option '-C' needs a value before '--help=x'"},
      {{"--failed", "--no-skip"}, "option '--failed' needs a value before '--no-skip'"},
      {{"--failed", "-C", "d"}, "option '--failed' needs a value before '-C'"},
      {{"--types", "-"}, "option '--types' needs a value before '-'"},
      {{"--types", "-x"}, "option '--types' needs a value before '-x'"},
      {{"--retries", "-x"}, "option '--retries' needs a value before '-x'"},
      {{"--retries", "-1"}, "--retries wants a whole number from 0 to 10, not '-1'"},
      // A value attached is the value the user wrote.
      {{"--types=" + list}, "--types '" + list + "': write extensions without dots ('png', not '.png')"},
      // Unknown options: the nearest known one.
      {{"--reslove"}, "unknown option '--reslove'; did you mean '--resolve'?"},
      {{"--RESOLVE"}, "unknown option '--RESOLVE'; did you mean '--resolve'?"},
      {{"-resolve"}, "unknown option '-resolve'; did you mean '--resolve'?"},
      {{"--retry", "3"}, "unknown option '--retry'; did you mean '--retries'?"},
      {{"--retires=3"}, "unknown option '--retires=3'; did you mean '--retries'?"},
      {{"--type", "png"}, "unknown option '--type'; did you mean '--types'?"},
      {{"--per_host", "2"}, "unknown option '--per_host'; did you mean '--per-host'?"},
      {{"--perhost=2"}, "unknown option '--perhost=2'; did you mean '--per-host'?"},
      {{"--noskip"}, "unknown option '--noskip'; did you mean '--no-skip'?"},
      {{"--skip"}, "unknown option '--skip'; did you mean '--skip-done'?"},
      {{"--skip-d"}, "unknown option '--skip-d'; did you mean '--skip-done'?"},
      {{"--fail", "f.txt"}, "unknown option '--fail'; did you mean '--failed'?"},
      {{"--versoin"}, "unknown option '--versoin'; did you mean '--version'?"},
      {{"-c", "dir"}, "unknown option '-c'; did you mean '-C'?"},
      {{"-v"}, "unknown option '-v'; did you mean '-V'?"},
      {{"-x"}, "unknown option '-x'"},
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"--download-everything"}, "unknown option '--download-everything'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const CliArgs parsed = parseCliArgs(c.args);
    EXPECT_EQ(parsed.action, Action::usageError);
    EXPECT_EQ(parsed.error, c.error);
  }
}

TEST(ParseCliArgs, SlashQuestionMarkAsksForHelp) {
  EXPECT_EQ(parseCliArgs({"/?"}).action, Action::help);
  EXPECT_EQ(parseCliArgs({"-?"}).action, Action::help);
  EXPECT_EQ(parseCliArgs({"list.txt", "/?"}).action, Action::help);
  // After "--" it is a file name like any other.
  const CliArgs file = parseCliArgs({"--", "/?"});
  EXPECT_EQ(file.action, Action::run);
  EXPECT_EQ(file.listPath, "/?");
}

TEST(EditDistance, Table) {
  const struct {
    std::string a, b;
    std::size_t distance;
  } cases[] = {
      {"", "", 0},         {"abc", "", 3},      {"", "abc", 3},         {"abc", "abc", 0},
      {"abc", "abd", 1},   {"abc", "ab", 1},    {"ab", "abc", 1},       {"reslove", "resolve", 2},
      {"kitten", "sitting", 3},
  };
  for (const auto& c : cases) EXPECT_EQ(editDistance(c.a, c.b), c.distance) << c.a << " " << c.b;
}

}  // namespace
}  // namespace varnelo::cli
