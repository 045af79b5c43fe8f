/*
 * Tests the display helpers of the command-line tool and the two writers built on them. The pure
 * functions are checked first: column width of UTF-8 text, cutting text to a column count at the
 * end or in the middle, bar glyphs, the four-line live frame with failure lines below it, the rate
 * meter, and the wording of counts, summary, clock and byte sizes. ProgressDisplay and
 * FailureReport are then run against a pipe, and what they wrote is read back with drain().
 * drain() returns only once every write end of the pipe is closed, so each test closes fds[1]
 * before draining. JobCounters is fed reports from twenty threads at once.
 */
#include "cli/progress_display.h"

#include <gtest/gtest.h>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

#include <thread>

#include "cli/failure_report.h"
#include "cli/job_counters.h"

namespace varnelo::cli {
namespace {

// Nine bytes but six columns, so byte counts and column counts differ in every case that uses it.
const std::string kChinese = "\xE5\xBD\x93\xE5\x89\x8D\xEF\xBC\x9A";  // 当前： (3 wide characters)

// Widths add up across mixed text: kChinese plus "http" is 6 + 4 = 10 columns.
TEST(DisplayWidth, WideCharactersTakeTwoColumns) {
  EXPECT_EQ(displayWidth(""), 0);
  EXPECT_EQ(displayWidth("http://a/"), 9);
  EXPECT_EQ(displayWidth(kChinese), 6);
  EXPECT_EQ(displayWidth(kChinese + "http"), 10);
  EXPECT_EQ(displayWidth("\xE2\x96\x88"), 1);  // a block glyph
  EXPECT_EQ(displayWidth("\xFF\xFE"), 2);      // stray bytes count one each
}

TEST(FitToColumns, CutsAtCharacterBoundariesAndDisarmsControls) {
  const struct {
    std::string in;
    int columns;
    std::string out;
  } cases[] = {
      {"http://a/b", 80, "http://a/b"},
      {"http://a/b", 10, "http://a/b"},
      {"http://a/bc", 10, "http://..."},
      {"abcdef", 3, "abc"},
      {"abcdef", 0, ""},
      {"abcdef", -4, ""},
      // A wide character that would straddle the edge is left out whole.
      {kChinese + "http://host/", 8, "\xE5\xBD\x93\xE5\x89\x8D..."},
      {kChinese + "http://host/", 9, kChinese + "..."},
      {kChinese, 6, kChinese},
      // Nothing from a list may steer the terminal.
      {"a\x1b[2Jb\tc\r", 80, "a?[2Jb?c?"},
      {"a\xC2\x9B" "b", 80, "a?b"},  // C1 control (CSI)
      {"a\xFF" "b", 80, "a?b"},
  };
  // Every result must also fit its column count, whatever the expected text is.
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.in) + " in " + std::to_string(c.columns));
    const std::string fitted = fitToColumns(c.in, c.columns);
    EXPECT_EQ(fitted, c.out);
    // std::max turns the -4 case into a limit of 0, so an empty result passes.
    EXPECT_LE(displayWidth(fitted), std::max(c.columns, 0));
  }
}

// Zero and below give a blank; values above 100 give the same glyph as 100. The checked boundaries
// are 12/13 and 87/88, where the glyph changes.
TEST(BarGlyph, EmptyOnlyAtZeroFullOnlyAtHundred) {
  EXPECT_EQ(barGlyph(0), " ");
  EXPECT_EQ(barGlyph(-7), " ");
  EXPECT_EQ(barGlyph(1), "\xE2\x96\x81");
  EXPECT_EQ(barGlyph(12), "\xE2\x96\x81");
  EXPECT_EQ(barGlyph(13), "\xE2\x96\x82");
  EXPECT_EQ(barGlyph(99), "\xE2\x96\x88");
  EXPECT_EQ(barGlyph(100), "\xE2\x96\x88");
  EXPECT_EQ(barGlyph(250), "\xE2\x96\x88");
  EXPECT_NE(barGlyph(87), barGlyph(88));
}

// Bars run 0, 5, …, 95 over the twenty slots. Each frame line must fit the width and hold no
// newline: 0 the bars, 1 the status, 2 the counts, 3 the bytes, the rate and the clock.
TEST(LiveFrame, FourLinesThatFitTheTerminal) {
  DisplayState state;
  for (int i = 0; i < 20; ++i) state.bars[i] = i * 5;
  state.status = kChinese + "http://127.0.0.1:8080/a/very/long/path/that/goes/on/and/on.html";
  state.tally.pagesWithPictures = 12;
  state.tally.pagesFailed = 1;
  state.tally.picturesSaved = 240;
  // 7.5 MiB of pictures.
  state.tally.pictureBytes = 7 * 1024 * 1024 + 512 * 1024;
  // Shown as 1:15: the seconds are cut, not rounded.
  state.elapsedSeconds = 75.4;
  state.receivedBytes = 9 * 1024 * 1024;
  state.bytesPerSecond = 1.5 * 1024 * 1024;
  for (int columns : {30, 60, 79, 200}) {
    SCOPED_TRACE(columns);
    const std::vector<std::string> lines = liveFrame(state, columns);
    ASSERT_EQ(lines.size(), 4u);
    for (const std::string& line : lines) {
      EXPECT_LE(displayWidth(line), columns) << line;
      EXPECT_EQ(line.find('\n'), std::string::npos);
    }
  }
  const std::vector<std::string> wide = liveFrame(state, 200);
  EXPECT_EQ(wide[1], state.status);
  EXPECT_NE(wide[2].find("pages: 12 saved"), std::string::npos) << wide[2];
  EXPECT_NE(wide[2].find("1 failed"), std::string::npos) << wide[2];
  EXPECT_NE(wide[2].find("pictures: 240 saved"), std::string::npos) << wide[2];
  // 9 × 1024 × 1024 bytes prints as 9.00 MiB, and 1.5 MiB a second as 1.50 MiB/s.
  EXPECT_EQ(wide[3], "received 9.00 MiB, 1.50 MiB/s; 1:15");
  // On an 80-column terminal the counts and the time are whole.
  EXPECT_EQ(liveFrame(state, 79)[2], wide[2]);
  EXPECT_EQ(liveFrame(state, 79)[3], wide[3]);
}

// note(seconds, total bytes) records a running total. The rate is the growth in that total over
// the window of notes divided by the time it spans.
TEST(RateMeter, GrowthPerSecondOverTheLastSeconds) {
  RateMeter rate;
  // With no interval between notes yet, the rate is 0 rather than a division by zero.
  EXPECT_EQ(rate.perSecond(), 0);
  rate.note(0.0, 0);
  EXPECT_EQ(rate.perSecond(), 0);
  rate.note(1.0, 1000);
  EXPECT_DOUBLE_EQ(rate.perSecond(), 1000);
  // Totals 1100 … 1900 at seconds 2 … 10. At second 10 the window starts at the note of second 7
  // (1600 bytes), so the rate is (1900 − 1600) / 3 = 100.
  for (int i = 2; i <= 10; ++i) rate.note(i, 1000 + (i - 1) * 100);  // slower from second 1 on
  // Only the last three seconds count (plus the note just before them).
  EXPECT_DOUBLE_EQ(rate.perSecond(), 100);
  // Ten notes that all stay at 1900 leave no growth inside the window, so the rate falls to 0.
  for (int i = 11; i <= 20; ++i) rate.note(i, 1900);  // a stall
  EXPECT_EQ(rate.perSecond(), 0);
}

// Slot 0 shows its glyph, slot 1 (bar 0) a blank, and slot 2 an r although its bar is 50, so the
// retry mark takes the place of the bar. Slot 19 checks the mark on the last bar, next to the
// closing glyph.
TEST(LiveFrame, SlotsWaitingToRetryShowAnRAndAreCounted) {
  DisplayState state;
  state.bars[0] = 50;
  state.bars[2] = 50;
  state.waitingToRetry[2] = true;
  state.waitingToRetry[19] = true;
  const std::vector<std::string> lines = liveFrame(state, 200);
  // "线程池 ▕" then the bars, one column and a space each.
  const std::string bars = lines[0].substr(lines[0].find("\xE2\x96\x95") + 3);
  // Each slot takes one glyph and one space: the glyph for 50 then " ", a blank then " ", then "r
  // ".
  EXPECT_EQ(bars.rfind(std::string(barGlyph(50)) + "   r ", 0), 0u) << bars;
  EXPECT_NE(bars.find(" r\xE2\x96\x8F"), std::string::npos) << bars;
  EXPECT_NE(lines[2].find("; 2 waiting to retry"), std::string::npos) << lines[2];
  EXPECT_NE(plainLine(state).find("; 2 waiting to retry"), std::string::npos);
  // With no flags set the text is left out entirely rather than shown as "0 waiting".
  state.waitingToRetry = {};
  EXPECT_EQ(liveFrame(state, 200)[2].find("waiting"), std::string::npos);
  EXPECT_EQ(plainLine(state).find("waiting"), std::string::npos);
}

// The live display, the plain lines and the summary count the same things
// with the same words.
TEST(Counts, TheDisplayAndTheSummaryUseTheSameWords) {
  // Pages saved is pagesWithPictures plus pagesWithoutPictures: 2 + 1 = 3.
  JobTally t;
  t.pagesWithPictures = 2;
  t.pagesWithoutPictures = 1;
  t.pagesSkipped = 4;
  t.pagesFailed = 5;
  t.picturesSaved = 40;
  t.picturesEmpty = 263;
  t.picturesFailed = 200;
  t.pictureBytes = 1024;
  const std::string counts = "pages: 3 saved, 4 skipped, 5 failed; pictures: 40 saved, 263 empty, 200 failed; 1.00 KiB";
  EXPECT_EQ(countsText(t), counts);
  DisplayState state;
  state.tally = t;
  // The live frame shows the counts without the last "; " part, the byte size.
  EXPECT_EQ(liveFrame(state, 200)[2], counts.substr(0, counts.rfind("; ")));
  EXPECT_NE(plainLine(state).find(counts), std::string::npos);
  // The summary adds the split of saved pages, the exact byte count beside the short size, and the
  // seconds given as the second argument (2 → "2.00 s").
  EXPECT_EQ(summaryLine(t, 2),
            "pages: 3 saved (2 with pictures, 1 without), 4 skipped, 5 failed; "
            "pictures: 40 saved, 263 empty, 200 failed; 1024 bytes (1.00 KiB); 2.00 s");
  // The running pages are pluralised by count: 3 pages but 1 page.
  EXPECT_EQ(summaryLine(t, 2, {.interrupted = true, .pagesRunning = 3}),
            summaryLine(t, 2) + "; 3 pages still running; interrupted");
  EXPECT_EQ(summaryLine(t, 2, {.interrupted = true, .pagesRunning = 1}),
            summaryLine(t, 2) + "; 1 page still running; interrupted");
  t.picturesNotFetchable = 7;
  // failures() is pagesFailed plus picturesFailed: 5 + 200 = 205. The 263 empty and the 7 not
  // fetchable are left out.
  EXPECT_EQ(t.failures(), 205u) << "empty and not fetchable pictures are no failure";
  EXPECT_EQ(summaryLine(t, 2), "pages: 3 saved (2 with pictures, 1 without), 4 skipped, 5 failed; "
                               "pictures: 40 saved, 263 empty, 200 failed; 1024 bytes (1.00 KiB); 2.00 s; "
                               "7 not fetchable (--resolve, or resolve=1 in varnelo.ini, fetches them)");
  // With resolveWouldHelp false the hint in parentheses is dropped. When interrupted, the running
  // count is printed even at 0.
  EXPECT_EQ(summaryLine(t, 2, {.interrupted = true, .pagesRunning = 0, .resolveWouldHelp = false}),
            "pages: 3 saved (2 with pictures, 1 without), 4 skipped, 5 failed; "
            "pictures: 40 saved, 263 empty, 200 failed; 1024 bytes (1.00 KiB); 2.00 s; "
            "7 not fetchable; 0 pages still running; interrupted");
}

// At 80 columns a failure keeps its reason: the addresses give way, in
// their middle, so that both ends stay readable.
TEST(LiveFrame, FailuresStandBelowTheCountsAddressesShortenedInTheirMiddle) {
  DisplayState state;
  const Text longPicture = "http://127.0.0.1:18471/img/a/long/path/to/the/picture/nothere.jpg";
  const Text longPage = "http://127.0.0.1:18471/forum/thread-1234567-1-1.html";
  state.failures = {failedPageNote("http://a/1", "404 Not Found"),
                    failedPictureNote(longPicture, longPage, "no connection (refused)"),
                    failedPageNote(longPage + longPage, "no connection (time-out after 30 s)")};
  const std::vector<std::string> lines = liveFrame(state, 79);
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[4], "failed page http://a/1: 404 Not Found");
  for (std::size_t i = 4; i < lines.size(); ++i) EXPECT_LE(displayWidth(lines[i]), 79) << lines[i];
  EXPECT_EQ(lines[5], "failed picture http://12...there.jpg (page http...tml): no connection (refused)");
  EXPECT_TRUE(lines[5].ends_with("): no connection (refused)")) << lines[5];
  EXPECT_TRUE(lines[6].ends_with("1-1.html: no connection (time-out after 30 s)")) << lines[6];
  // Too narrow for the reason: it goes on to the next line, whole.
  const std::vector<std::string> narrow = liveFrame(state, 30);
  std::string told;
  for (std::size_t i = 4; i < narrow.size(); ++i) {
    EXPECT_LE(displayWidth(narrow[i]), 30) << narrow[i];
    told += narrow[i];
  }
  EXPECT_NE(told.find("): no connection (refused)"), std::string::npos) << told;
  EXPECT_NE(told.find(": no connection (time-out after 30 s)"), std::string::npos) << told;
}

TEST(CutInMiddle, KeepsStartAndEndWholeCharacters) {
  const std::string chinese = "\xE4\xB8\xAD";  // 中, two columns
  const struct {
    std::string in;
    int columns;
    std::string out;
  } cases[] = {
      {"http://h/abcdefghij.jpg", 30, "http://h/abcdefghij.jpg"},
      {"http://h/abcdefghij.jpg", 13, "http:...j.jpg"},
      {"http://h/abcdefghij.jpg", 12, "http:....jpg"},
      {"abcdefgh" + chinese + chinese + "xyz", 10, "abcd...xyz"},
      {chinese + chinese + chinese + chinese + chinese + chinese, 9, chinese + "..." + chinese + chinese},
      {"a\x1b[2Jbcdefghijklmnop", 9, "a?[...nop"},
      {"abcdefgh", 4, "a..."},
  };
  for (const auto& c : cases) {
    const std::string cut = cutInMiddle(c.in, c.columns);
    EXPECT_EQ(cut, c.out) << c.in << " " << c.columns;
    EXPECT_LE(displayWidth(cut), c.columns);
  }
}

// An empty reason is reported as "failed". The page bytes in the picture line come out as UTF-8,
// the same text the failed list writes.
TEST(FailureLines, TellTheAddressThePageAndTheReason) {
  EXPECT_EQ(failedPageLine("http://h/a", "404 Not Found"), "failed page http://h/a: 404 Not Found");
  EXPECT_EQ(failedPageLine("http://h/a", ""), "failed page http://h/a: failed");
  EXPECT_EQ(failedPictureLine("http://h/1.jpg", "http://h/\xD6\xD0", "no connection (refused)"),
            "failed picture http://h/1.jpg (page http://h/\xE4\xB8\xAD): no connection (refused)");
  // Nothing from a page can steer the terminal.
  EXPECT_EQ(failedPictureLine("http://h/\x1b[2J.jpg", "p", "a\rb"), "failed picture http://h/?[2J.jpg (page p): a?b");
}

TEST(ClockAndBytes, Formats) {
  EXPECT_EQ(clockText(0), "0:00");
  EXPECT_EQ(clockText(-3), "0:00");
  EXPECT_EQ(clockText(59.9), "0:59");
  EXPECT_EQ(clockText(61), "1:01");
  EXPECT_EQ(clockText(3600 + 62), "1:01:02");
  EXPECT_EQ(humanBytes(0), "0 B");
  EXPECT_EQ(humanBytes(1023), "1023 B");
  EXPECT_EQ(humanBytes(1024), "1.00 KiB");
  EXPECT_EQ(humanBytes(32 * 1024 * 20), "640 KiB");
  EXPECT_EQ(humanBytes(1536ull * 1024 * 1024), "1.50 GiB");
}

#ifdef _WIN32
// A pipe as C runtime descriptors, big enough that the writer never waits.
int makePipe(int fds[2]) { return ::_pipe(fds, 1 << 20, _O_BINARY); }
int readSome(int fd, char* buffer, unsigned size) { return ::_read(fd, buffer, size); }
void closeFd(int fd) { ::_close(fd); }
#else
// POSIX pipe: fds[0] reads, fds[1] writes.
int makePipe(int fds[2]) { return ::pipe(fds); }
// read returns ssize_t, but a call never asks for more than drain's 4096-byte buffer, so the count
// fits an int.
int readSome(int fd, char* buffer, unsigned size) { return static_cast<int>(::read(fd, buffer, size)); }
void closeFd(int fd) { ::close(fd); }
#endif

// Reads what `fd` holds once the writer side is closed.
std::string drain(int fd) {
  std::string all;
  char buffer[4096];
  // Stops at 0 (end of file, once the writer side is closed) or at -1 on an error.
  for (int got; (got = readSome(fd, buffer, sizeof buffer)) > 0;) all.append(buffer, got);
  return all;
}

// The sampler is asked every 20 ms for 150 ms. samples is read only after stop() and the end of
// the display's scope, so no more calls can change it by then.
TEST(ProgressDisplay, PlainModeWritesWholeLinesAndNoEscapes) {
  int fds[2];
  ASSERT_EQ(makePipe(fds), 0);
  int samples = 0;
  {
    ProgressDisplay display(ProgressDisplay::Mode::plain, fds[1], [&] {
      DisplayState s;
      s.status = "http://x/" + std::to_string(++samples);
      return s;
    }, std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    display.stop();
  }
  // The write end is closed only after the display is gone; otherwise drain() would wait for more
  // output.
  closeFd(fds[1]);
  const std::string out = drain(fds[0]);
  closeFd(fds[0]);
  EXPECT_GE(samples, 2);
  EXPECT_EQ(out.find('\x1b'), std::string::npos);
  EXPECT_EQ(out.find('\r'), std::string::npos);
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.back(), '\n');
  EXPECT_NE(out.find("http://x/1\n"), std::string::npos) << out;
}

// Uses the default interval; 350 ms is long enough for several frames and so for the move back
// over a frame.
TEST(ProgressDisplay, LiveModeRedrawsInPlaceAndShowsTheCursorAtTheEnd) {
  int fds[2];
  ASSERT_EQ(makePipe(fds), 0);
  {
    ProgressDisplay display(ProgressDisplay::Mode::live, fds[1], [] {
      DisplayState s;
      s.status = "\xE5\xB0\xB1\xE7\xBB\xAA";  // 就绪
      return s;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(350));
  }  // the destructor stops it
  closeFd(fds[1]);
  const std::string out = drain(fds[0]);
  closeFd(fds[0]);
  EXPECT_EQ(out.rfind("\x1b[?25l", 0), 0u);              // cursor hidden first
  EXPECT_NE(out.find("\x1b[4F"), std::string::npos);     // back over the 4 lines of a frame
  // The show-cursor sequence is 6 bytes, so a distance of exactly 6 from its last match to the end
  // means nothing was written after it.
  EXPECT_EQ(out.size() - out.rfind("\x1b[?25h"), 6u);    // cursor shown last
  EXPECT_NE(out.find("\xE5\xB0\xB1\xE7\xBB\xAA\n"), std::string::npos);
}

// Each of 20 threads reports 1000 saved pictures of 3 bytes and 1000 empty ones: 20000 saved,
// 20000 empty and 60000 bytes.
TEST(JobCounters, CountsEveryReportFromManyThreads) {
  JobCounters counters;
  std::vector<std::thread> workers;
  for (int slot = 1; slot <= 20; ++slot) {
    workers.emplace_back([&counters, slot] {
      for (int i = 0; i < 1000; ++i) {
        counters.pictureDone(slot, "a", JobObserver::PictureOutcome::saved, 3, "");
        counters.pictureDone(slot, "a", JobObserver::PictureOutcome::empty, 0, "");
      }
      // A page counts as saved once, when its index.html is written.
      if (slot % 2) counters.pageSaved(slot, "p", true);
      // Odd slots call pageSaved and then savedWithPictures, yet pagesWithPictures ends at 10, not
      // 20, so pageDone does not count the page a second time.
      counters.pageDone(slot, "p", slot % 2 ? JobObserver::PageOutcome::savedWithPictures
                                            : JobObserver::PageOutcome::failed, "");
    });
  }
  for (auto& w : workers) w.join();
  const JobTally t = counters.tally();
  EXPECT_EQ(t.picturesSaved, 20000u);
  EXPECT_EQ(t.picturesEmpty, 20000u);
  EXPECT_EQ(t.pictureBytes, 60000u);
  EXPECT_EQ(t.pagesWithPictures, 10u);
  EXPECT_EQ(t.pagesFailed, 10u);
  // 60000 / 1024 = 58.59…, shown as "58.6 KiB".
  EXPECT_EQ(summaryLine(t, 1.5),
            "pages: 10 saved (10 with pictures, 0 without), 0 skipped, 10 failed; "
            "pictures: 20000 saved, 20000 empty, 0 failed; 60000 bytes (58.6 KiB); 1.50 s");
}

// In lines mode only failures are written: the unanswered and failed pictures, with their page
// taken from setPageOf(slot), and the failed page. Saved and empty pictures and the skipped page
// write nothing.
TEST(FailureReport, WritesALineEachOrKeepsTheLastFew) {
  using PageOutcome = JobObserver::PageOutcome;
  using PictureOutcome = JobObserver::PictureOutcome;
  int fds[2];
  ASSERT_EQ(makePipe(fds), 0);
  JobCounters counters;
  FailureReport lines(FailureReport::Mode::lines, fds[1], &counters);
  lines.setPageOf([](int slot) { return "http://h/page" + std::to_string(slot); });
  lines.pictureDone(3, "http://h/1.jpg", PictureOutcome::saved, 5, "");
  lines.pictureDone(3, "http://h/2.jpg", PictureOutcome::empty, 0, "");
  lines.pictureDone(3, "http://h/3.jpg", PictureOutcome::unanswered, 0, "time-out after 30 s");
  lines.pictureDone(3, "http://h/4.jpg", PictureOutcome::failed, 0, "404 Not Found");
  lines.pageDone(3, "http://h/page3", PageOutcome::savedWithPictures, "");
  lines.pageDone(4, "http://h/page4", PageOutcome::failed, "no connection (refused)");
  lines.pageDone(5, "http://h/page5", PageOutcome::skipped, "");
  lines.close();
  // After close() a report still reaches the counters, so pagesFailed is 2 (pages 4 and 6), but no
  // line is written for it.
  lines.pageDone(6, "http://h/page6", PageOutcome::failed, "late");
  closeFd(fds[1]);
  EXPECT_EQ(drain(fds[0]),
            "failed picture http://h/3.jpg (page http://h/page3): time-out after 30 s\n"
            "failed picture http://h/4.jpg (page http://h/page3): 404 Not Found\n"
            "failed page http://h/page4: no connection (refused)\n");
  closeFd(fds[0]);
  EXPECT_EQ(counters.tally().pagesFailed, 2u) << "every report goes on";
  EXPECT_TRUE(lines.recent().empty());
  EXPECT_TRUE(lines.all().empty());

  // Recent mode with descriptor -1 writes nothing: recent() keeps the last four notes and all()
  // keeps all six.
  FailureReport recent(FailureReport::Mode::recent, -1);
  for (int i = 1; i <= 6; ++i) recent.pageDone(1, "http://h/" + std::to_string(i), PageOutcome::failed, "");
  const auto linesOf = [](const std::vector<FailureNote>& notes) {
    std::vector<std::string> told;
    for (const FailureNote& note : notes) told.push_back(failureLine(note, kLogLineColumns));
    return told;
  };
  EXPECT_EQ(linesOf(recent.recent()), (std::vector<std::string>{"failed page http://h/3: failed", "failed page http://h/4: failed",
                                                                "failed page http://h/5: failed", "failed page http://h/6: failed"}));
  EXPECT_EQ(linesOf(recent.all()).size(), 6u);
  EXPECT_EQ(linesOf(recent.all()).front(), "failed page http://h/1: failed");
}

}  // namespace
}  // namespace varnelo::cli
