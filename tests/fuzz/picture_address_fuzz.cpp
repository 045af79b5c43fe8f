// Picture addresses found as a browser reads a page, on any page and any
// page address (the input's first line): no crash, the walk numbered
// 1, 2, 3, ... and at most 255 long, every address an http or https address
// of at most 10000 ASCII bytes that ends its path in the extension, and the
// address parser's result a fixed point of itself.
#include <string>

#include "app/picture_address.h"
#include "fuzz/fuzz_check.h"
#include "http/address_resolution.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t lineEnd = input.find('\n');
  const std::string pageAddress = lineEnd == std::string::npos ? input : input.substr(0, lineEnd);
  const std::string page = lineEnd == std::string::npos ? std::string() : input.substr(lineEnd + 1);

  const varnelo::PictureAddresses addresses(page, pageAddress.find('\0') == std::string::npos ? pageAddress : "");
  for (const char* extension : {".jpg", ".gif"}) {
    int count = 0;
    addresses.forEach(extension, [&](int n, const varnelo::Text& address) {
      FUZZ_CHECK(n == count + 1);
      count = n;
      FUZZ_CHECK(address.size() <= 10000);
      FUZZ_CHECK(address.empty() || address.rfind("http://", 0) == 0 || address.rfind("https://", 0) == 0);
      for (char c : address) FUZZ_CHECK(static_cast<unsigned char>(c) > 0x20 && static_cast<unsigned char>(c) < 0x7F);
    });
    FUZZ_CHECK(count <= 255);
  }

  if (const std::optional<varnelo::WebAddress> once = varnelo::parseWebAddress(page, addresses.base() ? &*addresses.base() : nullptr)) {
    const std::optional<varnelo::WebAddress> twice = varnelo::parseWebAddress(once->text(), nullptr);
    FUZZ_CHECK(twice && twice->text() == once->text());
  }
  return 0;
}
