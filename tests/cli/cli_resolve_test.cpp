// --resolve end to end: the built varnelo-cli against a page that writes its
// picture addresses in the ways real pages do, with and without the option.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "cli/run_cli.h"
#include "support/resolve_site.h"
#include "support/temp_dir.h"

namespace varnelo::cli {
namespace {

namespace fs = std::filesystem;
using testing::runCli;
using varnelo::testing::readFile;
using varnelo::testing::ResolveSite;
using varnelo::testing::TempDir;

// The files of data/pic/Resolve other than index.html, with their contents.
std::map<std::string, std::string> picturesIn(const fs::path& folder) {
  std::map<std::string, std::string> files;
  if (!fs::is_directory(folder)) return files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name != "index.html") files[name] = readFile(entry.path());
  }
  return files;
}

TEST(CliResolve, FetchesTheAddressesABrowserWouldOnlyWithTheOption) {
  for (const bool resolve : {false, true}) {
    SCOPED_TRACE(resolve ? "--resolve" : "without options");
    ResolveSite site;
    TempDir job;
    std::vector<std::string> args;
    if (resolve) args.push_back("--resolve");
    const auto run = runCli(job.path(), args, site.pageUrl() + "\n");
    // Without the option the page's relative addresses give nothing to fetch
    // or a failed request: the job says so in its exit status.
    ASSERT_EQ(run.exitCode, resolve ? 0 : 1) << run.err;
    const fs::path folder = job.path() / "data" / "pic" / "Resolve";
    EXPECT_EQ(readFile(folder / "index.html"), "\xEF\xBB\xBF" + site.page());
    EXPECT_EQ(picturesIn(folder), ResolveSite::expectedPictures(resolve));
    const std::set<std::string> resolved{"/forum/attach/pics/r1.jpg", "//localhost/cdn/s1.jpg", "/img/root1.jpg",
                                         "/js/script1.jpg", "/show.jpg?id=7&size=big&f=1", "/abs/a1.jpg",
                                         "/forum/up.gif"};
    EXPECT_EQ(site.picturesServed(), resolve ? resolved : std::set<std::string>{"/abs/a1.jpg"});
  }
}

// The base is the address the page came from after redirects.
TEST(CliResolve, ThePageAddressAfterRedirectsIsTheBase) {
  ResolveSite site;
  TempDir job;
  const auto run = runCli(job.path(), {"--resolve"}, site.movedPageUrl() + "\n");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(picturesIn(job.path() / "data" / "pic" / "Resolve"), ResolveSite::expectedPictures(true));
}

}  // namespace
}  // namespace varnelo::cli
