// The dispatcher: hands the lines of the list pressed with to the
// lowest-numbered free worker slot, one worker thread per address.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "app/engine_context.h"
#include "app/slot_tables.h"
#include "text/types.h"

namespace varnelo {

// The status line while an address is handed out: "当前：" and the address.
inline constexpr const char* kCurrentCaption = "\xb5\xb1\xc7\xb0\xa3\xba";
// The status line once every address has been handed out: "就绪".
inline constexpr const char* kReadyCaption = "\xbe\xcd\xd0\xf7";

// The most bytes of an address the status line shows: a longer one shows
// its start (never half a character) and "...".
inline constexpr std::size_t kCaptionAddressBytes = 2048;

// The status line while `address` is handed out.
Text currentCaption(const Text& address);

// One press's cleaned address list as it stood at the press, and its line
// count (the low 32 bits of lineCount then), so that a later press cannot
// change what an earlier dispatcher hands out.
struct PressedList {
  Text text;
  std::int32_t lineCount = 0;
};

// Reads a list held in memory line by line, by the rules of the list file.
class ListLineReader {
 public:
  explicit ListLineReader(Text list) : list_(std::move(list)) {}

  // The next line: the bytes up to the next LF, which is consumed and
  // dropped, with one final CR dropped. A NUL or 0x1A ends the line without
  // being consumed, so every later line is empty; a lead byte (0x81 to 0xFE)
  // keeps the byte after it (a NUL excepted). Empty at the end.
  Text next();
  // True when no later line can be anything but empty.
  bool exhausted() const;

 private:
  Text list_;
  std::size_t position_ = 0;
};

// Hands out `list.lineCount` lines of `list.text`: shows each non-empty one
// in the status line and starts the context's worker for it in the
// lowest-numbered free slot, waiting without CPU use while all twenty are
// busy; then shows "就绪".
void slotDispatcher(EngineContext& context, PressedList list);

// Stores `address` in the lowest-numbered free slot and starts the context's
// worker there; waits while every slot is busy. Returns the slot (1 to 20).
int handOutAddress(EngineContext& context, Text address);

}  // namespace varnelo
