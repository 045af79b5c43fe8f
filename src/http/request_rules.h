// What both requests refuse to send, and what they cut off an address
// before it goes on the wire, whichever platform carries them.
#pragma once

#include "text/types.h"

namespace varnelo {

// True when `text` holds a control byte (below 0x20, or 0x7F).
bool holdsControlByte(const Text& text);

// True when some line of `block`, cut at CR LF, holds a control byte: a
// lone CR or LF would start a header line of its own, and any other such
// byte is read differently by different servers.
bool headerLineHoldsControlByte(const Text& block);

// `target` without its fragment: the bytes from the first "#" on name a
// place inside the resource, which a browser never asks the server for.
Text withoutFragment(const Text& target);

}  // namespace varnelo
