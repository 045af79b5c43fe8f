// The address box rules (gui/box_text.h) for a Qt box, whose line breaks
// are "\n".
#pragma once

#include <QString>

#include "text/types.h"

namespace varnelo::gui {

// `text` as the box shows it: code page 936 decoded, and every CR LF, bare CR
// and bare LF a line break of the box. Empty text gives an empty string.
QString boxTextFromText(const Text& text);

// The box content `shown` as code page 936 text with every line break (CR LF,
// bare CR or bare LF) written as CR LF; each character 936 cannot hold
// becomes the %XX escapes of its UTF-8 bytes (as a browser sends it in an
// address), and the text ends at a NUL character. Empty gives empty.
Text textFromBoxText(const QString& shown);

}  // namespace varnelo::gui
