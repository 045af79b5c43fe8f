// What the engine makes of a request's end: kept, retried or final, and the
// words that say why.
#include "app/request_verdict.h"
#include "platform/files.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "app/host_book.h"
#include "http/winhttp_request.h"
#include "support/transfer_limits.h"

// The tables name only the facts each case needs.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace varnelo {
namespace {

using platform::TransferFailure;
using End = Verdict::End;

// Builds a raw header block: the status line, then `lines`, each of which must already end in
// CRLF, then the empty line that closes the block. For example, answer("HTTP/2 503") gives "HTTP/2
// 503\r\n\r\n".
Text answer(const std::string& statusLine, const std::string& lines = "") {
  return statusLine + "\r\n" + lines + "\r\n";
}

// failureReason builds the words from the facts alone. A reason phrase loses its bytes beyond
// ASCII, its control bytes and its trailing space, so "Fehler ä \x01x " becomes "Fehler  x", and a
// long phrase is cut. 1200 s reads as 20 min while 90 s stays in seconds. 120 KiB plus 500 bytes
// reads as 120 KiB, and 300 bytes stays in bytes. tooLarge names the bound in MiB with `what` in
// front.
TEST(FailureReason, WordsForEveryKind) {
  const struct {
    FailureFacts facts;
    const char* words;
  } cases[] = {
      {{.kind = FailureKind::none}, ""},
      {{.kind = FailureKind::noAddress}, "no address"},
      {{.kind = FailureKind::emptyAnswer}, "empty answer"},
      {{.kind = FailureKind::notFetchable}, "address not fetchable"},
      {{.kind = FailureKind::errorStatus, .responseHeaders = answer("HTTP/1.1 404 Not Found")}, "404 Not Found"},
      {{.kind = FailureKind::errorStatus, .responseHeaders = answer("HTTP/2 503")}, "503"},
      {{.kind = FailureKind::errorStatus, .responseHeaders = answer("HTTP/1.1 500 Fehler \xc3\xa4 \x01x ")},
       "500 Fehler  x"},
      {{.kind = FailureKind::errorStatus, .responseHeaders = answer("HTTP/1.1 418 " + std::string(100, 'y'))},
       "418 yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy"},
      {{.kind = FailureKind::noHttpAnswer}, "no HTTP answer"},
      {{.kind = FailureKind::noConnection, .connection = TransferFailure::refused}, "no connection (refused)"},
      {{.kind = FailureKind::noConnection, .connection = TransferFailure::nameNotResolved},
       "no connection (name not found)"},
      {{.kind = FailureKind::noConnection, .connection = TransferFailure::unreachable},
       "no connection (unreachable)"},
      {{.kind = FailureKind::noConnection, .connection = TransferFailure::connectTimeout, .timeoutSeconds = 60},
       "no connection (time-out after 60 s)"},
      {{.kind = FailureKind::noConnection, .connection = TransferFailure::tlsFailed},
       "no connection (TLS failed)"},
      {{.kind = FailureKind::hostGaveUp}, "no connection (host gave up earlier)"},
      {{.kind = FailureKind::noAnswer}, "no answer"},
      {{.kind = FailureKind::timedOut, .timeoutSeconds = 30}, "time-out after 30 s"},
      {{.kind = FailureKind::overTime, .timeoutSeconds = 1200}, "no end after 20 min"},
      {{.kind = FailureKind::overTime, .timeoutSeconds = 90}, "no end after 90 s"},
      {{.kind = FailureKind::cutShort, .bytes = 120 * 1024 + 500}, "body cut short after 120 KiB"},
      {{.kind = FailureKind::cutShort, .bytes = 300}, "body cut short after 300 bytes"},
      {{.kind = FailureKind::cutShort, .bytes = 0}, "body cut short after 0 bytes"},
      {{.kind = FailureKind::tooLarge, .bytes = 16 * 1024 * 1024, .what = "page"}, "page larger than 16 MiB"},
      {{.kind = FailureKind::tooLarge, .bytes = 256ull * 1024 * 1024, .what = "picture"},
       "picture larger than 256 MiB"},
      {{.kind = FailureKind::tooManyRedirects}, "too many redirects"},
      {{.kind = FailureKind::diskFull, .what = "data/pic/X/3.jpg", .systemReason = "No space left on device"},
       "cannot write data/pic/X/3.jpg: No space left on device"},
      {{.kind = FailureKind::cannotWrite, .what = "data/no_pic/Y/index.html", .systemReason = "Permission denied"},
       "cannot write data/no_pic/Y/index.html: Permission denied"},
  };
  for (const auto& c : cases) {
    // Each row is checked alone. For noConnection the TransferFailure picks the words in brackets,
    // and the time-out row adds timeoutSeconds.
    EXPECT_EQ(failureReason(c.facts), c.words);
  }
}

// As the rows show, no connection or no answer ends unanswered and may be retried. A body that
// began but broke or stalled ends failed yet may still be retried. A named TransferFailure
// outweighs the message, so notSent with kMessage711 is final. Statuses 503, 429 and 504 may be
// retried, but 404 and 501 never. An empty 200 fails a page for good.
TEST(RequestVerdict, Pages) {
  // Content-Length 9 matches the 9 bytes of the first row, so that row is a whole answer.
  const Text ok = answer("HTTP/1.1 200 OK", "Content-Length: 9\r\n");
  const struct {
    const char* what;
    // The report is filled by position: message, header block, transfer failure, byte count, then
    // one more flag.
    PageRequestReport report;
    End end;
    bool mayRetry;
    // The words failureReason gives for the verdict's facts, which are empty for a page that is
    // kept.
    const char* reason;
  } cases[] = {
      {"a page", {"200 OK", ok, TransferFailure::none, 9, false}, End::ok, false, ""},
      {"refused", {kMessage711, "", TransferFailure::refused, 0, true}, End::unanswered, true,
       "no connection (refused)"},
      {"no name", {kMessage711, "", TransferFailure::nameNotResolved, 0, true}, End::unanswered, true,
       "no connection (name not found)"},
      // Name lookup and connection wait 30 s each.
      {"connect time-out", {kMessage711, "", TransferFailure::connectTimeout, 0, true}, End::unanswered, true,
       "no connection (time-out after 60 s)"},
      {"no connection, nothing named", {kMessage711, "", TransferFailure::none, 0, true}, End::unanswered, true,
       "no answer"},
      {"no response", {kMessage712, "", TransferFailure::noResponse, 0, true}, End::unanswered, true,
       "no answer"},
      {"stalled before the answer", {kMessage712, "", TransferFailure::timedOut, 0, true}, End::unanswered, true,
       "time-out after 30 s"},
      {"body cut short", {kMessage713, ok, TransferFailure::cutShort, 4 * 1024, false}, End::failed, true,
       "body cut short after 4 KiB"},
      {"body cut short, nothing named", {kMessage713, ok, TransferFailure::none, 100, false}, End::failed, true,
       "body cut short after 100 bytes"},
      {"stalled body", {kMessage713, ok, TransferFailure::timedOut, 100, false}, End::failed, true,
       "time-out after 30 s"},
      // The whole exchange's bound is told as itself, not as the stall's.
      {"no answer within the whole bound", {kMessage712, "", TransferFailure::overTime, 0, true}, End::unanswered,
       true, "no end after 20 min"},
      {"no end of the body within the whole bound", {kMessage713, ok, TransferFailure::overTime, 100, false},
       End::failed, true, "no end after 20 min"},
      {"over the page bound", {kMessage713, ok, TransferFailure::tooLarge, 16 << 20, false}, End::failed, false,
       "page larger than 16 MiB"},
      {"503", {"503", answer("HTTP/1.1 503 Service Unavailable"), TransferFailure::none, 5, false}, End::failed,
       true, "503 Service Unavailable"},
      {"429", {"429", answer("HTTP/1.1 429 Too Many Requests"), TransferFailure::none, 5, false}, End::failed,
       true, "429 Too Many Requests"},
      {"504 over HTTP/2", {"504", answer("HTTP/2 504"), TransferFailure::none, 0, true}, End::failed, true, "504"},
      {"404 never", {"404", answer("HTTP/1.1 404 Not Found"), TransferFailure::none, 5, false}, End::failed, false,
       "404 Not Found"},
      {"501", {"501", answer("HTTP/1.1 501 Not Implemented"), TransferFailure::none, 5, false}, End::failed,
       false, "501 Not Implemented"},
      {"a bad address", {kMessage701, "", TransferFailure::notSent, 0, true}, End::failed, false,
       "address not fetchable"},
      {"a control byte", {kMessage710, "", TransferFailure::notSent, 0, true}, End::failed, false,
       "address not fetchable"},
      {"a bad address, nothing named", {kMessage701, "", TransferFailure::none, 0, true}, End::failed, false,
       "address not fetchable"},
      {"not sent outweighs a message that may pass", {kMessage711, "", TransferFailure::notSent, 0, true},
       End::failed, false, "address not fetchable"},
      {"an empty 200", {"200 OK", answer("HTTP/1.1 200 OK", "Content-Length: 0\r\n"), TransferFailure::none, 0, true},
       End::failed, false, "empty answer"},
      {"no status line", {"", "garbage\r\n\r\n", TransferFailure::none, 9, false}, End::failed, false,
       "no HTTP answer"},
      {"not HTTP", {kMessage712, "", TransferFailure::badResponse, 0, true}, End::failed, false, "no HTTP answer"},
      {"redirects without end", {kMessage712, answer("HTTP/1.1 302 Found", "Location: /x\r\n"),
                                 TransferFailure::tooManyRedirects, 0, true},
       End::failed, false, "too many redirects"},
  };
  for (const auto& c : cases) {
    // Each row is judged afresh, and every check is tagged with the row's description, so a broken
    // row names itself.
    const Verdict verdict = judgePage(c.report);
    EXPECT_EQ(verdict.end, c.end) << c.what;
    EXPECT_EQ(verdict.mayRetry, c.mayRetry) << c.what;
    // The reason is derived from the verdict's facts. A wrong timeout or byte count in them
    // therefore shows as different words: the connect time-out row must carry 60 s, and "body cut
    // short" must carry 4 KiB from 4096 bytes.
    EXPECT_EQ(failureReason(verdict.facts), c.reason) << c.what;
  }
}

// Unlike a page, a picture with no address (first field false) or a complete 0-byte answer ends
// empty rather than failed. The fourth field separates "nothing arrived" from "status unknowable":
// the same 5000 spaces of header buffer read as "no answer" with it false and "no HTTP answer"
// with it true. A tooLarge picture names the 256 MiB bound even with 0 bytes counted.
TEST(RequestVerdict, Pictures) {
  // Content-Length 3 matches the first row's 3 bytes. The "cut short with a length" row reuses it
  // with 1 byte, which is worded as "1 byte", in the singular.
  const Text ok = answer("HTTP/1.1 200 OK", "Content-Length: 3\r\n");
  const struct {
    const char* what;
    // The report is filled by position: whether there is an address, the header block, the
    // transfer failure, a flag, then the byte count.
    PictureRequestReport report;
    End end;
    bool mayRetry;
    // In the chunked row, 300000 bytes is 292.97 KiB, which is told as 292 KiB, rounded down.
    const char* reason;
  } cases[] = {
      {"a picture", {true, ok, TransferFailure::none, true, 3}, End::ok, false, ""},
      {"no address", {false, "", TransferFailure::none, false, 0}, End::empty, false, "no address"},
      {"a whole empty answer", {true, answer("HTTP/1.1 200 OK", "Content-Length: 0\r\n"), TransferFailure::none,
                                true, 0},
       End::empty, false, "empty answer"},
      {"refused", {true, "", TransferFailure::refused, false, 0}, End::unanswered, true, "no connection (refused)"},
      {"connect time-out", {true, "", TransferFailure::connectTimeout, false, 0}, End::unanswered, true,
       "no connection (time-out after 60 s)"},
      {"TLS", {true, "", TransferFailure::tlsFailed, false, 0}, End::unanswered, true,
       "no connection (TLS failed)"},
      {"nothing came, nothing named", {true, "", TransferFailure::none, false, 0}, End::unanswered, true,
       "no answer"},
      {"nothing came: the header buffer as it was", {true, Text(5000, ' '), TransferFailure::none, false, 0},
       End::unanswered, true, "no answer"},
      {"stalled before the answer", {true, "", TransferFailure::timedOut, false, 0}, End::unanswered, true,
       "time-out after 30 s"},
      // A body that did not end as HTTP says is failed, never empty.
      {"cut short with a length", {true, ok, TransferFailure::cutShort, false, 1}, End::failed, true,
       "body cut short after 1 byte"},
      {"cut short without a length", {true, answer("HTTP/1.1 200 OK", "Transfer-Encoding: chunked\r\n"),
                                      TransferFailure::cutShort, false, 300000},
       End::failed, true, "body cut short after 292 KiB"},
      {"cut short, nothing named", {true, answer("HTTP/1.1 200 OK"), TransferFailure::none, false, 0}, End::failed,
       true, "body cut short after 0 bytes"},
      {"stalled body", {true, ok, TransferFailure::timedOut, false, 2048}, End::failed, true,
       "time-out after 30 s"},
      {"no answer within the whole bound", {true, "", TransferFailure::overTime, false, 0}, End::unanswered, true,
       "no end after 20 min"},
      {"no end of the body within the whole bound", {true, ok, TransferFailure::overTime, false, 2048},
       End::failed, true, "no end after 20 min"},
      {"endless body", {true, answer("HTTP/1.1 200 OK"), TransferFailure::tooLarge, false, 0}, End::failed, false,
       "picture larger than 256 MiB"},
      {"502", {true, answer("HTTP/1.1 502 Bad Gateway"), TransferFailure::none, false, 0}, End::failed, true,
       "502 Bad Gateway"},
      {"404 never", {true, answer("HTTP/1.1 404 Not Found"), TransferFailure::none, false, 0}, End::failed, false,
       "404 Not Found"},
      // A status that cannot be known is no picture, whatever came after it.
      {"a header block without a status line", {true, Text(5000, ' '), TransferFailure::none, true, 10},
       End::failed, false, "no HTTP answer"},
      {"a body without any header", {true, "", TransferFailure::none, true, 10}, End::failed, false,
       "no HTTP answer"},
      {"not HTTP", {true, "", TransferFailure::badResponse, false, 0}, End::failed, false, "no HTTP answer"},
      {"not sent", {true, "", TransferFailure::notSent, false, 0}, End::failed, false, "address not fetchable"},
      {"redirects without end", {true, answer("HTTP/1.1 301 Moved"), TransferFailure::tooManyRedirects, false, 0},
       End::failed, false, "too many redirects"},
  };
  for (const auto& c : cases) {
    // These are the same three checks as for pages; only the judging function and the report type
    // differ.
    const Verdict verdict = judgePicture(c.report);
    EXPECT_EQ(verdict.end, c.end) << c.what;
    EXPECT_EQ(verdict.mayRetry, c.mayRetry) << c.what;
    EXPECT_EQ(failureReason(verdict.facts), c.reason) << c.what;
  }
}

// The whole exchange's bound as a test shortens it is the one named; it is
// never less than the connect and stall time-outs in force together.
TEST(RequestVerdict, TheWholeBoundNamedIsTheOneInForce) {
  // A 9000-byte length with only 100 bytes received, so the body is unfinished when the whole
  // bound runs out.
  const Text ok = answer("HTTP/1.1 200 OK", "Content-Length: 9000\r\n");
  {
    // The connect and stall bounds of 500 ms each add up to exactly the 1000 ms whole bound. So
    // the bound named is 1000 ms, told as 1 s, for a picture and a page alike.
    testing::ScopedTransferLimits limits(
        {.maxConnectTimeoutMs = 500, .maxStallTimeoutMs = 500, .totalTimeoutMs = 1000});
    EXPECT_EQ(failureReason(judgePicture({true, ok, TransferFailure::overTime, false, 100}).facts),
              "no end after 1 s");
    EXPECT_EQ(failureReason(judgePage({kMessage713, ok, TransferFailure::overTime, 100, false}).facts),
              "no end after 1 s");
  }
  {
    // The picture request's 60 s and 30 s shortened to 2 s and 1.5 s.
    testing::ScopedTransferLimits limits(
        {.maxConnectTimeoutMs = 2000, .maxStallTimeoutMs = 1500, .totalTimeoutMs = 1000});
    // Here the shortened connect and stall bounds add up to 3.5 s, more than the 1000 ms whole
    // bound. So the bound named is their sum, told as 4 s, and not the 1 s the whole bound alone
    // would give.
    EXPECT_EQ(failureReason(judgePicture({true, "", TransferFailure::overTime, false, 0}).facts),
              "no end after 4 s");
  }
}

// A write failure names the path, without the "./" in front, and the
// system's own words for why.
TEST(RequestVerdict, AWriteFailureNamesThePathAndTheSystemsReason) {
  // The platform's file error is cleared first, so the errno set on the next line is what the
  // verdict reports; ENOSPC counts as a full disk.
  platform::clearFileError();
  errno = ENOSPC;
  // The reason is read from errno when this call is made, so nothing between the assignment and
  // the call may change errno.
  Verdict verdict = writeFailedVerdict("./data/pic/X/3.jpg");
  EXPECT_EQ(verdict.facts.kind, FailureKind::diskFull);
  // errorText supplies the platform's own text for ENOSPC, so the expectation holds whatever that
  // text is.
  EXPECT_EQ(failureReason(verdict.facts), "cannot write data/pic/X/3.jpg: " + platform::errorText(ENOSPC));
  platform::clearFileError();
  // EACCES is not a full disk and gives cannotWrite.
  errno = EACCES;
  verdict = writeFailedVerdict("./data/no_pic/Y/index.html");
  EXPECT_EQ(verdict.facts.kind, FailureKind::cannotWrite);
  EXPECT_EQ(failureReason(verdict.facts), "cannot write data/no_pic/Y/index.html: " + platform::errorText(EACCES));
  // Both write kinds end failed, with no retry.
  EXPECT_EQ(verdict.end, End::failed);
  EXPECT_FALSE(verdict.mayRetry);
  // Nothing tells why: an input/output error, never no reason.
  platform::clearFileError();
  // This path has no "./" and is kept as given, and the reason falls back to EIO's text.
  EXPECT_EQ(failureReason(writeFailedVerdict("index.html").facts), "cannot write index.html: " + platform::errorText(EIO));
}

// Three unanswered connection failures in a row give a host key up. Any answered note, even a 404
// or a cut body, resets the run and also lifts a give-up. notSent neither counts nor resets, so
// refused, refused, notSent, refused still reaches three.
TEST(HostBook, ThreeConnectionFailuresInARowGiveAHostUp) {
  const struct {
    const char* what;
    std::vector<std::pair<TransferFailure, bool>> notes;  // failure, answered
    bool gaveUp;
  } cases[] = {
      {"none yet", {}, false},
      {"three refusals", {{TransferFailure::refused, false}, {TransferFailure::refused, false},
                          {TransferFailure::refused, false}}, true},
      {"two", {{TransferFailure::refused, false}, {TransferFailure::connectTimeout, false}}, false},
      {"every kind counts", {{TransferFailure::nameNotResolved, false}, {TransferFailure::unreachable, false},
                             {TransferFailure::tlsFailed, false}}, true},
      {"an answer between", {{TransferFailure::refused, false}, {TransferFailure::refused, false},
                             {TransferFailure::none, true}, {TransferFailure::refused, false},
                             {TransferFailure::refused, false}}, false},
      {"a 404 is an answer", {{TransferFailure::refused, false}, {TransferFailure::refused, false},
                              {TransferFailure::none, true}, {TransferFailure::refused, false}}, false},
      {"a cut body means it was reached", {{TransferFailure::refused, false}, {TransferFailure::refused, false},
                                           {TransferFailure::cutShort, true}, {TransferFailure::refused, false}},
       false},
      {"a request not sent changes nothing", {{TransferFailure::refused, false}, {TransferFailure::refused, false},
                                              {TransferFailure::notSent, false}, {TransferFailure::refused, false}},
       true},
      {"an answer after giving up brings it back", {{TransferFailure::refused, false},
                                                    {TransferFailure::refused, false},
                                                    {TransferFailure::refused, false},
                                                    {TransferFailure::none, true}},
       false},
  };
  for (const auto& c : cases) {
    HostBook book;
    // Every row starts from a fresh book and feeds its notes in order under one key.
    for (const auto& [failure, answered] : c.notes) book.note("dead:80", failure, answered);
    EXPECT_EQ(book.gaveUp("dead:80"), c.gaveUp) << c.what;
    // A key that was never noted is never given up, whatever happened to another key.
    EXPECT_FALSE(book.gaveUp("other:80")) << c.what;
  }
}

TEST(HostBook, KeysAreHostAndPort) {
  // hostKeyOf lower-cases the host and always spells out the port, filling in 80 for http and 443
  // for https. So two ports on one address are two different keys.
  EXPECT_EQ(hostKeyOf("http://Example.COM/a.jpg"), "example.com:80");
  EXPECT_EQ(hostKeyOf("https://example.com/a.jpg"), "example.com:443");
  EXPECT_EQ(hostKeyOf("http://127.0.0.1:8080/x"), "127.0.0.1:8080");
  EXPECT_NE(hostKeyOf("http://127.0.0.1:8080/x"), hostKeyOf("http://127.0.0.1:8081/x"));
}

TEST(HostBook, TurnsAreCountedPerHost) {
  // With a limit of 2, running requests are counted per key through Turn objects: each take adds
  // one for its key, and the end of the Turn removes it.
  HostBook book(2);
  {
    HostBook::Turn a = book.take("h:80");
    HostBook::Turn b = book.take("h:80");
    HostBook::Turn c = book.take("other:80");
    // Counts are kept per key, so other:80 sees only its own turn.
    EXPECT_EQ(book.running("h:80"), 2);
    EXPECT_EQ(book.running("other:80"), 1);
  }
  // a, b and c ended with the braces above and each gave its turn back, so h:80 is at 0 again.
  EXPECT_EQ(book.running("h:80"), 0);
  HostBook unlimited;
  // A book built without a limit still hands out turns that can be held like limited ones.
  HostBook::Turn a = unlimited.take("h:80");
  HostBook::Turn b = unlimited.take("h:80");
  HostBook::Turn c = unlimited.take("h:80");
  EXPECT_EQ(unlimited.running("h:80"), 0) << "without a limit nothing is counted";
}

}  // namespace
}  // namespace varnelo
