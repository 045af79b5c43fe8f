// The rules of the address box, whatever toolkit draws it: the box holds
// UTF-16 with one kind of line break of its own, the engine reads and writes
// code page 936 text with CR LF breaks, and what the engine last put into the
// box reads back byte for byte until the user edits it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "text/types.h"

namespace varnelo::gui {

// `text` as the box shows it: code page 936 decoded to UTF-16, and every
// CR LF, bare CR and bare LF written as `lineBreak` (u"\n" for Qt, u"\r\n"
// for a Win32 edit control). Empty text gives an empty string.
std::u16string boxUnitsFromText(const Text& text, std::u16string_view lineBreak);

// The box content `shown` as code page 936 text with every line break (CR LF,
// bare CR or bare LF) written as CR LF; each character 936 cannot hold
// becomes the %XX escapes of its UTF-8 bytes (as a browser sends it in an
// address), and the text ends at a NUL character. Empty gives empty.
Text textFromBoxUnits(std::u16string_view shown);

// The box cannot hold a bare CR or LF apart from a CR LF pair, so the text
// last put into it is kept while the box still shows it unedited.
class ReplacedBoxText {
 public:
  // `text` has just been put into the box, which now counts as unedited.
  void replaced(const Text& text);
  // The box belongs to no window any more, or was emptied by other means.
  void forget();
  // What reading the box gives: the remembered text while the box is
  // unedited, else nothing (then the box is read as shown).
  std::optional<Text> readBack(bool boxEdited) const;

 private:
  std::optional<Text> text_;
};

}  // namespace varnelo::gui
