/*
 * Applies the address box rules to a Qt box, which uses "\n" line breaks and UTF-16 units.
 */
#include "gui/qt/box_text_qt.h"

#include "gui/box_text.h"

namespace varnelo::gui {

QString boxTextFromText(const Text& text) {
  return QString::fromStdU16String(boxUnitsFromText(text, u"\n"));
}

Text textFromBoxText(const QString& shown) { return textFromBoxUnits(shown.toStdU16String()); }

}  // namespace varnelo::gui
