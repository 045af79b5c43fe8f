// The words the program adds for its user (help, errors, reasons, summaries),
// in the user's language. The English text is the catalog's key, as with
// gettext: a message without a translation shows in English.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace varnelo {

// The user's-language text of the message whose English text is `english`,
// as UTF-8; `english` itself when the catalog has no other text for it.
std::string message(std::string_view english);

// message(`pattern`) with "{1}", "{2}", ... replaced by the arguments in
// order (a translation may put them in another order); a placeholder with
// no argument stays as written.
std::string formatMessage(std::string_view pattern, std::initializer_list<std::string_view> args);

}  // namespace varnelo
