#include "gui/box_text.h"

#include "text/code_page.h"

namespace varnelo::gui {

namespace {

// `units` as UTF-16LE bytes, without a terminating zero unit.
Bytes utf16LeBytesOf(std::u16string_view units) {
  Bytes bytes;
  bytes.reserve(units.size() * 2);
  for (char16_t unit : units) {
    bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  return bytes;
}

// UTF-16LE `bytes` up to the first zero unit (an odd last byte ignored).
std::u16string unitsOfUtf16LeBytes(const Bytes& bytes) {
  std::u16string units;
  units.reserve(bytes.size() / 2);
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto unit = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
    if (unit == 0) break;
    units.push_back(unit);
  }
  return units;
}

// `units` with every CR LF, bare CR and bare LF written as `lineBreak`.
std::u16string withBreaks(std::u16string_view units, std::u16string_view lineBreak) {
  std::u16string out;
  out.reserve(units.size() + units.size() / 8);
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t unit = units[i];
    if (unit == u'\r' || unit == u'\n') {
      if (unit == u'\r' && i + 1 < units.size() && units[i + 1] == u'\n') ++i;
      out.append(lineBreak);
    } else {
      out.push_back(unit);
    }
  }
  return out;
}

}  // namespace

std::u16string boxUnitsFromText(const Text& text, std::u16string_view lineBreak) {
  if (text.empty()) return {};
  return withBreaks(unitsOfUtf16LeBytes(toUtf16Bytes(text)), lineBreak);
}

Text textFromBoxUnits(std::u16string_view shown) {
  if (shown.empty()) return {};
  return addressFromUtf16Bytes(utf16LeBytesOf(withBreaks(shown, u"\r\n")));
}

void ReplacedBoxText::replaced(const Text& text) { text_ = text; }

void ReplacedBoxText::forget() { text_.reset(); }

std::optional<Text> ReplacedBoxText::readBack(bool boxEdited) const {
  if (boxEdited) return std::nullopt;
  return text_;
}

}  // namespace varnelo::gui
