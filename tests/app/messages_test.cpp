// The message catalog: the language chosen from the user's, the compiled-in
// table, and the engine's reasons in both languages.
#include "app/messages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "app/message_catalog.h"
#include "app/request_verdict.h"
#include "text/code_page.h"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace varnelo {
namespace {

// Each test runs in a language it names; the others expect English.
class InLanguage {
 public:
  // Setting the language in the constructor and restoring English in the destructor keeps later
  // tests in English even when an ASSERT returns early from a test body.
  explicit InLanguage(MessageLanguage language) { setMessageLanguage(language); }
  ~InLanguage() { setMessageLanguage(MessageLanguage::english); }
};

// The cases fix the rule: "zh" in any letter case, alone or followed by "_", "-" or "@", gives
// Chinese, zh_TW included, while a third letter, as in "zha_CN", does not.
TEST(MessageLanguage, ChineseForEveryZhLocaleOnly) {
  const struct {
    const char* name;
    MessageLanguage language;
  } cases[] = {
      {"zh_CN.UTF-8", MessageLanguage::chineseSimplified}, {"zh_CN.GB18030", MessageLanguage::chineseSimplified},
      {"zh-CN", MessageLanguage::chineseSimplified},       {"zh_TW.UTF-8", MessageLanguage::chineseSimplified},
      {"zh", MessageLanguage::chineseSimplified},          {"ZH_cn", MessageLanguage::chineseSimplified},
      {"zh_SG@latin", MessageLanguage::chineseSimplified}, {"en_US.UTF-8", MessageLanguage::english},
      {"C", MessageLanguage::english},                     {"C.UTF-8", MessageLanguage::english},
      {"POSIX", MessageLanguage::english},                 {"", MessageLanguage::english},
      {"zha_CN", MessageLanguage::english},                {"de-DE", MessageLanguage::english},
  };
  for (const auto& c : cases) EXPECT_EQ(languageOfLocaleName(c.name), c.language) << c.name;
}

TEST(Message, SameKeyGivesEachLanguagesText) {
  {
    InLanguage chinese(MessageLanguage::chineseSimplified);
    EXPECT_EQ(message("too many redirects"),
              "\xE9\x87\x8D\xE5\xAE\x9A\xE5\x90\x91\xE6\xAC\xA1\xE6\x95\xB0\xE8\xBF\x87\xE5\xA4\x9A");  // 重定向次数过多
    // The template is translated first and then {1} is filled, so the argument must already be
    // translated by its own message call.
    EXPECT_EQ(formatMessage("no connection ({1})", {message("refused")}),
              "\xE6\x97\xA0\xE6\xB3\x95\xE8\xBF\x9E\xE6\x8E\xA5\xEF\xBC\x88"     // 无法连接（
              "\xE8\xA2\xAB\xE6\x8B\x92\xE7\xBB\x9D\xEF\xBC\x89");               // 被拒绝）
    // A key the catalog lacks comes back unchanged, even in Chinese.
    EXPECT_EQ(message("a message no catalog has"), "a message no catalog has");
  }
  EXPECT_EQ(message("disk full"), "disk full");
  EXPECT_EQ(formatMessage("no connection ({1})", {"refused"}), "no connection (refused)");
}

TEST(Message, PlaceholdersTakeArgumentsInTheTranslationsOrder) {
  // Traced: {2} takes "b" and each {1} takes "a"; {3} has no argument with only two given, {x} is
  // not a number, and the lone "{" closes nothing, so all three stay as written.
  EXPECT_EQ(formatMessage("{2} before {1}, {1} again, {3} has none, {x} {", {"a", "b"}),
            "b before a, a again, {3} has none, {x} {");
  InLanguage chinese(MessageLanguage::chineseSimplified);
  // 图片失败 P（网页 Q）：R
  EXPECT_EQ(formatMessage("failed picture {1} (page {2}): {3}", {"P", "Q", "R"}),
            "\xE5\x9B\xBE\xE7\x89\x87\xE5\xA4\xB1\xE8\xB4\xA5 P\xEF\xBC\x88\xE7\xBD\x91\xE9\xA1\xB5 "
            "Q\xEF\xBC\x89\xEF\xBC\x9AR");
}

// What the generator made of po/zh_CN.po: a table the lookup can search,
// and translations that keep what the code fills in and how it lays out.
TEST(MessageCatalog, SortedUniqueAndTranslationsKeepPlaceholdersAndLineBreaks) {
  // A lower bound, so that an empty or cut-off generated table fails here.
  ASSERT_GT(kCatalogZhCn_size, 50u);
  // Collects each brace run whose "}" lies at most four characters after its "{", such as "{1}" or
  // "{12}"; a multiset, so a placeholder used twice must appear twice in both texts.
  const auto placeholders = [](std::string_view text) {
    std::multiset<std::string> found;
    for (std::size_t at = text.find('{'); at != std::string_view::npos; at = text.find('{', at + 1)) {
      const std::size_t end = text.find('}', at);
      if (end != std::string_view::npos && end - at <= 4) found.insert(std::string(text.substr(at, end - at + 1)));
    }
    return found;
  };
  for (std::size_t i = 0; i < kCatalogZhCn_size; ++i) {
    const CatalogEntry& entry = kCatalogZhCn[i];
    if (i > 0) {
      // Strict less-than checks both the order and that no English key repeats.
      EXPECT_LT(kCatalogZhCn[i - 1].english, entry.english);
    }
    EXPECT_FALSE(entry.translated.empty()) << entry.english;
    EXPECT_EQ(placeholders(entry.translated), placeholders(entry.english)) << entry.english;
    // A translation ends with a line break exactly when its English does, so the layout does not
    // change with the language.
    EXPECT_EQ(entry.translated.ends_with('\n'), entry.english.ends_with('\n')) << entry.english;
    // Every translation is valid UTF-8 that code page 936 holds whole: the
    // engine keeps reasons in 936.
    const Text inCodePage936 = messageAsText(entry.translated);
    // Each '?' added by the conversion marks a character code page 936 could not hold.
    EXPECT_EQ(std::count(inCodePage936.begin(), inCodePage936.end(), '?'),
              std::count(entry.translated.begin(), entry.translated.end(), '?'))
        << entry.english;
  }
}

TEST(FailureReasonInChinese, TranslatedWordsInCodePage936ServerTextKept) {
  // Fields left out of these designated initializers take their value-initialized defaults.
  FailureFacts notFound{.kind = FailureKind::errorStatus, .responseHeaders = "HTTP/1.1 404 Not Found\r\n\r\n"};
  FailureFacts refused{.kind = FailureKind::noConnection, .connection = platform::TransferFailure::refused};
  // 122885 bytes divided by 1024 is 120.004, which the Chinese reason shows as 120 KiB.
  FailureFacts cut{.kind = FailureKind::cutShort, .bytes = 120 * 1024 + 5};
  FailureFacts large{.kind = FailureKind::tooLarge, .bytes = 16 << 20, .what = "page"};
  // The English reason is the status line without its "HTTP/1.1" part.
  EXPECT_EQ(failureReason(notFound), "404 Not Found");
  // 16 << 20 is 16777216 bytes, exactly 16 MiB.
  EXPECT_EQ(failureReason(large), "page larger than 16 MiB");
  InLanguage chinese(MessageLanguage::chineseSimplified);
  // failureReason returns code page 936 text, hence gbkToUtf8; the server's "404 Not Found" stays
  // untranslated after the translated words.
  EXPECT_EQ(gbkToUtf8(failureReason(notFound)), "\xE6\x9C\x8D\xE5\x8A\xA1\xE5\x99\xA8\xE7\xAD\x94\xE5\xA4\x8D 404 Not Found");
  EXPECT_EQ(gbkToUtf8(failureReason(refused)),
            "\xE6\x97\xA0\xE6\xB3\x95\xE8\xBF\x9E\xE6\x8E\xA5\xEF\xBC\x88\xE8\xA2\xAB\xE6\x8B\x92\xE7\xBB\x9D\xEF\xBC\x89");
  EXPECT_EQ(gbkToUtf8(failureReason(cut)), "\xE5\x86\x85\xE5\xAE\xB9\xE5\x9C\xA8 120 KiB \xE5\x90\x8E\xE4\xB8\xAD\xE6\x96\xAD");
  EXPECT_EQ(gbkToUtf8(failureReason(large)), "\xE7\xBD\x91\xE9\xA1\xB5\xE5\xA4\xA7\xE4\xBA\x8E 16 MiB");
}

}  // namespace
}  // namespace varnelo
