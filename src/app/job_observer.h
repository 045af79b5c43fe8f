// Optional report of what each page worker did, for front ends that count.
// Called from worker threads; implementations must be thread-safe. The
// default implementations do nothing.
#pragma once

#include <cstdint>

#include "text/types.h"

namespace varnelo {

class JobObserver {
 public:
  virtual ~JobObserver() = default;

  // savedWithPictures / savedWithoutPictures: index.html written below
  // ./data/pic or ./data/no_pic (its pictures report their own outcomes);
  // skipped: its folder exists and the check box is checked, or an earlier
  // run saved it and the job skips such pages; failed: no page came (no
  // connection, its host given up, no answer, a time-out), the answer was
  // not the page (a status outside 200-299, no readable status line, an
  // empty body, a body cut short or over the page bound, too many
  // redirects), the address cannot be fetched, or index.html could not be
  // written. Nothing of a failed page is saved, except when only its
  // index.html could not be written. Reported once per page, after its
  // pictures.
  enum class PageOutcome { savedWithPictures, savedWithoutPictures, skipped, failed };
  // saved: the whole body of a 2xx answer is on disk.
  // empty: the answer was a whole 2xx answer with an empty body: there was
  //   nothing to have. No file is left.
  // notFetchable: the mention gave no address to ask for (a relative
  //   address while the job does not resolve them, or one that does not
  //   resolve). Nothing was asked for and no file is left.
  // unanswered: no answer came: no connection (refused, no such name,
  //   unreachable, a connect time-out, TLS), its host given up earlier in
  //   the job after failing to connect three times in a row, the
  //   connection closed or stalled before an answer; also after any
  //   retries. No file is left.
  // failed: an answer that is not the picture (a status outside 200-299,
  //   no readable status line, a body cut short, stalled or over the
  //   bound, too many redirects), an address that cannot be fetched, or a
  //   picture that could not be written. No file is left (a failed write
  //   leaves what was there before); the number stays free.
  enum class PictureOutcome { saved, empty, unanswered, failed, notFetchable };

  // `reason`: for a failed page and an empty, unanswered or failed picture,
  // why, in a few ASCII words ("404 Not Found", "no connection (refused)", "body cut
  // short after 120 KiB", "empty answer"; see failureReason in
  // app/request_verdict.h); empty for those that ended well.
  virtual void pageDone(int /*slot*/, const Text& /*address*/, PageOutcome /*outcome*/,
                        const Text& /*reason*/) {}
  virtual void pictureDone(int /*slot*/, const Text& /*address*/, PictureOutcome /*outcome*/,
                           std::uint64_t /*bytes*/, const Text& /*reason*/) {}
  // The folder of the page at `address` ("./data/pic/NAME" or
  // "./data/no_pic/NAME"): the one it is saved in, or for a page skipped as
  // saved before, the one found. Comes before the page's other reports;
  // not for a page that failed before it had a name.
  virtual void pageFolder(int /*slot*/, const Text& /*address*/, const Text& /*folder*/) {}
  // The page's index.html is written: the page counts as saved from now on,
  // while its pictures are still to come. Its pageDone follows.
  virtual void pageSaved(int /*slot*/, const Text& /*address*/, bool /*withPictures*/) {}
};

}  // namespace varnelo
