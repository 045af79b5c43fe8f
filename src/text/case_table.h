// Simple lower and upper case of the Basic Multilingual Plane, our own table
// (Unicode's simple case mappings as the GNU C library's C.UTF-8 locale has
// them), so that case-insensitive matching is the same on every platform
// whatever the system's own tables say.
#pragma once

#include <vector>

namespace varnelo {

// Fills `lower` and `upper` with 0x10000 entries each: the simple lower and
// upper case of every UTF-16 unit, the unit itself where it has none (every
// surrogate among them). Mappings that leave the plane are left out.
void caseMappingsOfBmp(std::vector<char16_t>& lower, std::vector<char16_t>& upper);

}  // namespace varnelo
