#include "cli/address_list.h"

#include <string.h>

#include <cstdint>
#include <utility>

#include "app/messages.h"
#include "platform/files.h"
#include "text/code_page.h"

namespace varnelo::cli {

bool readListSource(const std::string& path, std::string* content, std::string* error,
                    const std::string& lookedAt) {
  if (path == "-") {
    const int failure = platform::readStandardInput(*content);
    if (failure != 0) *error = formatMessage("cannot read standard input: {1}", {strerror(failure)});
    return failure == 0;
  }
  const int failure = platform::readWholeFile(path, *content);
  if (failure != 0) {
    *error = lookedAt.empty()
                 ? formatMessage("cannot read list file '{1}': {2}", {path, strerror(failure)})
                 : formatMessage("cannot read list file '{1}' (looked for it at '{2}'): {3}",
                                 {path, lookedAt, strerror(failure)});
    return false;
  }
  return true;
}

int firstInvalidUtf8Line(const std::string& bytes) {
  int line = 1;
  const size_t size = bytes.size();
  for (size_t i = 0; i < size;) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead == '\n') ++line;
    if (lead < 0x80) {
      ++i;
      continue;
    }
    size_t length;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;   // no overlong forms
      if (lead == 0xED) high = 0x9F;  // no UTF-16 surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
      return line;
    }
    if (i + length > size) return line;
    for (size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + k]);
      const unsigned char min = (k == 1) ? low : 0x80;
      const unsigned char max = (k == 1) ? high : 0xBF;
      if (next < min || next > max) return line;
    }
    i += length;
  }
  return 0;
}

namespace {

// The UTF-16 `units` (little-endian bytes) as UTF-8, up to the first NUL.
std::string utf8OfUtf16(Bytes units) {
  if (units.empty()) return std::string();
  units.push_back(0);
  units.push_back(0);
  return encodeFromUtf16(units, kCodePageUtf8);
}

}  // namespace

std::string listAsUtf8(std::string content, ListEncoding* encoding) {
  ListEncoding scratch;
  if (encoding == nullptr) encoding = &scratch;
  const auto byteAt = [&](std::size_t i) { return static_cast<unsigned char>(content[i]); };
  if (content.size() >= 2 && ((byteAt(0) == 0xFF && byteAt(1) == 0xFE) || (byteAt(0) == 0xFE && byteAt(1) == 0xFF))) {
    *encoding = ListEncoding::utf16;
    const bool bigEndian = byteAt(0) == 0xFE;
    Bytes units;
    units.reserve(content.size());
    for (std::size_t i = 2; i + 1 < content.size(); i += 2) {
      units.push_back(static_cast<std::uint8_t>(content[bigEndian ? i + 1 : i]));
      units.push_back(static_cast<std::uint8_t>(content[bigEndian ? i : i + 1]));
    }
    return utf8OfUtf16(std::move(units));
  }
  if (firstInvalidUtf8Line(content) == 0) {
    *encoding = ListEncoding::utf8;
    return content;
  }
  // GB18030 gives every byte sequence of code page 936 the same character
  // and has one for those 936 lacks. A line break is never part of a
  // character in either, so the list converts a run of lines at a time.
  *encoding = ListEncoding::chinese;
  constexpr std::size_t kPiece = std::size_t{1} << 20;
  constexpr int kCodePageGb18030 = 54936;
  std::string utf8;
  utf8.reserve(content.size() + content.size() / 2);
  for (std::size_t start = 0; start < content.size();) {
    std::size_t end = content.size();
    if (end - start > kPiece) {
      const std::size_t lineEnd = content.find('\n', start + kPiece);
      end = lineEnd == std::string::npos ? content.size() : lineEnd + 1;
    }
    // A NUL ends a conversion; the box holds none, so it is dropped here.
    std::string piece = content.substr(start, end - start);
    std::erase(piece, '\0');
    Bytes units = decodeToUtf16(piece, kCodePageGb18030);
    // A system without GB18030 (Wine 8) reads it as code page 936 alone.
    if (units.size() <= 2 && !piece.empty()) units = decodeToUtf16(piece, kCodePageGbk);
    if (units.size() >= 2) units.resize(units.size() - 2);  // the closing zero unit
    utf8 += utf8OfUtf16(std::move(units));
    start = end;
  }
  return utf8;
}

std::string withCrLfBreaks(const std::string& text) {
  std::string result;
  result.reserve(text.size() + text.size() / 16);
  size_t i = 0;
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) i = 3;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r') {
      result += "\r\n";
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      result += "\r\n";
    } else if (c != '\0') {
      result += c;
    }
  }
  return result;
}

namespace {

constexpr std::size_t kConversionPiece = std::size_t{1} << 20;

bool isContinuationByte(unsigned char byte) { return byte >= 0x80 && byte <= 0xBF; }

// `piece` of valid UTF-8, starting and ending on whole characters, in code
// page 936 (a character it cannot hold as the %XX escapes of its UTF-8
// bytes); ASCII stays as it is.
Text pieceInCodePage936(const std::string& piece) {
  for (const char c : piece) {
    if (static_cast<unsigned char>(c) >= 0x80) return addressFromUtf16Bytes(decodeToUtf16(piece, kCodePageUtf8));
  }
  return piece;
}

// An upper bound of the box text's size for `text` from `start`: a break
// gives two bytes, an ASCII byte one, a byte of a longer character at most
// three (its escape; a character of code page 936 takes two bytes in all).
std::size_t boxTextBound(const std::string& text, std::size_t start) {
  std::size_t bound = 0;
  for (std::size_t i = start; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    bound += byte == '\n' || byte == '\r' ? 2 : byte < 0x80 ? 1 : 3;
  }
  return bound;
}

}  // namespace

Text addressBoxText(const std::string& list) {
  // What withCrLfBreaks gives, converted a piece at a time: the list is
  // held once more as the box text, never as a whole in UTF-16. Pieces
  // end before a byte that starts a character, so each converts as it
  // would within the whole.
  std::size_t i = list.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  Text box;
  box.reserve(boxTextBound(list, i));
  std::string piece;
  const auto flush = [&] {
    box += pieceInCodePage936(piece);
    piece.clear();
  };
  for (; i < list.size(); ++i) {
    if (piece.size() >= kConversionPiece && !isContinuationByte(static_cast<unsigned char>(list[i]))) flush();
    const char c = list[i];
    if (c == '\r') {
      piece += "\r\n";
      if (i + 1 < list.size() && list[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      piece += "\r\n";
    } else if (c != '\0') {
      piece += c;
    }
  }
  flush();
  return box;
}

}  // namespace varnelo::cli
