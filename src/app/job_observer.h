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

  // savedWith/WithoutPictures: index.html written below ./data/pic or
  // ./data/no_pic; skipped: its folder exists and the check box is checked;
  // failed: the page came back empty, was answered with a status outside
  // 200-299 or broke off before its end (nothing is saved then), or its
  // index.html could not be written. Reported once per page, after its
  // pictures.
  enum class PageOutcome { savedWithPictures, savedWithoutPictures, skipped, failed };
  // saved: the body is on disk; empty: there was no address, or the answer
  // was empty, so no file is left; unanswered: no answer came (no
  // connection, a time-out) or its body broke off, also after any retries,
  // so no file is left; failed: the answer's status was outside 200-299 (no
  // file is left, the number stays free), or the body could not be written.
  enum class PictureOutcome { saved, empty, unanswered, failed };

  // `reason`: for a page or picture that did not end well, why, in a few
  // ASCII words ("404 Not Found", "no connection (refused)"); empty else.
  virtual void pageDone(int /*slot*/, const Text& /*address*/, PageOutcome /*outcome*/,
                        const Text& /*reason*/) {}
  virtual void pictureDone(int /*slot*/, const Text& /*address*/, PictureOutcome /*outcome*/,
                           std::uint64_t /*bytes*/, const Text& /*reason*/) {}
};

}  // namespace varnelo
