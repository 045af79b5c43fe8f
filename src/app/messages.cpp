/*
 * Picks the language of user-facing messages once, from the user's locale unless
 * setMessageLanguage chose one, and maps English keys to their Simplified Chinese text by binary
 * search of the compiled-in catalog. formatMessage translates its pattern first and then fills
 * numbered placeholders. messageAsText turns UTF-8 message text into the GBK code page when it
 * holds non-ASCII bytes.
 */
#include "app/messages.h"

#include <algorithm>
#include <atomic>
#include <cstddef>

#include "app/message_catalog.h"
#include "platform/user_language.h"
#include "text/code_page.h"

namespace varnelo {

namespace {

constexpr int kNotChosen = -1;
// Holds a MessageLanguage as an int; kNotChosen makes the first messageLanguage call consult the
// locale.
std::atomic<int> chosenLanguage{kNotChosen};

// The translation of `english` in the sorted `catalog`, or nothing.
const CatalogEntry* findEntry(const CatalogEntry* catalog, std::size_t size, std::string_view english) {
  const CatalogEntry* end = catalog + size;
  // lower_bound needs the catalog sorted byte for byte, which is how string_view's operator<
  // compares the keys.
  const CatalogEntry* found = std::lower_bound(
      catalog, end, english, [](const CatalogEntry& entry, std::string_view key) { return entry.english < key; });
  return found != end && found->english == english ? found : nullptr;
}

}  // namespace

MessageLanguage languageOfLocaleName(std::string_view name) {
  // "zh" in any letter case, alone or followed by _, -, . or @: "zh_CN.UTF-8" and "ZH-TW" give
  // Chinese, "zhx" does not.
  const bool zh = name.size() >= 2 && (name[0] == 'z' || name[0] == 'Z') && (name[1] == 'h' || name[1] == 'H') &&
                  (name.size() == 2 || name[2] == '_' || name[2] == '-' || name[2] == '.' || name[2] == '@');
  return zh ? MessageLanguage::chineseSimplified : MessageLanguage::english;
}

MessageLanguage messageLanguage() {
  int language = chosenLanguage.load();
  if (language == kNotChosen) {
    language = static_cast<int>(languageOfLocaleName(platform::userLanguageName()));
    int expected = kNotChosen;
    // If another thread or setMessageLanguage stored a language first, that value wins, so every
    // caller sees one language.
    if (!chosenLanguage.compare_exchange_strong(expected, language)) language = expected;
  }
  return static_cast<MessageLanguage>(language);
}

void setMessageLanguage(MessageLanguage language) { chosenLanguage.store(static_cast<int>(language)); }

std::string message(std::string_view english) {
  if (messageLanguage() == MessageLanguage::chineseSimplified) {
    if (const CatalogEntry* entry = findEntry(kCatalogZhCn, kCatalogZhCn_size, english)) {
      return std::string(entry->translated);
    }
  }
  return std::string(english);
}

std::string formatMessage(std::string_view pattern, std::initializer_list<std::string_view> args) {
  const std::string text = message(pattern);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '{') {
      std::size_t end = i + 1;
      std::size_t number = 0;
      // At most three digits are read, so "{1234}" stays literal.
      while (end < text.size() && text[end] >= '0' && text[end] <= '9' && end - i < 4) {
        number = number * 10 + static_cast<std::size_t>(text[end] - '0');
        ++end;
      }
      // With args {"a","b"}, "{2} of {1}" gives "b of a"; "{0}", "{3}" and "{x}" are copied as
      // they stand.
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

Text messageAsText(std::string_view utf8) {
  const bool ascii = std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  // ASCII bytes are the same in both encodings, so the text needs no conversion.
  if (ascii || utf8.empty()) return Text(utf8);
  return encodeFromUtf16(decodeToUtf16(Text(utf8), kCodePageUtf8), kCodePageGbk);
}

}  // namespace varnelo
