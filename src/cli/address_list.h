// The address list as varnelo-cli takes it in: read from a file or standard
// input as UTF-8, and turned into what the address box would hold after
// pasting it (code page 936, CR LF line breaks).
#pragma once

#include <string>

#include "text/types.h"

namespace varnelo::cli {

// Reads all of `path` ("-": standard input) into `*content`. Returns false and
// sets `*error` to a one-line reason naming the source when it cannot be read;
// a `lookedAt` that is not empty (the full path, when a relative FILE was
// taken relative to a -C directory) is named there too.
bool readListSource(const std::string& path, std::string* content, std::string* error,
                    const std::string& lookedAt = std::string());

// 0 when `bytes` is valid UTF-8 (ASCII included), else the 1-based line on
// which the first invalid sequence starts.
int firstInvalidUtf8Line(const std::string& bytes);

// How a list file was written, as listAsUtf8 found it.
enum class ListEncoding {
  utf8,      // UTF-8 or ASCII, with or without a byte order mark
  utf16,     // UTF-16 with a byte order mark, little- or big-endian (Notepad's "Unicode")
  chinese,   // not valid UTF-8: the system's code page 936 (GB18030 where 936 has no character)
};

// The list `content` as UTF-8, whichever of the encodings above it is in;
// `*encoding` (may be null) tells which. A byte that no encoding gives a
// character becomes U+FFFD.
std::string listAsUtf8(std::string content, ListEncoding* encoding = nullptr);

// `text` with every LF, CR LF and lone CR turned into CR LF, a leading UTF-8
// byte-order mark and any NUL byte dropped (a text box holds neither).
std::string withCrLfBreaks(const std::string& text);

// The valid UTF-8 `list` as code page 936 text with CR LF line breaks;
// each character that 936 cannot hold becomes the %XX escapes of its UTF-8
// bytes, as a browser sends it. Empty for an empty list.
Text addressBoxText(const std::string& list);

}  // namespace varnelo::cli
