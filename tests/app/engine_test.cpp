// The whole engine against a local web site: what lands below ./data, byte
// for byte, which requests the site sees, and the slots' progress values.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <algorithm>
#include <chrono>
#include <csignal>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/engine.h"
#include "app/folder_claims.h"
#include "app/job_counters.h"
#include "app/memory_controls.h"
#include "http/request_rules.h"
#include "platform/http_transport.h"
#include "support/scripted_server.h"
#include "support/test_socket.h"
#include "support/temp_dir.h"
#include "support/transfer_limits.h"

namespace varnelo {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::RecordedRequest;
using testing::ScopedCurrentDir;
using testing::ScriptedResponse;
using testing::ScriptedServer;
using testing::TempDir;

using Tree = std::map<std::string, std::string>;  // path below the working directory -> content

// Every file and directory below `root` (directories end in "/"), but the
// record of finished pages, which done_record_test looks at, and the job log.
Tree treeBelow(const fs::path& root) {
  Tree tree;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.path().filename() == ".varnelo-done" || entry.path().filename() == "varnelo-log.txt") continue;
    // UTF-8 with "/" on every platform (a native narrow path on Windows is
    // in the ANSI code page, with backslashes).
    const std::u8string name = fs::relative(entry.path(), root.parent_path()).generic_u8string();
    std::string path(name.begin(), name.end());
    if (entry.is_directory()) {
      tree[path + "/"] = "";
    } else {
      tree[path] = readFile(entry.path());
    }
  }
  return tree;
}

// A web site on 127.0.0.1 whose pages can name the site's own address.
// Unknown paths get 404 "Not Found"; `onRequest` sees every request before
// it is answered (it may block to hold a worker in its request).
class Site {
 public:
  Site()
      : shared_(std::make_shared<Shared>()),
        server_([shared = shared_](const RecordedRequest& request) {
          std::function<void(const RecordedRequest&)> hook;
          ScriptedResponse response = ScriptedResponse::status(404, "Not Found", "Not Found");
          {
            std::lock_guard<std::mutex> guard(shared->mutex);
            hook = shared->onRequest;
            auto found = shared->routes.find(request.target);
            if (found != shared->routes.end()) response = found->second;
            auto queued = shared->sequences.find(request.target);
            if (queued != shared->sequences.end() && !queued->second.empty()) {
              response = queued->second.front();
              queued->second.erase(queued->second.begin());
            }
          }
          if (hook) hook(request);
          return response;
        }) {}

  std::string url(const std::string& path) const { return server_.baseUrl() + path; }
  void add(const std::string& path, ScriptedResponse response) {
    std::lock_guard<std::mutex> guard(shared_->mutex);
    shared_->routes[path] = std::move(response);
  }
  void page(const std::string& path, const std::string& html) {
    add(path, ScriptedResponse::ok(html));
  }
  void picture(const std::string& path, const std::string& bytes) {
    add(path, ScriptedResponse::ok(bytes, "image/jpeg"));
  }
  // The first requests for `path` get `responses` in turn; later ones get
  // its route (see add).
  void sequence(const std::string& path, std::vector<ScriptedResponse> responses) {
    std::lock_guard<std::mutex> guard(shared_->mutex);
    shared_->sequences[path] = std::move(responses);
  }
  void onRequest(std::function<void(const RecordedRequest&)> hook) {
    std::lock_guard<std::mutex> guard(shared_->mutex);
    shared_->onRequest = std::move(hook);
  }
  // The targets requested so far, in order of arrival.
  std::vector<std::string> targets() const {
    std::vector<std::string> targets;
    for (const RecordedRequest& request : server_.requests()) targets.push_back(request.target);
    return targets;
  }

 private:
  struct Shared {
    std::mutex mutex;
    std::map<std::string, ScriptedResponse> routes;
    std::map<std::string, std::vector<ScriptedResponse>> sequences;
    std::function<void(const RecordedRequest&)> onRequest;
  };
  std::shared_ptr<Shared> shared_;
  ScriptedServer server_;
};

// Counts what the workers report.
class Outcomes : public JobObserver {
 public:
  struct Page {
    int slot;
    Text address;
    PageOutcome outcome;
  };
  void pageDone(int slot, const Text& address, PageOutcome outcome, const Text& reason) override {
    std::lock_guard<std::mutex> guard(mutex_);
    pages_.push_back({slot, address, outcome});
    reasons_[address] = reason;
    changed_.notify_all();
  }
  void pictureDone(int, const Text& address, PictureOutcome outcome, std::uint64_t, const Text& reason) override {
    std::lock_guard<std::mutex> guard(mutex_);
    ++pictures_[outcome];
    reasons_[address] = reason;
    ++reasonCounts_[reason];
  }
  // The reason last reported for the page or picture at `address`.
  Text reason(const Text& address) const {
    std::lock_guard<std::mutex> guard(mutex_);
    auto found = reasons_.find(address);
    return found == reasons_.end() ? Text("(not reported)") : found->second;
  }
  // How many pictures were reported with each reason.
  std::map<Text, int> pictureReasons() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return reasonCounts_;
  }
  std::vector<Page> pages() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return pages_;
  }
  int pictures(PictureOutcome outcome) const {
    std::lock_guard<std::mutex> guard(mutex_);
    auto found = pictures_.find(outcome);
    return found == pictures_.end() ? 0 : found->second;
  }
  // Waits (at most 30 s) until `count` pages are reported.
  bool waitForPages(std::size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return pages_.size() >= count; });
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Page> pages_;
  std::map<PictureOutcome, int> pictures_;
  std::map<Text, Text> reasons_;
  std::map<Text, int> reasonCounts_;
};

// One engine with the in-memory window in its own working directory.
struct Desk {
  TempDir dir;
  ScopedCurrentDir here{dir.path()};
  MemoryControls controls;
  Outcomes outcomes;
  Engine engine{controls, &outcomes};

  // Presses start with `box` in the address box and waits for the whole job.
  void run(const Text& box) {
    controls.replaceAddressBox(box);
    engine.startDownload();
    engine.waitUntilIdle();
  }
  Tree tree() const { return treeBelow(dir.path() / "data"); }
};

const Tree kEmptyTree = {{"data/no_pic/", ""}, {"data/pic/", ""}};

// A saved page: the UTF-8 byte order mark, then the page's UTF-8 bytes.
std::string saved(const std::string& utf8) { return "\xEF\xBB\xBF" + utf8; }

// `base` with `more` added.
Tree with(Tree base, const Tree& more) {
  for (const auto& [path, content] : more) base[path] = content;
  return base;
}

TEST(Engine, SavesAPageWithPicturesAsNumberedFiles) {
  Site site;
  const std::string html = "<html><head><title>Gallery</title></head><body>"
                           "<img src=\"" + site.url("/a.jpg") + "\">"
                           "<img src=\"" + site.url("/b.gif") + "\">"
                           "<img src=\"" + site.url("/c.jpg") + "\"></body></html>";
  site.page("/gallery", html);
  site.picture("/a.jpg", std::string("A\0jpg", 5));
  site.picture("/b.gif", "GIF89a");
  site.picture("/c.jpg", std::string(3000, 'c'));
  Desk desk;
  desk.run(site.url("/gallery"));

  EXPECT_EQ(desk.tree(), with(kEmptyTree, {{"data/url.txt", site.url("/gallery")},
                                           {"data/pic/Gallery/", ""},
                                           {"data/pic/Gallery/index.html", saved(html)},
                                           {"data/pic/Gallery/1.jpg", std::string("A\0jpg", 5)},
                                           {"data/pic/Gallery/2.jpg", std::string(3000, 'c')},
                                           {"data/pic/Gallery/1.gif", "GIF89a"}}));
  EXPECT_EQ(site.targets(), (std::vector<std::string>{"/gallery", "/a.jpg", "/c.jpg", "/b.gif"}));
  EXPECT_EQ(desk.controls.statusCaption(), "\xbe\xcd\xd0\xf7");
}

TEST(Engine, SavesAPageWithoutPicturesBelowNoPic) {
  Site site;
  site.page("/one", "<title>Plain</title><p>text only</p>");
  site.page("/two", "<title>Other</title>");
  Desk desk;
  // The blank lines go; both pages are fetched.
  const Text list = "\r\n" + site.url("/one") + "\r\n\r\n\r\n" + site.url("/two") + "\r\n";
  desk.run(list);
  EXPECT_EQ(desk.tree(),
            with(kEmptyTree, {{"data/url.txt", site.url("/one") + "\r\n" + site.url("/two")},
                              {"data/no_pic/Plain/", ""},
                              {"data/no_pic/Plain/index.html", saved("<title>Plain</title><p>text only</p>")},
                              {"data/no_pic/Other/", ""},
                              {"data/no_pic/Other/index.html", saved("<title>Other</title>")}}));
  EXPECT_EQ(desk.outcomes.pages().size(), 2u);
}

TEST(Engine, NameMarkersNameTheFolderAndThePageIsSavedAsUtf8) {
  Site site;
  // "<!-- 名称 -->中文<!-- end 名称 -->" and a title "标题", in code page 936.
  const std::string html = "<title>\xb1\xea\xcc\xe2</title><!-- \xc3\xfb\xb3\xc6 -->"
                           "\xd6\xd0\xce\xc4<!-- end \xc3\xfb\xb3\xc6 --><p>\xd6\xd0</p>";
  const std::string utf8 = "<title>\xe6\xa0\x87\xe9\xa2\x98</title><!-- \xe5\x90\x8d\xe7\xa7\xb0 -->"
                           "\xe4\xb8\xad\xe6\x96\x87<!-- end \xe5\x90\x8d\xe7\xa7\xb0 --><p>\xe4\xb8\xad</p>";
  site.page("/named", html);
  Desk desk;
  desk.run(site.url("/named"));
  EXPECT_EQ(desk.tree(), with(kEmptyTree, {{"data/url.txt", site.url("/named")},
                                           {"data/no_pic/\xe4\xb8\xad\xe6\x96\x87/", ""},
                                           {"data/no_pic/\xe4\xb8\xad\xe6\x96\x87/index.html", saved(utf8)}}));
}

// The page is saved with every character it holds, whatever code page 936
// can hold, and whole: a zero byte cuts nothing.
TEST(Engine, TheSavedPageKeepsEveryCharacterOfThePage) {
  Site site;
  // A UTF-8 page with Korean and an emoji.
  const std::string korean = "<meta charset=\"utf-8\"><title>Korean</title><body>\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4"
                             " text \xF0\x9F\x98\x80</body>";
  site.page("/korean", korean);
  // An EUC-KR page: 936 holds no Hangul ("한" is C7 D1).
  site.page("/euckr", "<meta charset=\"euc-kr\"><title>EucKr</title><p>\xC7\xD1</p>");
  // UTF-16 with its byte order mark, in either order: read as UTF-16.
  std::string wide = "\xFF\xFE";
  for (char c : std::string("<title>Wide</title><p>")) wide += std::string{c, '\0'};
  wide += std::string("\x5C\xD5", 2) + std::string("<\0/\0p\0>\0", 8);  // U+D55C
  site.page("/wide", wide);
  std::string big = "\xFE\xFF";
  for (char c : std::string("<title>Big</title>")) big += std::string{'\0', c};
  site.page("/big", big);
  // A zero byte in a page of no known character set: the page is kept whole.
  const std::string zero("<title>Zero</title>a\0b\xD6\xD0", 24);
  site.page("/zero", zero);
  Desk desk;
  desk.run(site.url("/korean") + "\r\n" + site.url("/euckr") + "\r\n" + site.url("/wide") + "\r\n" + site.url("/big") +
           "\r\n" + site.url("/zero"));
  const auto tree = desk.tree();
  EXPECT_EQ(tree.at("data/no_pic/Korean/index.html"), saved(korean));
  EXPECT_EQ(tree.at("data/no_pic/EucKr/index.html"),
            saved("<meta charset=\"euc-kr\"><title>EucKr</title><p>\xED\x95\x9C</p>"));
  EXPECT_EQ(tree.at("data/no_pic/Wide/index.html"), saved("<title>Wide</title><p>\xED\x95\x9C</p>"));
  EXPECT_EQ(tree.at("data/no_pic/Big/index.html"), saved("<title>Big</title>"));
  EXPECT_EQ(tree.at("data/no_pic/Zero/index.html"), saved(std::string("<title>Zero</title>a\0b\xE4\xB8\xAD", 25)));
}

TEST(Engine, CapitalsCountForThePicFolderButAreNeverFetched) {
  Site site;
  const std::string html = "<title>Caps</title><img src=\"" + site.url("/X.JPG") + "\">";
  site.page("/caps", html);
  site.picture("/X.JPG", "never");
  Desk desk;
  desk.run(site.url("/caps"));
  EXPECT_EQ(desk.tree(), with(kEmptyTree, {{"data/url.txt", site.url("/caps")},
                                           {"data/pic/Caps/", ""},
                                           {"data/pic/Caps/index.html", saved(html)}}));
  EXPECT_EQ(site.targets(), std::vector<std::string>{"/caps"});
  EXPECT_EQ(desk.engine.progress(1), 0);
}

TEST(Engine, APageWithoutANameIsSkippedOrSavedDirectlyByTheCheckBox) {
  Site site;
  const std::string html = "<TITLE>Shouting</TITLE><img src=\"" + site.url("/p.jpg") + "\">";
  site.page("/untitled", html);
  site.picture("/p.jpg", "jpeg");
  {
    Desk desk;  // check box checked: "./data/" exists, so the page is skipped
    desk.run(site.url("/untitled"));
    EXPECT_EQ(desk.tree(), with(kEmptyTree, {{"data/url.txt", site.url("/untitled")}}));
    ASSERT_EQ(desk.outcomes.pages().size(), 1u);
    EXPECT_EQ(desk.outcomes.pages()[0].outcome, JobObserver::PageOutcome::skipped);
  }
  {
    Desk desk;
    desk.controls.setOverwriteCheckBox(false);
    desk.run(site.url("/untitled"));
    EXPECT_EQ(desk.tree(), with(kEmptyTree, {{"data/url.txt", site.url("/untitled")},
                                             {"data/pic/index.html", saved(html)},
                                             {"data/pic/1.jpg", "jpeg"}}));
  }
}

// The check box skips a page saved before this job, below ./data/pic or
// ./data/no_pic, whichever of the two it is in now; a folder directly below
// ./data means nothing, and a page named pic or no_pic is saved like any.
TEST(Engine, SkipRuleLooksWherePagesAreSavedAndOnlyWhileChecked) {
  Site site;
  site.page("/old", "<title>Old</title><p>new text</p>");
  site.page("/pic", "<title>pic</title>");
  site.page("/again", "<title>Again</title>");
  site.page("/moved", "<title>Moved</title><img src=\"" + site.url("/m.jpg") + "\">");
  site.picture("/m.jpg", "m");
  for (bool checked : {true, false}) {
    Desk desk;
    desk.controls.setOverwriteCheckBox(checked);
    fs::create_directories("data/Old");
    fs::create_directories("data/no_pic/Again");
    std::ofstream("data/no_pic/Again/index.html") << "earlier run";
    // Saved without pictures before; it has one now.
    fs::create_directories("data/no_pic/Moved");
    desk.run(site.url("/old") + "\r\n" + site.url("/pic") + "\r\n" + site.url("/again") + "\r\n" +
             site.url("/moved"));
    const Tree tree = desk.tree();
    EXPECT_EQ(readFile("data/no_pic/Old/index.html"), saved("<title>Old</title><p>new text</p>")) << checked;
    EXPECT_EQ(readFile("data/no_pic/pic/index.html"), saved("<title>pic</title>")) << checked;
    EXPECT_EQ(readFile("data/no_pic/Again/index.html"), checked ? "earlier run" : saved("<title>Again</title>"))
        << checked;
    EXPECT_EQ(tree.count("data/pic/Moved/1.jpg"), checked ? 0u : 1u) << checked;
    int skipped = 0;
    for (const auto& page : desk.outcomes.pages()) skipped += page.outcome == JobObserver::PageOutcome::skipped;
    EXPECT_EQ(skipped, checked ? 2 : 0);
  }
}

// Pages of one name each keep their own folder: the first to be named takes
// the name, the others "NAME (2)", "NAME (3)"; the same address listed twice
// writes into its own folder again, never skipped by the check box for a
// folder this job made.
TEST(Engine, PagesOfOneNameGetFoldersOfTheirOwn) {
  Site site;
  const std::string title = "\xc9\xe3\xd3\xb0\xc2\xdb\xcc\xb3 - Powered by Discuz!";  // "摄影论坛 - ..."
  const std::string titleUtf8 = "\xe6\x91\x84\xe5\xbd\xb1\xe8\xae\xba\xe5\x9d\x9b - Powered by Discuz!";
  for (int n = 1; n <= 3; ++n) {
    const std::string page = "/thread-" + std::to_string(n);
    site.page(page, "<title>" + title + "</title><img src=\"" + site.url(page + ".jpg") + "\">");
    site.picture(page + ".jpg", "picture of page " + std::to_string(n));
  }
  Desk desk;  // check box checked
  desk.run(site.url("/thread-1") + "\r\n" + site.url("/thread-2") + "\r\n" + site.url("/thread-3") + "\r\n" +
           site.url("/thread-2"));
  // Each folder holds one page with its own picture; which page got which
  // folder depends on which was named first.
  std::set<std::string> folders;
  std::set<std::string> pictures;
  for (const auto& [path, content] : desk.tree()) {
    if (!path.ends_with("/1.jpg")) continue;
    const std::string folder = path.substr(0, path.size() - 6);
    folders.insert(folder);
    pictures.insert(content);
    const std::string n = content.substr(content.size() - 1);
    const std::string index = folder + "/index.html";
    EXPECT_NE(readFile(fs::path(std::u8string(index.begin(), index.end()))).find("/thread-" + n + ".jpg"),
              std::string::npos)
        << folder;
  }
  EXPECT_EQ(folders, (std::set<std::string>{"data/pic/" + titleUtf8, "data/pic/" + titleUtf8 + " (2)",
                                            "data/pic/" + titleUtf8 + " (3)"}));
  EXPECT_EQ(pictures.size(), 3u);
  ASSERT_EQ(desk.outcomes.pages().size(), 4u);
  for (const auto& page : desk.outcomes.pages()) {
    EXPECT_EQ(page.outcome, JobObserver::PageOutcome::savedWithPictures) << page.address;
  }
}

TEST(FolderClaims, NumberedNamesStayWithinTheBoundAtWholeCharacters) {
  const Text full(120, 'a');
  EXPECT_EQ(numberedFolderName(full, 1), full);
  EXPECT_EQ(numberedFolderName(full, 2), Text(116, 'a') + " (2)");
  EXPECT_EQ(numberedFolderName("x", 12), "x (12)");
  EXPECT_EQ(numberedFolderName("", 2), "(2)");
  // "b" and 59 two-byte characters: a cut at 116 or 114 bytes would split one.
  Text wide = "b";
  for (int i = 0; i < 59; ++i) wide += "\xd6\xd0";
  EXPECT_EQ(numberedFolderName(wide, 2), wide.substr(0, 115) + " (2)");
  EXPECT_EQ(numberedFolderName(wide, 100), wide.substr(0, 113) + " (100)");
  for (int n : {2, 10, 100, 1000}) EXPECT_LE(numberedFolderName(wide, n).size(), 120u) << n;

  std::set<Text> existing{"old"};
  FolderClaims claims([&](const Text& name) { return existing.count(name) != 0; });
  EXPECT_EQ(claims.claim("t", "a").name, "t");
  EXPECT_EQ(claims.claim("t", "b").name, "t (2)");
  EXPECT_EQ(claims.claim("t", "a").name, "t");
  EXPECT_EQ(claims.claim("t", "c").name, "t (3)");
  EXPECT_EQ(claims.claim("t", "b").name, "t (2)");
  EXPECT_TRUE(claims.claim("old", "a").existedBefore);
  existing.insert("t (3)");  // made by this job's own page since it was claimed
  EXPECT_FALSE(claims.claim("t", "c").existedBefore);
  // One folder on Windows, so one name on both builds.
  EXPECT_EQ(claims.claim("News", "a").name, "News");
  EXPECT_EQ(claims.claim("NEWS", "b").name, "NEWS (2)");
  claims.reset();
  EXPECT_EQ(claims.claim("t", "b").name, "t");
}

// A page counts as saved once its index.html is written, while its pictures
// are still coming, and counts once; the engine tells the pages still
// running, as an interrupted job says them.
TEST(Engine, APageCountsAsSavedOnceItsIndexIsWritten) {
  Site site;
  std::mutex mutex;
  std::condition_variable changed;
  bool asked = false;
  bool letGo = false;
  site.onRequest([&](const RecordedRequest& request) {
    if (request.target != "/held.jpg") return;
    std::unique_lock<std::mutex> lock(mutex);
    asked = true;
    changed.notify_all();
    changed.wait(lock, [&] { return letGo; });
  });
  site.page("/held", "<title>Held</title><img src=\"" + site.url("/held.jpg") + "\">");
  site.picture("/held.jpg", "jpeg");
  TempDir dir;
  ScopedCurrentDir here{dir.path()};
  MemoryControls controls;
  JobCounters counters;
  Engine engine{controls, &counters};
  auto release = [&] {
    std::lock_guard<std::mutex> guard(mutex);
    letGo = true;
    changed.notify_all();
  };
  struct ReleaseAtEnd {
    std::function<void()> run;
    ~ReleaseAtEnd() { run(); }
  } releaseAtEnd{release};
  controls.replaceAddressBox(site.url("/held"));
  EXPECT_EQ(engine.startDownload(), "");
  {
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return asked; }));
  }
  EXPECT_TRUE(fs::exists("data/pic/Held/index.html"));
  EXPECT_EQ(counters.tally().pagesSaved(), 1u);
  EXPECT_EQ(counters.tally().pagesWithPictures, 1u);
  EXPECT_EQ(engine.pagesRunning(), 1);
  release();
  engine.waitUntilIdle();
  EXPECT_EQ(counters.tally().pagesSaved(), 1u);
  EXPECT_EQ(counters.tally().picturesSaved, 1u);
  EXPECT_EQ(engine.pagesRunning(), 0);
}

TEST(Engine, NumbersHaveGapsWhereNoPictureCameBack) {
  Site site;
  const std::string html = "<title>Gaps</title>"
                           "<img src=\"/relative/first.jpg\">"  // no "http" before it: empty address
                           "<img src=\"" + site.url("/b.jpg") + "\">"
                           "<img src=\"" + site.url("/empty.jpg") + "\">"
                           "<img src=\"" + site.url("/d.jpg") + "\">"
                           "<img src=\"" + site.url("/missing.gif") + "\">";
  site.page("/gaps", html);
  site.picture("/b.jpg", "bbb");
  site.picture("/empty.jpg", "");
  site.picture("/d.jpg", "ddd");
  Desk desk;
  desk.run(site.url("/gaps"));
  EXPECT_EQ(desk.tree(), with(kEmptyTree, {{"data/url.txt", site.url("/gaps")},
                                           {"data/pic/Gaps/", ""},
                                           {"data/pic/Gaps/index.html", saved(html)},
                                           {"data/pic/Gaps/2.jpg", "bbb"},
                                           {"data/pic/Gaps/4.jpg", "ddd"}}));
  EXPECT_EQ(site.targets(), (std::vector<std::string>{"/gaps", "/b.jpg", "/empty.jpg", "/d.jpg",
                                                      "/missing.gif"}));
  EXPECT_EQ(desk.outcomes.pictures(JobObserver::PictureOutcome::saved), 2);
  EXPECT_EQ(desk.outcomes.pictures(JobObserver::PictureOutcome::empty), 1);
  EXPECT_EQ(desk.outcomes.pictures(JobObserver::PictureOutcome::notFetchable), 1);
  EXPECT_EQ(desk.outcomes.pictures(JobObserver::PictureOutcome::failed), 1);
}

// An answer with a status outside 200-299 is no page and no picture: an
// error page with a title of its own leaves no folder, and an error body in
// place of a picture leaves no file, only a gap in the numbering.
TEST(Engine, ErrorAnswersLeaveNoPageAndNoPicture) {
  Site site;
  const std::string pictures = "<img src=\"" + site.url("/a.jpg") + "\">"
                               "<img src=\"" + site.url("/none.jpg") + "\">"
                               "<img src=\"" + site.url("/denied.jpg") + "\">"
                               "<img src=\"" + site.url("/moved.jpg") + "\">"
                               "<img src=\"" + site.url("/d.jpg") + "\">";
  site.add("/gone", ScriptedResponse::status(404, "Not Found", "<title>Gone</title>" + pictures));
  site.add("/broken", ScriptedResponse::status(500, "Internal Server Error", "<title>Oops</title>"));
  site.add("/moved", ScriptedResponse::status(301, "Moved Permanently", "<title>Moved</title>"));
  site.page("/ok", "<title>Ok</title>" + pictures);
  site.picture("/a.jpg", "aaa");
  site.add("/none.jpg", ScriptedResponse::status(404, "Not Found", "<html>no such picture</html>"));
  site.add("/denied.jpg", ScriptedResponse::status(403, "Forbidden", "<html>denied</html>"));
  site.add("/moved.jpg", ScriptedResponse::status(304, "Not Modified", ""));
  site.add("/d.jpg", ScriptedResponse::status(203, "Non-Authoritative Information", "ddd"));
  Desk desk;
  const Text list = site.url("/gone") + "\r\n" + site.url("/broken") + "\r\n" + site.url("/moved") +
                    "\r\n" + site.url("/ok");
  desk.run(list);
  EXPECT_EQ(desk.tree(), with(kEmptyTree, {{"data/url.txt", list},
                                           {"data/pic/Ok/", ""},
                                           {"data/pic/Ok/index.html", saved("<title>Ok</title>" + pictures)},
                                           {"data/pic/Ok/1.jpg", "aaa"},
                                           {"data/pic/Ok/5.jpg", "ddd"}}));
  std::map<Text, JobObserver::PageOutcome> outcomeOf;
  for (const Outcomes::Page& page : desk.outcomes.pages()) outcomeOf[page.address] = page.outcome;
  EXPECT_EQ(outcomeOf, (std::map<Text, JobObserver::PageOutcome>{
                           {site.url("/gone"), JobObserver::PageOutcome::failed},
                           {site.url("/broken"), JobObserver::PageOutcome::failed},
                           {site.url("/moved"), JobObserver::PageOutcome::failed},
                           {site.url("/ok"), JobObserver::PageOutcome::savedWithPictures}}));
  EXPECT_EQ(desk.outcomes.pictures(JobObserver::PictureOutcome::saved), 2);
  EXPECT_EQ(desk.outcomes.pictures(JobObserver::PictureOutcome::failed), 3);
}

// A 404 picture takes away what an earlier run left under its number, as a
// picture that did not come back at all does.
TEST(Engine, AnErrorPictureLeavesItsNumberFree) {
  Site site;
  site.page("/p", "<title>P</title><img src=\"" + site.url("/gone.jpg") + "\">");
  Desk desk;
  desk.controls.setOverwriteCheckBox(false);
  fs::create_directories("data/pic/P");
  std::ofstream("data/pic/P/1.jpg") << "earlier";
  desk.run(site.url("/p"));
  EXPECT_FALSE(fs::exists("data/pic/P/1.jpg"));
}

// A page whose body broke off is a failed page: neither the part that came
// nor the pictures it mentions are saved.
TEST(Engine, APageCutShortLeavesNothing) {
  Site site;
  const std::string html = "<title>Cut</title><img src=\"" + site.url("/a.jpg") + "\">" +
                           std::string(4000, 'x') + "<img src=\"" + site.url("/b.jpg") + "\">";
  site.picture("/a.jpg", "aaa");
  site.picture("/b.jpg", "bbb");
  for (bool reset : {false, true}) {
    ScriptedResponse cut;
    cut.raw = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
              std::to_string(html.size()) + "\r\n\r\n" + html.substr(0, html.size() / 2);
    cut.closeAfter = !reset;
    cut.resetAfter = reset;
    site.add("/cut", cut);
    Desk desk;
    desk.run(site.url("/cut"));
    EXPECT_EQ(desk.tree(), with(kEmptyTree, {{"data/url.txt", site.url("/cut")}})) << reset;
    ASSERT_EQ(desk.outcomes.pages().size(), 1u);
    EXPECT_EQ(desk.outcomes.pages()[0].outcome, JobObserver::PageOutcome::failed);
  }
  EXPECT_EQ(site.targets(), (std::vector<std::string>{"/cut", "/cut"}));
}

// 0x80 is the euro sign, a character of one byte: it does not swallow the
// "<" of "</title>".
TEST(Engine, ATitleEndingInTheEuroSignNamesThePage) {
  Site site;
  site.page("/price", "<title>Price 9\x80</title>");
  Desk desk;
  desk.run(site.url("/price"));
  EXPECT_EQ(desk.tree(), with(kEmptyTree, {{"data/url.txt", site.url("/price")},
                                           {"data/no_pic/Price 9\xe2\x82\xac/", ""},
                                           {"data/no_pic/Price 9\xe2\x82\xac/index.html",
                                            saved("<title>Price 9\xe2\x82\xac</title>")}}));
}

TEST(Engine, AnEmptyPictureRemovesTheFileOfAnEarlierRun) {
  Site site;
  site.page("/p", "<title>P</title><img src=\"" + site.url("/gone.jpg") + "\">");
  site.picture("/gone.jpg", "");
  Desk desk;
  desk.controls.setOverwriteCheckBox(false);
  fs::create_directories("data/pic/P");
  std::ofstream("data/pic/P/1.jpg") << "earlier";
  std::ofstream("data/pic/P/7.jpg") << "untouched";
  desk.run(site.url("/p"));
  EXPECT_FALSE(fs::exists("data/pic/P/1.jpg"));
  EXPECT_EQ(readFile("data/pic/P/7.jpg"), "untouched");
}

TEST(Engine, DuplicateAddressesAreFetchedUnderTwoNumbers) {
  Site site;
  const std::string img = "<img src=\"" + site.url("/same.jpg") + "\">";
  site.page("/dup", "<title>Dup</title>" + img + img);
  site.picture("/same.jpg", "same");
  Desk desk;
  desk.run(site.url("/dup"));
  EXPECT_EQ(readFile("data/pic/Dup/1.jpg"), "same");
  EXPECT_EQ(readFile("data/pic/Dup/2.jpg"), "same");
  EXPECT_EQ(site.targets(), (std::vector<std::string>{"/dup", "/same.jpg", "/same.jpg"}));
}

TEST(Engine, ThreeHundredMentionsGive255Files) {
  Site site;
  std::string html = "<title>Many</title>";
  for (int i = 1; i <= 300; ++i) html += "<img src=\"" + site.url("/p" + std::to_string(i) + ".jpg") + "\">";
  for (int i = 1; i <= 300; ++i) site.picture("/p" + std::to_string(i) + ".jpg", "#" + std::to_string(i));
  site.page("/many", html);
  Desk desk;
  desk.run(site.url("/many"));
  for (int i = 1; i <= 255; ++i) {
    ASSERT_EQ(readFile("data/pic/Many/" + std::to_string(i) + ".jpg"), "#" + std::to_string(i)) << i;
  }
  EXPECT_FALSE(fs::exists("data/pic/Many/256.jpg"));
  EXPECT_EQ(desk.tree().size(), kEmptyTree.size() + 1 + 1 + 1 + 255);  // url.txt, folder, index.html
  EXPECT_EQ(site.targets().size(), 1u + 255u);
  EXPECT_EQ(desk.engine.progress(1), 85);  // 255 of 300
}

TEST(Engine, LongPictureAddressIsCutTo10000Bytes) {
  Site site;
  const std::string longUrl = site.url("/" + std::string(12000, 'x') + ".jpg");
  const std::string html = "<title>Long</title><img src=\"" + longUrl + "\">";
  site.page("/long", html);
  const std::string cut = longUrl.substr(0, 10000);
  site.picture(cut.substr(site.url("").size()), "cut");
  Desk desk;
  desk.run(site.url("/long"));
  EXPECT_EQ(site.targets(),
            (std::vector<std::string>{"/long", cut.substr(site.url("").size())}));
  EXPECT_EQ(readFile("data/pic/Long/1.jpg"), "cut");
}

TEST(Engine, ProgressClimbsPerWalkAndEndsWhereTheLastWalkLeftIt) {
  struct Case {
    const char* label;
    std::vector<std::string> pictures;  // paths in page order
    std::vector<int> seen;              // progress when each picture is requested
    int last;
  };
  const Case cases[] = {
      {"two and two", {"/1.jpg", "/1.gif", "/2.jpg", "/2.gif"}, {25, 50, 25, 50}, 50},
      {"three", {"/1.jpg", "/2.jpg", "/3.jpg"}, {33, 66, 100}, 100},
  };
  for (const Case& c : cases) {
    Site site;
    std::string html = "<title>Bar</title>";
    for (const std::string& path : c.pictures) {
      html += "<img src=\"" + site.url(path) + "\">";
      site.picture(path, "x");
    }
    site.page("/bar", html);
    Desk desk;
    std::mutex mutex;
    std::vector<int> seen;
    site.onRequest([&](const RecordedRequest& request) {
      if (request.target == "/bar") return;
      std::lock_guard<std::mutex> guard(mutex);
      seen.push_back(desk.engine.progress(1));
    });
    desk.run(site.url("/bar"));
    site.onRequest(nullptr);
    EXPECT_EQ(seen, c.seen) << c.label;
    EXPECT_EQ(desk.engine.progress(1), c.last) << c.label;
    desk.engine.refreshProgress();
    EXPECT_EQ(desk.controls.barPosition(1), c.last) << c.label;
    EXPECT_EQ(desk.controls.barPosition(2), 0) << c.label;
  }
}

TEST(Engine, TwentyFivePagesFillTwentySlotsThenTheFirstFreedOne) {
  Site site;
  std::mutex mutex;
  std::condition_variable released;
  std::set<std::string> letGo;
  int waiting = 0;
  site.onRequest([&](const RecordedRequest& request) {
    std::unique_lock<std::mutex> lock(mutex);
    ++waiting;
    released.notify_all();
    released.wait(lock, [&] { return letGo.count(request.target) > 0 || letGo.count("*") > 0; });
  });
  Text list;
  for (int i = 1; i <= 25; ++i) {
    site.page("/p" + std::to_string(i), "<title>P" + std::to_string(i) + "</title>");
    list += (i > 1 ? "\r\n" : "") + site.url("/p" + std::to_string(i));
  }
  Desk desk;
  auto release = [&](const std::string& target) {
    std::lock_guard<std::mutex> guard(mutex);
    letGo.insert(target);
    released.notify_all();
  };
  // Whatever happens, no request stays held once the test is over.
  struct ReleaseAtEnd {
    std::function<void()> run;
    ~ReleaseAtEnd() { run(); }
  } releaseAtEnd{[&] { release("*"); }};
  auto waitForWaiting = [&](int count) {
    std::unique_lock<std::mutex> lock(mutex);
    return released.wait_for(lock, std::chrono::seconds(30), [&] { return waiting >= count; });
  };
  desk.controls.replaceAddressBox(list);
  desk.engine.startDownload();
  ASSERT_TRUE(waitForWaiting(20));
  release("/p7");
  ASSERT_TRUE(desk.outcomes.waitForPages(1));
  ASSERT_TRUE(waitForWaiting(21));  // page 21 now asks in slot 7
  release("*");
  desk.engine.waitUntilIdle();

  std::map<Text, int> slotOf;
  for (const Outcomes::Page& page : desk.outcomes.pages()) slotOf[page.address] = page.slot;
  ASSERT_EQ(slotOf.size(), 25u);
  for (int i = 1; i <= 20; ++i) EXPECT_EQ(slotOf[site.url("/p" + std::to_string(i))], i) << i;
  EXPECT_EQ(slotOf[site.url("/p21")], 7);
  EXPECT_EQ(desk.outcomes.pages()[0].address, site.url("/p7"));
}

// A second press while the first job's dispatcher still waits for a slot
// downloads the second list, and the first list is downloaded whole.
TEST(Engine, ASecondPressDownloadsItsOwnList) {
  Site site;
  std::mutex mutex;
  std::condition_variable changed;
  bool letGo = false;
  int held = 0;
  site.onRequest([&](const RecordedRequest&) {
    std::unique_lock<std::mutex> lock(mutex);
    ++held;
    changed.notify_all();
    changed.wait(lock, [&] { return letGo; });
  });
  auto release = [&] {
    std::lock_guard<std::mutex> guard(mutex);
    letGo = true;
    changed.notify_all();
  };
  struct ReleaseAtEnd {
    std::function<void()> run;
    ~ReleaseAtEnd() { run(); }
  } releaseAtEnd{release};
  Text first;
  for (int i = 1; i <= 21; ++i) {
    site.page("/a" + std::to_string(i), "<title>A" + std::to_string(i) + "</title>");
    first += (i > 1 ? "\r\n" : "") + site.url("/a" + std::to_string(i));
  }
  site.page("/b1", "<title>B1</title>");
  site.page("/b2", "<title>B2</title>");
  const Text second = site.url("/b1") + "\r\n" + site.url("/b2");

  Desk desk;
  desk.controls.replaceAddressBox(first);
  desk.engine.startDownload();
  {
    // Twenty pages are held in their requests; the dispatcher waits with
    // the twenty-first.
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return held >= 20; }));
  }
  desk.controls.replaceAddressBox(second);
  desk.engine.startDownload();
  EXPECT_EQ(readFile("data/url.txt"), second);
  release();
  desk.engine.waitUntilIdle();

  std::multiset<std::string> targets;
  for (const std::string& target : site.targets()) targets.insert(target);
  std::multiset<std::string> expected = {"/b1", "/b2"};
  for (int i = 1; i <= 21; ++i) expected.insert("/a" + std::to_string(i));
  EXPECT_EQ(targets, expected);
  EXPECT_TRUE(fs::exists("data/no_pic/B1/index.html"));
  EXPECT_TRUE(fs::exists("data/no_pic/B2/index.html"));
  EXPECT_TRUE(fs::exists("data/no_pic/A21/index.html"));
}

TEST(Engine, AnUnreachablePageLeavesNothingAndItsBarAtZero) {
  Desk desk;
  desk.run("http://127.0.0.1:1/closed");
  EXPECT_EQ(desk.tree(), with(kEmptyTree, {{"data/url.txt", "http://127.0.0.1:1/closed"}}));
  ASSERT_EQ(desk.outcomes.pages().size(), 1u);
  EXPECT_EQ(desk.outcomes.pages()[0].outcome, JobObserver::PageOutcome::failed);
  EXPECT_EQ(desk.engine.progress(1), 0);
}


// ---- Job settings: extensions, retries, the skip rule for earlier runs ----

// Records every wait a worker asks for before a retry, instead of waiting,
// and whether its slot showed it was waiting meanwhile.
class WaitRecorder {
 public:
  void record(std::chrono::milliseconds delay, bool slotShowedIt) {
    std::lock_guard<std::mutex> guard(mutex_);
    waits_.push_back(delay);
    if (!slotShowedIt) ++unshown_;
  }
  std::vector<std::chrono::milliseconds> waits() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return waits_;
  }
  int unshown() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return unshown_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::chrono::milliseconds> waits_;
  int unshown_ = 0;
};

// A Desk whose engine runs with `settings`; with `retries` > 0 the waits go
// to `waits` (a one-page job runs in slot 1).
struct TunedDesk {
  explicit TunedDesk(JobSettings settings) : engine(controls, &outcomes, withRecorder(std::move(settings))) {}
  TempDir dir;
  ScopedCurrentDir here{dir.path()};
  MemoryControls controls;
  Outcomes outcomes;
  WaitRecorder waits;
  Engine engine;

  void run(const Text& box) {
    controls.replaceAddressBox(box);
    engine.startDownload();
    engine.waitUntilIdle();
  }
  Tree tree() const { return treeBelow(dir.path() / "data"); }

 private:
  JobSettings withRecorder(JobSettings settings) {
    settings.retry.wait = [this](std::chrono::milliseconds delay) {
      record(delay);
    };
    return settings;
  }
  void record(std::chrono::milliseconds delay) { waits.record(delay, engine.waitingToRetry(1)); }
};

JobSettings retrying(int retries) {
  JobSettings settings;
  settings.retry.retries = retries;
  return settings;
}

using std::chrono::milliseconds;

TEST(EngineSettings, ListedExtensionsAreWalkedInOrderEachNumberedFromOne) {
  Site site;
  const std::string html = "<title>Modern</title>"
                           "<img src=\"" + site.url("/a.png") + "\">"
                           "<img src=\"" + site.url("/b.webp") + "\">"
                           "<img src=\"" + site.url("/c.jpg") + "\">"  // not listed: never fetched
                           "<img src=\"" + site.url("/d.png") + "\">"
                           "<img src=\"" + site.url("/E.PNG") + "\">";  // counted, not walked
  site.page("/modern", html);
  site.page("/jpgonly", "<title>JpgOnly</title><img src=\"" + site.url("/c.jpg") + "\">");
  site.page("/capitals", "<title>Capitals</title>http://x/A.WEBP");
  site.picture("/a.png", "PNG-a");
  site.picture("/b.webp", "RIFF-b");
  site.picture("/c.jpg", "JPG-c");
  site.picture("/d.png", "PNG-d");
  JobSettings settings;
  settings.pictureExtensions = {".png", ".webp"};
  TunedDesk desk(settings);
  const Text list = site.url("/modern") + "\r\n" + site.url("/jpgonly") + "\r\n" + site.url("/capitals");
  desk.run(list);
  EXPECT_EQ(desk.tree(), with(kEmptyTree, {{"data/url.txt", list},
                                           {"data/pic/Modern/", ""},
                                           {"data/pic/Modern/index.html", saved(html)},
                                           {"data/pic/Modern/1.png", "PNG-a"},
                                           {"data/pic/Modern/2.png", "PNG-d"},
                                           {"data/pic/Modern/1.webp", "RIFF-b"},
                                           // Only listed extensions count for pic / no_pic.
                                           {"data/no_pic/JpgOnly/", ""},
                                           {"data/no_pic/JpgOnly/index.html",
                                            saved("<title>JpgOnly</title><img src=\"" + site.url("/c.jpg") + "\">")},
                                           {"data/pic/Capitals/", ""},
                                           {"data/pic/Capitals/index.html", saved("<title>Capitals</title>http://x/A.WEBP")}}));
  std::multiset<std::string> targets;
  for (const std::string& target : site.targets()) targets.insert(target);
  EXPECT_EQ(targets, (std::multiset<std::string>{"/modern", "/jpgonly", "/capitals", "/a.png", "/d.png", "/b.webp"}));
}

// A page and a picture that fail twice for a passing reason, then answer:
// two retries bring both in, none leaves them failed; the waits double.
TEST(EngineSettings, RequestsThatFailForAMomentAreMadeAgain) {
  ScriptedResponse cutPicture;
  cutPicture.raw = "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: 500\r\n\r\nshort";
  cutPicture.closeAfter = true;
  const struct {
    const char* what;
    ScriptedResponse pageFailure;
    ScriptedResponse pictureFailure;
  } failures[] = {
      {"503 / 502", ScriptedResponse::status(503, "Service Unavailable", "<title>Busy</title>"),
       ScriptedResponse::status(502, "Bad Gateway", "busy")},
      {"429 / body cut short", ScriptedResponse::status(429, "Too Many Requests", "slow down"), cutPicture},
      {"408 / 504", ScriptedResponse::status(408, "Request Timeout", ""),
       ScriptedResponse::status(504, "Gateway Timeout", "")},
  };
  for (const auto& f : failures) {
    for (int retries : {0, 1, 2, 3}) {
      SCOPED_TRACE(std::string(f.what) + ", retries " + std::to_string(retries));
      Site site;
      const std::string html = "<title>Flaky</title><img src=\"" + site.url("/p.png") + "\">";
      site.page("/flaky", html);
      site.picture("/p.png", "PNG");
      site.sequence("/flaky", {f.pageFailure, f.pageFailure});
      site.sequence("/p.png", {f.pictureFailure, f.pictureFailure});
      JobSettings settings = retrying(retries);
      settings.pictureExtensions = {".png"};
      settings.retry.backoffBase = milliseconds(1000);  // asked for, never slept
      TunedDesk desk(settings);
      desk.run(site.url("/flaky"));
      ASSERT_EQ(desk.outcomes.pages().size(), 1u);
      if (retries == 0 || retries == 1) {
        EXPECT_EQ(desk.outcomes.pages()[0].outcome, JobObserver::PageOutcome::failed);
        EXPECT_FALSE(fs::exists("data/pic/Flaky"));
        EXPECT_EQ(site.targets(), std::vector<std::string>(retries + 1, "/flaky"));
        EXPECT_EQ(desk.waits.waits().size(), static_cast<std::size_t>(retries));
      } else {
        EXPECT_EQ(desk.outcomes.pages()[0].outcome, JobObserver::PageOutcome::savedWithPictures);
        EXPECT_EQ(readFile("data/pic/Flaky/1.png"), "PNG");
        EXPECT_EQ(desk.outcomes.pictures(JobObserver::PictureOutcome::saved), 1);
        EXPECT_EQ(site.targets(), (std::vector<std::string>{"/flaky", "/flaky", "/flaky", "/p.png", "/p.png",
                                                            "/p.png"}));
        EXPECT_EQ(desk.waits.waits(), (std::vector<milliseconds>{milliseconds(1000), milliseconds(2000),
                                                                 milliseconds(1000), milliseconds(2000)}));
      }
      EXPECT_EQ(desk.waits.unshown(), 0) << "the slot shows it is waiting";
      EXPECT_FALSE(desk.engine.waitingToRetry(1));
    }
  }
}

// Without retries a picture that gets no answer, or whose body breaks off,
// is reported as such (not as an empty picture), and no wait is asked for.
TEST(EngineSettings, APictureWithoutAnAnswerIsToldApartFromAnEmptyOne) {
  Site site;
  ScriptedResponse cut;
  cut.raw = "HTTP/1.1 200 OK\r\nContent-Length: 500\r\n\r\nshort";
  cut.closeAfter = true;
  site.add("/cut.jpg", cut);
  site.picture("/empty.jpg", "");
  site.page("/p", "<title>P</title><img src=\"http://127.0.0.1:1/closed.jpg\"><img src=\"" +
                      site.url("/cut.jpg") + "\"><img src=\"" + site.url("/empty.jpg") + "\">");
  TunedDesk desk(retrying(0));
  desk.run(site.url("/p"));
  EXPECT_EQ(desk.outcomes.pictures(JobObserver::PictureOutcome::unanswered), 1);
  // A body that did not end as HTTP says is a failure, never "empty".
  EXPECT_EQ(desk.outcomes.pictures(JobObserver::PictureOutcome::failed), 1);
  EXPECT_EQ(desk.outcomes.reason(site.url("/cut.jpg")), "body cut short after 5 bytes");
  EXPECT_EQ(desk.outcomes.pictures(JobObserver::PictureOutcome::empty), 1);
  EXPECT_EQ(desk.outcomes.reason(site.url("/empty.jpg")), "empty answer");
  EXPECT_TRUE(desk.waits.waits().empty());
}

TEST(EngineSettings, FailuresThatWillNotPassAreNeverRetried) {
  Site site;
  site.page("/p", "<title>P</title><img src=\"" + site.url("/gone.jpg") + "\"><img src=\"" +
                      site.url("/denied.jpg") + "\"><img src=\"/relative.jpg\">");
  site.add("/denied.jpg", ScriptedResponse::status(403, "Forbidden", "no"));
  site.add("/teapot", ScriptedResponse::status(501, "Not Implemented", ""));
  TunedDesk desk(retrying(3));
  desk.run(site.url("/p") + "\r\n" + site.url("/missing") + "\r\n" + site.url("/teapot"));
  std::multiset<std::string> targets;
  for (const std::string& target : site.targets()) targets.insert(target);
  // 404 pages and pictures, a 403, a 501 and a mention with no address: once each.
  EXPECT_EQ(targets, (std::multiset<std::string>{"/p", "/missing", "/teapot", "/gone.jpg", "/denied.jpg"}));
  EXPECT_TRUE(desk.waits.waits().empty());
}

// An unreachable page is tried again until its host has failed to connect
// three times in a row; then the host is given up.
TEST(EngineSettings, UnreachablePagesAreTriedUntilTheirHostIsGivenUp) {
  TunedDesk desk(retrying(3));
  desk.run("http://127.0.0.1:1/closed");
  EXPECT_EQ(desk.waits.waits(), (std::vector<milliseconds>{milliseconds(1000), milliseconds(2000)}));
  ASSERT_EQ(desk.outcomes.pages().size(), 1u);
  EXPECT_EQ(desk.outcomes.pages()[0].outcome, JobObserver::PageOutcome::failed);
}

TEST(EngineSettings, RetryAfterSaysHowLongToWait) {
  const struct {
    std::string retryAfter;
    milliseconds wait;
  } cases[] = {
      {"Retry-After: 7", milliseconds(7000)},
      {"Retry-After: 0", milliseconds(0)},
      {"Retry-After: 600", milliseconds(60000)},
      {"Retry-After: Fri, 31 Dec 1999 23:59:59 GMT", milliseconds(1000)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.retryAfter);
    Site site;
    site.page("/p", "<title>P</title>");
    site.sequence("/p", {ScriptedResponse::status(429, "Too Many Requests", "", {c.retryAfter})});
    TunedDesk desk(retrying(2));
    desk.run(site.url("/p"));
    EXPECT_EQ(desk.waits.waits(), std::vector<milliseconds>{c.wait});
    EXPECT_TRUE(fs::exists("data/no_pic/P/index.html"));
  }
}

// --skip-done: a page whose folder an earlier run left below ./data/pic or
// ./data/no_pic is skipped whatever the check box says; a page without a
// name is not, since its folder would be ./data/pic itself.
TEST(EngineSettings, PagesSavedByAnEarlierRunAreSkipped) {
  Site site;
  site.page("/done", "<title>Done</title><img src=\"" + site.url("/a.jpg") + "\">");
  site.page("/plain", "<title>Plain</title>");
  site.page("/new", "<title>New</title>");
  site.page("/untitled", "no title");
  site.picture("/a.jpg", "aaa");
  for (bool skipSaved : {false, true}) {
    SCOPED_TRACE(skipSaved);
    JobSettings settings;
    settings.skipSavedPages = skipSaved;
    TunedDesk desk(settings);
    desk.controls.setOverwriteCheckBox(false);
    fs::create_directories("data/pic/Done");
    fs::create_directories("data/no_pic/Plain");
    desk.run(site.url("/done") + "\r\n" + site.url("/plain") + "\r\n" + site.url("/new") + "\r\n" +
             site.url("/untitled"));
    std::map<Text, JobObserver::PageOutcome> outcomeOf;
    for (const Outcomes::Page& page : desk.outcomes.pages()) outcomeOf[page.address] = page.outcome;
    using O = JobObserver::PageOutcome;
    EXPECT_EQ(outcomeOf, (std::map<Text, O>{{site.url("/done"), skipSaved ? O::skipped : O::savedWithPictures},
                                            {site.url("/plain"), skipSaved ? O::skipped : O::savedWithoutPictures},
                                            {site.url("/new"), O::savedWithoutPictures},
                                            {site.url("/untitled"), O::savedWithoutPictures}}));
    EXPECT_EQ(fs::exists("data/pic/Done/1.jpg"), !skipSaved);
    EXPECT_TRUE(fs::exists("data/no_pic/index.html"));
  }
}

// ---- Outcomes with their reasons; hosts given up; the wait budget; the
// per-host limit ----

// Every page and picture that did not end well is reported with why.
TEST(EngineOutcomes, EachFailureComesWithItsReason) {
  Site site;
  ScriptedResponse notHttp;
  notHttp.raw = "SSH-2.0-OpenSSH_9.2\r\nnot a web server at all\r\n";
  notHttp.closeAfter = true;
  site.add("/ssh.jpg", notHttp);
  ScriptedResponse cut;
  cut.raw = "HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n" + std::string(2048, 'x');
  cut.closeAfter = true;
  site.add("/cut.jpg", cut);
  site.add("/gone.jpg", ScriptedResponse::status(404, "Not Found", "<html>gone</html>"));
  site.add("/busy", ScriptedResponse::status(503, "Service Unavailable", "<title>Busy</title>"));
  site.picture("/fine.jpg", "fine");
  const std::string html = "<title>P</title><img src=\"" + site.url("/ssh.jpg") + "\"><img src=\"" +
                           site.url("/cut.jpg") + "\"><img src=\"" + site.url("/gone.jpg") +
                           "\"><img src=\"/relative.jpg\"><img src=\"" + site.url("/fine.jpg") + "\">";
  site.page("/p", html);
  site.page("/unwritable", "<title>Unwritable</title>");
  Desk desk;
  desk.controls.setOverwriteCheckBox(false);
  // A directory where the page's index.html goes: it cannot be written.
  fs::create_directories("data/no_pic/Unwritable/index.html");
  desk.run(site.url("/p") + "\r\n" + site.url("/busy") + "\r\n" + site.url("/unwritable") +
           "\r\nno address at all\r\nhttp://127.0.0.1:1/closed");
  EXPECT_EQ(desk.outcomes.reason(site.url("/ssh.jpg")), "no HTTP answer");
  EXPECT_EQ(desk.outcomes.reason(site.url("/cut.jpg")), "body cut short after 2 KiB");
  EXPECT_EQ(desk.outcomes.reason(site.url("/gone.jpg")), "404 Not Found");
  EXPECT_EQ(desk.outcomes.reason(""), "no address");
  EXPECT_EQ(desk.outcomes.reason(site.url("/fine.jpg")), "");
  EXPECT_EQ(desk.outcomes.reason(site.url("/p")), "");
  EXPECT_EQ(desk.outcomes.reason(site.url("/busy")), "503 Service Unavailable");
  // The path and the system's reason (which differs between systems).
  EXPECT_EQ(desk.outcomes.reason(site.url("/unwritable")).rfind("cannot write data/no_pic/Unwritable/index.html: ", 0), 0u)
      << desk.outcomes.reason(site.url("/unwritable"));
  EXPECT_EQ(desk.outcomes.reason("no address at all"), "address not fetchable");
  EXPECT_EQ(desk.outcomes.reason("http://127.0.0.1:1/closed"), "no connection (refused)");
  EXPECT_EQ(desk.outcomes.pictures(JobObserver::PictureOutcome::saved), 1);
  EXPECT_EQ(desk.outcomes.pictures(JobObserver::PictureOutcome::notFetchable), 1);
  EXPECT_EQ(desk.outcomes.pictures(JobObserver::PictureOutcome::failed), 3);
  // What is no picture leaves no file.
  EXPECT_EQ(desk.tree().count("data/pic/P/1.jpg"), 0u);
  EXPECT_EQ(desk.tree().count("data/pic/P/2.jpg"), 0u);
  EXPECT_EQ(readFile("data/pic/P/5.jpg"), "fine");
}

// A request refused before anything is sent can never succeed: it is final
// at once, however many retries the job allows.
TEST(EngineOutcomes, RequestsNeverSentAreNeverRetried) {
  Site site;
  // A page address longer than any request sends.
  const std::string tooLong = site.url("/" + std::string(kLongestAddress, 'x'));
  site.page("/p", "<title>P</title><img src=\"" + site.url("/a\x01" "b.jpg") + "\">");
  TunedDesk desk(retrying(10));
  desk.run(site.url("/p") + "\r\nnot-an-address\r\n" + tooLong);
  EXPECT_TRUE(desk.waits.waits().empty());
  EXPECT_EQ(site.targets(), std::vector<std::string>{"/p"});
  EXPECT_EQ(desk.outcomes.reason("not-an-address"), "address not fetchable");
  EXPECT_EQ(desk.outcomes.reason(site.url("/a\x01" "b.jpg")), "address not fetchable");
  EXPECT_EQ(desk.outcomes.reason(tooLong), "address not fetchable");
  EXPECT_EQ(desk.outcomes.pictures(JobObserver::PictureOutcome::failed), 1);
}

// A page naming 100 pictures on a host that refuses: after three
// connection failures in a row (here the first picture and its two
// retries) the host is given up, and the other 99 pictures fail at once
// without a request or a wait. The next job of the same engine asks the
// host again: it may have come back.
TEST(EngineOutcomes, AHostThatNeverAnswersIsGivenUpAfterThreeTries) {
  Site site;
  std::string html = "<title>Old</title>";
  for (int i = 1; i <= 100; ++i) html += "<img src=\"http://127.0.0.1:1/" + std::to_string(i) + ".jpg\">";
  html += "<img src=\"" + site.url("/alive.jpg") + "\">";
  site.page("/old", html);
  site.picture("/alive.jpg", "alive");
  TunedDesk desk(retrying(5));
  desk.run(site.url("/old"));
  EXPECT_EQ(desk.outcomes.pictureReasons(),
            (std::map<Text, int>{{"no connection (refused)", 1},
                                 {"no connection (host gave up earlier)", 99},
                                 {"", 1}}));
  EXPECT_EQ(desk.outcomes.reason("http://127.0.0.1:1/1.jpg"), "no connection (refused)");
  EXPECT_EQ(desk.waits.waits(), (std::vector<milliseconds>{milliseconds(1000), milliseconds(2000)}));
  EXPECT_EQ(desk.outcomes.pictures(JobObserver::PictureOutcome::unanswered), 100);
  EXPECT_EQ(readFile("data/pic/Old/101.jpg"), "alive");

  // A new job asks it again: the page gets its own refusal and retries.
  desk.run("http://127.0.0.1:1/page");
  EXPECT_EQ(desk.outcomes.reason("http://127.0.0.1:1/page"), "no connection (refused)");
  EXPECT_EQ(desk.waits.waits().size(), 4u);
}

// Three pictures of a live host redirect to a port where nothing listens:
// the refusals are booked against that port, not against the host that
// sent there, whose two plain pictures after them are still asked and
// saved.
TEST(EngineOutcomes, RefusalsAfterARedirectAreBookedAgainstTheHostRedirectedTo) {
  Site site;
  const std::string dead = "http://127.0.0.1:" + std::to_string(testing::sockets::freeLoopbackPort());
  std::string html = "<title>Moved</title>";
  for (const std::string name : {"r1", "r2", "r3"}) {
    site.add("/" + name + ".jpg", ScriptedResponse::status(302, "Found", "", {"Location: " + dead + "/" + name + ".jpg"}));
    html += "<img src=\"" + site.url("/" + name + ".jpg") + "\">";
  }
  html += "<img src=\"" + site.url("/a.jpg") + "\"><img src=\"" + site.url("/b.jpg") + "\">";
  site.page("/moved", html);
  site.picture("/a.jpg", "alive-a");
  site.picture("/b.jpg", "alive-b");
  TunedDesk desk(retrying(0));
  desk.run(site.url("/moved"));
  EXPECT_EQ(desk.outcomes.pictureReasons(), (std::map<Text, int>{{"no connection (refused)", 3}, {"", 2}}));
  EXPECT_EQ(readFile("data/pic/Moved/4.jpg"), "alive-a");
  EXPECT_EQ(readFile("data/pic/Moved/5.jpg"), "alive-b");
}

// The same with a host that never answers at all: a listener whose accept
// queue is full drops every connection attempt, so each costs a whole
// connect time-out (shortened here). Three attempts are made, not 100.
TEST(EngineOutcomes, AHostThatDropsConnectionsCostsThreeConnectTimeOuts) {
  platform::TransferLimits shortened = platform::transferLimits();
  shortened.maxConnectTimeoutMs = 500;
  const testing::ScopedTransferLimits limits(shortened);
  int port = 0;
  testing::sockets::Socket filler = testing::sockets::kNoSocket;
  const testing::sockets::Socket silent = testing::sockets::listenWithFullQueue(port, filler);
  ASSERT_NE(silent, testing::sockets::kNoSocket);
  Site site;
  const std::string host = "http://127.0.0.1:" + std::to_string(port);
  std::string html = "<title>Silent</title>";
  for (int i = 1; i <= 100; ++i) html += "<img src=\"" + host + "/" + std::to_string(i) + ".jpg\">";
  site.page("/silent", html);
  TunedDesk desk(retrying(0));
  desk.run(site.url("/silent"));
  EXPECT_EQ(desk.outcomes.pictureReasons(),
            (std::map<Text, int>{{"no connection (time-out after 1 s)", 3},
                                 {"no connection (host gave up earlier)", 97}}));
  testing::sockets::closeSocket(filler);
  testing::sockets::closeSocket(silent);
}

// A page's pictures wait at most five minutes in all for retries; after
// that their failures are final at once.
TEST(EngineOutcomes, APagesPicturesShareFiveMinutesOfWaiting) {
  Site site;
  std::string html = "<title>Busy</title>";
  for (int i = 1; i <= 10; ++i) html += "<img src=\"" + site.url("/" + std::to_string(i) + ".jpg") + "\">";
  site.page("/busy", html);
  for (int i = 1; i <= 10; ++i)
    site.add("/" + std::to_string(i) + ".jpg",
             ScriptedResponse::status(503, "Service Unavailable", "", {"Retry-After: 60"}));
  TunedDesk desk(retrying(2));
  desk.run(site.url("/busy"));
  // Pictures 1 and 2 wait twice each, picture 3 once: five minutes.
  EXPECT_EQ(desk.waits.waits(), std::vector<milliseconds>(5, milliseconds(60000)));
  std::map<std::string, int> asked;
  for (const std::string& target : site.targets()) ++asked[target];
  EXPECT_EQ(asked, (std::map<std::string, int>{{"/busy", 1}, {"/1.jpg", 3}, {"/2.jpg", 3}, {"/3.jpg", 2},
                                               {"/4.jpg", 1}, {"/5.jpg", 1}, {"/6.jpg", 1}, {"/7.jpg", 1},
                                               {"/8.jpg", 1}, {"/9.jpg", 1}, {"/10.jpg", 1}}));
  EXPECT_EQ(desk.outcomes.pictureReasons(), (std::map<Text, int>{{"503 Service Unavailable", 10}}));
}

// Holds every request until `enough` are under way at once or a moment has
// passed, and records the most that ever were.
class ConcurrencyGauge {
 public:
  explicit ConcurrencyGauge(int enough) : enough_(enough) {}
  void hold() {
    std::unique_lock<std::mutex> lock(mutex_);
    ++running_;
    peak_ = std::max(peak_, running_);
    // Short sleeps rather than a timed wait, which mingw's threads under
    // Wine stretch to seconds.
    for (int step = 0; step < 20 && running_ < enough_; ++step) {
      lock.unlock();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      lock.lock();
    }
    --running_;
  }
  int peak() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return peak_;
  }

 private:
  const int enough_;
  mutable std::mutex mutex_;
  int running_ = 0;
  int peak_ = 0;
};

// --per-host N: at most N requests at once to one host, pages and pictures
// alike, across all slots; without it, as many as there are slots.
TEST(EngineOutcomes, PerHostLimitBoundsRequestsAtOnce) {
  Site site;
  Text list;
  for (int page = 1; page <= 3; ++page) {
    const std::string picture = "/" + std::to_string(page) + ".jpg";
    site.picture(picture, "jpg");
    site.page("/p" + std::to_string(page),
              "<title>P" + std::to_string(page) + "</title><img src=\"" + site.url(picture) + "\">");
    list += (page == 1 ? "" : "\r\n") + site.url("/p" + std::to_string(page));
  }
  for (int limit : {0, 1, 2}) {
    SCOPED_TRACE(limit);
    // Three at once show there is no limit; a limit holds them lower.
    auto gauge = std::make_shared<ConcurrencyGauge>(limit == 0 ? 3 : limit + 1);
    site.onRequest([gauge](const RecordedRequest&) { gauge->hold(); });
    JobSettings settings;
    settings.perHostLimit = limit;
    TunedDesk desk(settings);
    desk.run(list);
    if (limit == 0) {
      EXPECT_GE(gauge->peak(), 3);
    } else {
      EXPECT_EQ(gauge->peak(), limit);
    }
    EXPECT_EQ(desk.outcomes.pictures(JobObserver::PictureOutcome::saved), 3);
  }
}

// ---- What a failed page leaves on disk ----

// A page whose index.html cannot be written fails and leaves no folder of
// its own, so that neither the check box nor --skip-done takes it for a
// saved page; a folder that was there before (an earlier run's) stays.
TEST(EngineFailedPages, AFailedWriteLeavesNoNewFolderAndKeepsAnOldOne) {
#ifdef _WIN32
  GTEST_SKIP() << "the write is made to fail by a POSIX file size limit";
#else
  Site site;
  const std::string big = "<title>Big</title>" + std::string(20000, 'x');
  site.page("/big", big);
  site.page("/again", "<title>Again</title>" + std::string(20000, 'y'));
  site.page("/small", "<title>Small</title>");
  Desk desk;
  desk.controls.setOverwriteCheckBox(false);
  fs::create_directories("data/no_pic/Again");
  // Writes beyond 8 KiB fail (EFBIG) instead of ending the process.
  struct FileSizeLimit {
    rlimit old{};
    void (*oldHandler)(int) = nullptr;
    FileSizeLimit() {
      getrlimit(RLIMIT_FSIZE, &old);
      oldHandler = std::signal(SIGXFSZ, SIG_IGN);
      rlimit limited = old;
      limited.rlim_cur = 8192;
      setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() {
      setrlimit(RLIMIT_FSIZE, &old);
      std::signal(SIGXFSZ, oldHandler);
    }
  };
  const Text list = site.url("/big") + "\r\n" + site.url("/again") + "\r\n" + site.url("/small");
  {
    FileSizeLimit limit;
    desk.run(list);
  }
  EXPECT_EQ(desk.tree(), with(kEmptyTree, {{"data/url.txt", list},
                                           {"data/no_pic/Again/", ""},
                                           {"data/no_pic/Small/", ""},
                                           {"data/no_pic/Small/index.html", saved("<title>Small</title>")}}));
  std::map<Text, JobObserver::PageOutcome> outcomeOf;
  for (const Outcomes::Page& page : desk.outcomes.pages()) outcomeOf[page.address] = page.outcome;
  using O = JobObserver::PageOutcome;
  EXPECT_EQ(outcomeOf, (std::map<Text, O>{{site.url("/big"), O::failed},
                                          {site.url("/again"), O::failed},
                                          {site.url("/small"), O::savedWithoutPictures}}));
#endif
}

// Where index.html cannot be written because something else holds its
// name, or the page's folder cannot be made because a file holds its name,
// the page fails and nothing that was there is removed.
TEST(EngineFailedPages, NothingThatWasThereIsRemoved) {
  Site site;
  site.page("/taken", "<title>Taken</title>");
  site.page("/file", "<title>File</title>");
  Desk desk;
  desk.controls.setOverwriteCheckBox(false);
  fs::create_directories("data/no_pic/Taken/index.html");
  std::ofstream("data/no_pic/File") << "a file of the user";
  const Text list = site.url("/taken") + "\r\n" + site.url("/file");
  desk.run(list);
  EXPECT_EQ(desk.tree(), with(kEmptyTree, {{"data/url.txt", list},
                                           {"data/no_pic/Taken/", ""},
                                           {"data/no_pic/Taken/index.html/", ""},
                                           {"data/no_pic/File", "a file of the user"}}));
  ASSERT_EQ(desk.outcomes.pages().size(), 2u);
  for (const Outcomes::Page& page : desk.outcomes.pages()) {
    EXPECT_EQ(page.outcome, JobObserver::PageOutcome::failed) << page.address;
  }
}

// ---- Folder names both systems keep ----

// Titles that end in blanks or dots, or that name a device, give folders
// Windows keeps as they are, the same on every build: each page is saved
// in a folder of its own.
TEST(EngineFolderNames, TitlesEndingInBlanksOrDotsAndDeviceNamesGetFoldersOfTheirOwn) {
  Site site;
  const struct {
    std::string path, title, folder;
  } pages[] = {
      {"/blanks", "Good Think_God Think ", "Good Think_God Think"},
      {"/dots", "More...", "More"},
      {"/device", "con", "_con"},
      {"/device2", "Com1 .txt", "_Com1 .txt"},
      {"/only", " . ", "_"},
      {"/lead", "  Lead", "  Lead"},
  };
  Text list;
  Tree expected = kEmptyTree;
  for (const auto& p : pages) {
    const std::string html = "<title>" + p.title + "</title>";
    site.page(p.path, html);
    list += (list.empty() ? "" : "\r\n") + site.url(p.path);
    expected["data/no_pic/" + p.folder + "/"] = "";
    expected["data/no_pic/" + p.folder + "/index.html"] = saved(html);
  }
  expected["data/url.txt"] = list;
  Desk desk;
  desk.run(list);
  EXPECT_EQ(desk.tree(), expected);
}

}  // namespace
}  // namespace varnelo
