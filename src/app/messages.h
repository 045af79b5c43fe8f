// The words the program adds for its user (help, errors, reasons, summaries),
// in the user's language. The English text is the catalog's key, as with
// gettext: a message without a translation shows in English. The catalog is
// po/zh_CN.po, compiled in (see scripts/po_to_cpp.py); tests/app keeps it
// whole (every key the code uses has an entry, msgfmt --check passes).
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "text/types.h"

namespace varnelo {

enum class MessageLanguage { english, chineseSimplified };

// The language a locale name stands for: Simplified Chinese for "zh" and
// every "zh_..." or "zh-..." name (any letter case), English for all else.
MessageLanguage languageOfLocaleName(std::string_view name);

// The language messages come in: chosen on first use from the user's
// language (platform::userLanguageName), unless set before.
MessageLanguage messageLanguage();

// From now on messages come in `language`, whatever the user's is.
void setMessageLanguage(MessageLanguage language);

// The user's-language text of the message whose English text is `english`,
// as UTF-8; `english` itself when the catalog has no other text for it.
std::string message(std::string_view english);

// message(`pattern`) with "{1}", "{2}", ... replaced by the arguments in
// order (a translation may put them in another order); a placeholder with
// no argument stays as written.
std::string formatMessage(std::string_view pattern, std::initializer_list<std::string_view> args);

// The UTF-8 `utf8` (a message) as code page 936 text, for what the engine
// keeps as Text (reasons); a character 936 cannot hold becomes "?".
Text messageAsText(std::string_view utf8);

}  // namespace varnelo
