// Picture addresses resolved as a browser resolves them, on any page and any
// page address (the input's first line): no crash, every address an http or
// https address of at most 10000 bytes, the walk's count and numbering as
// under the last-"http" rule, and dot segments gone for good.
#include <string>

#include "app/page_worker.h"
#include "app/picture_address.h"
#include "fuzz/fuzz_check.h"
#include "http/address_resolution.h"
#include "text/text_ops.h"

namespace {

bool startsWithHttp(const varnelo::Text& address) {
  const varnelo::Text head = varnelo::textLower(address.substr(0, 8));
  return head.rfind("http://", 0) == 0 || head.rfind("https://", 0) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using varnelo::Text;
  const Text input(reinterpret_cast<const char*>(data), size);
  if (input.find('\0') != Text::npos) return 0;
  const std::size_t lineEnd = input.find('\n');
  const Text pageAddress = lineEnd == Text::npos ? input : input.substr(0, lineEnd);
  const Text page = lineEnd == Text::npos ? Text() : input.substr(lineEnd + 1);

  const Text base = varnelo::pageBaseAddress(page, pageAddress);
  for (const char* extension : {".jpg", ".gif"}) {
    int resolvedCount = 0;
    varnelo::forEachPictureMention(
        page, extension, [&base](const Text& prefix) { return varnelo::resolvedPictureAddress(prefix, base); },
        [&](int n, const Text& address) {
          FUZZ_CHECK(n == resolvedCount + 1);
          resolvedCount = n;
          FUZZ_CHECK(address.size() <= 10000);
          FUZZ_CHECK(address.empty() || startsWithHttp(address));
        });
    int plainCount = 0;
    varnelo::forEachPictureMention(page, extension, [&](int n, const Text&) { plainCount = n; });
    FUZZ_CHECK(resolvedCount == plainCount);
  }

  const Text path = varnelo::splitAddress(page).path;
  if (!path.empty() && path[0] == '/') {
    const Text once = varnelo::removeDotSegments(path);
    FUZZ_CHECK(varnelo::removeDotSegments(once) == once);
  }
  FUZZ_CHECK(varnelo::joinAddress(varnelo::splitAddress(page)) == page);
  return 0;
}
