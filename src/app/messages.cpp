#include "app/messages.h"

#include <cstddef>

namespace varnelo {

std::string message(std::string_view english) { return std::string(english); }

std::string formatMessage(std::string_view pattern, std::initializer_list<std::string_view> args) {
  const std::string text = message(pattern);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '{') {
      std::size_t end = i + 1;
      std::size_t number = 0;
      while (end < text.size() && text[end] >= '0' && text[end] <= '9' && end - i < 4) {
        number = number * 10 + static_cast<std::size_t>(text[end] - '0');
        ++end;
      }
      if (end > i + 1 && end < text.size() && text[end] == '}' && number >= 1 && number <= args.size()) {
        out.append(*(args.begin() + (number - 1)));
        i = end;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace varnelo
