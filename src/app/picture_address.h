// Picture addresses as a browser reads them in a page (--resolve): the page
// is read as HTML reads it, once, from start to end; an address written in an
// attribute that holds one (src, href, data-src, ...) is taken whole, a
// srcset candidate by candidate, and any other mention (in text, scripts,
// styles, comments, other attributes) from the last white space, quote,
// "<", ">", "(", ")" or "`" before it to the first after it. Each address is
// parsed as a browser parses it (http/address_resolution.h) against the
// page's base address, and it is a picture of an extension when its path
// ends in that extension, in any letter case.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "http/address_resolution.h"
#include "text/types.h"

namespace varnelo {

// The page a job resolves addresses in.
class PictureAddresses {
 public:
  // `characters`: the whole page in UTF-8 (see decodePageCharacters);
  // `pageAddress`: its address after redirects (code page 936); `encodeQuery`:
  // how its queries are written (empty: UTF-8). The page is kept by
  // reference and must outlive the object.
  PictureAddresses(std::string_view characters, const Text& pageAddress, QueryEncoder encodeQuery = {});

  // Walks the page for mentions of `extension` (".jpg"; any letter case), at
  // most 255: `visit(n, address)` is called for the n-th address met that
  // holds a mention, with the address to fetch (ASCII) or empty text when it
  // gives no picture of that extension (another scheme such as javascript:
  // or data:, a path that ends otherwise, an address a browser fails), which
  // leaves a gap in the numbering. Every mention inside one address counts
  // once. Takes time in proportion to the page's size.
  void forEach(const Text& extension, const std::function<void(int n, const Text& address)>& visit) const;

  // The address relative mentions resolve against: the href of the first
  // complete <base> element that has one (also one standing after a
  // picture, as for every mention), else the page's own address; none when
  // neither is an http(s) address.
  const std::optional<WebAddress>& base() const { return base_; }

 private:
  std::string_view page_;
  std::optional<WebAddress> base_;
  QueryEncoder encodeQuery_;
};

}  // namespace varnelo
