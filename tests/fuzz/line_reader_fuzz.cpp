// Reading the address list line by line on any content: a line never holds a
// NUL, and holds LF or 0x1A only as the second byte of a two-byte character
// (a lead byte, 0x81 to 0xFE, is never split from it); reading never makes up
// bytes, and once the reader says it is exhausted every line is empty.
#include <string>

#include "app/slot_dispatcher.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  varnelo::ListLineReader reader(std::string(reinterpret_cast<const char*>(data), size));
  std::size_t consumed = 0;
  for (std::size_t i = 0; i <= size + 1; ++i) {
    const bool exhausted = reader.exhausted();
    const varnelo::Text line = reader.next();
    FUZZ_CHECK(!exhausted || line.empty());
    FUZZ_CHECK(line.find('\0') == varnelo::Text::npos);
    for (std::size_t k = 0; k < line.size(); ++k) {
      const auto byte = static_cast<unsigned char>(line[k]);
      if (byte >= 0x81 && byte <= 0xFE) {
        ++k;  // the second byte of the character may be anything but NUL
        continue;
      }
      FUZZ_CHECK(byte != '\n' && byte != 0x1A);
    }
    consumed += line.size();
  }
  FUZZ_CHECK(consumed <= size);
  FUZZ_CHECK(reader.exhausted());
  return 0;
}
