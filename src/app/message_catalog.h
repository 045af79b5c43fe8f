// The compiled-in message catalogs: po/*.po turned into sorted tables by
// scripts/po_to_cpp.py at build time (the Windows build has no gettext to
// read them at run time).
#pragma once

#include <cstddef>
#include <string_view>

namespace varnelo {

struct CatalogEntry {
  std::string_view english;     // the key: the message as the code writes it
  std::string_view translated;  // UTF-8
};

// Simplified Chinese (po/zh_CN.po), sorted by `english` byte for byte.
extern const CatalogEntry kCatalogZhCn[];
extern const std::size_t kCatalogZhCn_size;

}  // namespace varnelo
