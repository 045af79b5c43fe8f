// Runs the regular-expression engine on cases read from standard input, one
// per line, and prints one result line per case, so that a script can hold
// the engine against another implementation (tests/text/regex_oracle.js).
//   in:  FLAGS TAB PATTERN TAB SUBJECT, FLAGS a subset of "im" (or "-"),
//        pattern and subject as UTF-16 units of four hex digits each
//   out: the matches of a global search as "start-end" per match, each
//        followed by " start-end" or " -" per group, matches separated by
//        "|"; or "malformed", "gave up", "too long", "no memory"
#include <cstdint>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "text/regex_engine.h"

namespace {

std::u16string unitsFromHex(const std::string& hex) {
  std::u16string units;
  for (std::size_t at = 0; at + 4 <= hex.size(); at += 4) {
    units.push_back(static_cast<char16_t>(std::stoul(hex.substr(at, 4), nullptr, 16)));
  }
  return units;
}

std::string describe(const std::u16string& pattern, const std::u16string& subject, varnelo::RegexFlags flags) {
  const std::optional<varnelo::Regex> regex = varnelo::Regex::compile(pattern, flags);
  if (!regex) return "malformed";
  std::vector<std::int32_t> offsets;
  switch (regex->findMatches(subject, true, offsets)) {
    case varnelo::RegexResult::kDone:
      break;
    case varnelo::RegexResult::kGaveUp:
      return "gave up";
    case varnelo::RegexResult::kTooLong:
      return "too long";
    case varnelo::RegexResult::kNoMemory:
      return "no memory";
  }
  const std::size_t perMatch = 2 * (regex->groupCount() + 1);
  std::string out;
  for (std::size_t m = 0; m < offsets.size(); m += perMatch) {
    if (m > 0) out += "|";
    for (std::size_t g = 0; g < perMatch; g += 2) {
      if (g > 0) out += " ";
      out += offsets[m + g] < 0 ? "-" : std::to_string(offsets[m + g]) + "-" + std::to_string(offsets[m + g + 1]);
    }
  }
  return out;
}

}  // namespace

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    const std::size_t tab1 = line.find('\t');
    const std::size_t tab2 = tab1 == std::string::npos ? tab1 : line.find('\t', tab1 + 1);
    if (tab2 == std::string::npos) {
      std::cout << "bad input\n";
      continue;
    }
    const std::string flags = line.substr(0, tab1);
    const varnelo::RegexFlags options{.ignoreCase = flags.find('i') != std::string::npos,
                                      .multiline = flags.find('m') != std::string::npos};
    std::cout << describe(unitsFromHex(line.substr(tab1 + 1, tab2 - tab1 - 1)), unitsFromHex(line.substr(tab2 + 1)),
                          options)
              << '\n';
  }
  return 0;
}
