#include "app/picture_address.h"

#include <cstddef>
#include <utility>

#include "http/character_references.h"
#include "text/code_page.h"

namespace varnelo {

namespace {

constexpr int kMaxPasses = 255;
constexpr std::size_t kMaxPictureAddress = 10000;

bool isWhiteSpace(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }
bool isAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

std::string lowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lowerAscii(c);
  return out;
}

bool startsWithIgnoringCase(std::string_view text, std::size_t at, std::string_view word) {
  if (at > text.size() || text.size() - at < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (lowerAscii(text[at + i]) != word[i]) return false;
  }
  return true;
}

bool endsWithIgnoringCase(std::string_view text, std::string_view word) {
  return text.size() >= word.size() && startsWithIgnoringCase(text, text.size() - word.size(), word);
}

// The bytes that end an address written in text: ASCII white space, '"',
// "'", "<", ">", "(", ")" and "`".
bool endsAnAddress(char c) {
  switch (c) {
    case '"': case '\'': case '<': case '>': case '(': case ')': case '`':
      return true;
    default:
      return isWhiteSpace(c);
  }
}

// ---- Reading the page as HTML does ----

// The elements whose content is text up to their end tag, no markup.
bool holdsRawText(std::string_view tag) {
  return tag == "script" || tag == "style" || tag == "xmp" || tag == "iframe" || tag == "noembed" ||
         tag == "noframes" || tag == "title" || tag == "textarea" || tag == "plaintext";
}

// What the reader hands on: runs of text (with `decoded` false for raw
// text, comments and the like, where HTML decodes no reference), each
// attribute of a start tag, and the end of each start tag (`complete` false
// when the page ended inside it). Each returns false to stop the reading.
struct PageReader {
  virtual ~PageReader() = default;
  virtual bool text(std::string_view run, bool decoded) = 0;
  virtual bool attribute(std::string_view tag, const std::string& name, std::string_view value) = 0;
  virtual bool tagEnd(std::string_view tag, bool complete) = 0;
};

// Reads the attributes of the tag whose name is `tag`, from `i` on, up to
// its ">"; `emit` false for an end tag, whose attributes count for nothing.
// Returns where reading goes on; `*complete` tells whether the ">" came.
bool readAttributes(std::string_view page, std::size_t& i, std::string_view tag, bool emit, PageReader& reader,
                    bool* complete) {
  const std::size_t size = page.size();
  *complete = false;
  for (;;) {
    while (i < size && (isWhiteSpace(page[i]) || page[i] == '/')) ++i;
    if (i >= size) return true;
    if (page[i] == '>') {
      ++i;
      *complete = true;
      return true;
    }
    const std::size_t nameStart = i;
    ++i;  // a first "=" belongs to the name
    while (i < size && !isWhiteSpace(page[i]) && page[i] != '/' && page[i] != '>' && page[i] != '=') ++i;
    const std::string name = lowerAscii(page.substr(nameStart, i - nameStart));
    while (i < size && isWhiteSpace(page[i])) ++i;
    std::string_view value;
    if (i < size && page[i] == '=') {
      ++i;
      while (i < size && isWhiteSpace(page[i])) ++i;
      if (i >= size) return true;
      if (page[i] == '"' || page[i] == '\'') {
        const char quote = page[i++];
        const std::size_t end = page.find(quote, i);
        value = page.substr(i, end == std::string_view::npos ? size - i : end - i);
        i = end == std::string_view::npos ? size : end + 1;
      } else {
        const std::size_t start = i;
        while (i < size && !isWhiteSpace(page[i]) && page[i] != '>') ++i;
        value = page.substr(start, i - start);
      }
    }
    if (emit && !reader.attribute(tag, name, value)) return false;
  }
}

// The index of the end tag "</tag" (any letter case, then white space, "/"
// or ">") at or after `from`; page.size() when none comes.
std::size_t endTagOf(std::string_view page, std::size_t from, std::string_view tag) {
  for (std::size_t at = page.find("</", from); at != std::string_view::npos; at = page.find("</", at + 2)) {
    const std::size_t after = at + 2 + tag.size();
    if (startsWithIgnoringCase(page, at + 2, tag) &&
        (after >= page.size() || isWhiteSpace(page[after]) || page[after] == '/' || page[after] == '>'))
      return at;
  }
  return page.size();
}

// Reads `page` from start to end as the HTML tokenizer does (each byte is
// looked at a bounded number of times), handing what it meets to `reader`.
void readPage(std::string_view page, PageReader& reader) {
  const std::size_t size = page.size();
  std::size_t textStart = 0;
  std::size_t i = 0;
  auto flushText = [&](std::size_t end) {
    return end <= textStart || reader.text(page.substr(textStart, end - textStart), true);
  };
  while (i < size) {
    const std::size_t lt = page.find('<', i);
    if (lt == std::string_view::npos) break;
    const std::size_t j = lt + 1;
    const char next = j < size ? page[j] : '\0';
    if (next == '!' || next == '?') {
      if (!flushText(lt)) return;
      std::size_t contentStart = j + 1;
      std::size_t contentEnd;
      std::size_t after;
      if (next == '!' && page.compare(j, 3, "!--") == 0) {
        contentStart = j + 3;
        // "<!-->" and "<!--->" are empty comments.
        if (page.compare(contentStart, 1, ">") == 0 || page.compare(contentStart, 2, "->") == 0) {
          contentEnd = contentStart;
          after = page.find('>', contentStart) + 1;
        } else {
          const std::size_t end = page.find("-->", contentStart);
          contentEnd = end == std::string_view::npos ? size : end;
          after = end == std::string_view::npos ? size : end + 3;
        }
      } else {
        const std::size_t end = page.find('>', contentStart);
        contentEnd = end == std::string_view::npos ? size : end;
        after = end == std::string_view::npos ? size : end + 1;
      }
      if (contentEnd > contentStart && !reader.text(page.substr(contentStart, contentEnd - contentStart), false))
        return;
      i = textStart = after;
      continue;
    }
    const bool endTag = next == '/' && j + 1 < size && isAsciiAlpha(page[j + 1]);
    if (!endTag && !isAsciiAlpha(next)) {
      i = j;  // a "<" that opens nothing is text
      continue;
    }
    if (!flushText(lt)) return;
    i = endTag ? j + 1 : j;
    const std::size_t nameStart = i;
    while (i < size && !isWhiteSpace(page[i]) && page[i] != '/' && page[i] != '>') ++i;
    const std::string tag = lowerAscii(page.substr(nameStart, i - nameStart));
    bool complete = false;
    if (!readAttributes(page, i, tag, !endTag, reader, &complete)) return;
    textStart = i;
    if (endTag) continue;
    if (!reader.tagEnd(tag, complete)) return;
    if (complete && holdsRawText(tag)) {
      const std::size_t end = tag == "plaintext" ? size : endTagOf(page, i, tag);
      // A title's and a textarea's references are decoded; a script's are not.
      const bool decoded = tag == "title" || tag == "textarea";
      if (end > i && !reader.text(page.substr(i, end - i), decoded)) return;
      i = textStart = end;
    }
  }
  flushText(size);
}

// ---- Which attributes hold an address ----

bool isSrcsetAttribute(std::string_view name) { return name.ends_with("srcset"); }

// Attributes whose whole value is one address.
bool isAddressAttribute(std::string_view name) {
  static constexpr std::string_view kNames[] = {"src",  "href",   "lowsrc",   "dynsrc",   "poster",
                                                "background", "data", "action", "formaction", "cite",
                                                "longdesc", "icon", "manifest", "file", "zoomfile"};
  for (std::string_view known : kNames) {
    if (name == known) return true;
  }
  return false;
}

// True when `value` reads as one address rather than as text that holds
// one (a data-* attribute may hold either: "a/b.jpg", or JSON).
bool looksLikeOneAddress(std::string_view value) {
  for (char c : value) {
    if (c == '"' || c == '\'' || c == '<' || c == '>' || c == '`' || c == '{' || c == '}' || c == ' ') return false;
  }
  return true;
}

// The candidates' addresses of a srcset value, as HTML parses one:
// candidates separated by commas, each an address then descriptors (in
// which a comma inside parentheses separates nothing).
template <typename Visit>
void forEachSrcsetCandidate(std::string_view value, Visit visit) {
  std::size_t i = 0;
  const std::size_t size = value.size();
  while (i < size) {
    while (i < size && (isWhiteSpace(value[i]) || value[i] == ',')) ++i;
    if (i >= size) return;
    const std::size_t start = i;
    while (i < size && !isWhiteSpace(value[i])) ++i;
    std::string_view address = value.substr(start, i - start);
    if (address.ends_with(',')) {
      while (address.ends_with(',')) address.remove_suffix(1);
    } else {
      int depth = 0;
      while (i < size && !(value[i] == ',' && depth == 0)) {
        if (value[i] == '(') ++depth;
        if (value[i] == ')' && depth > 0) --depth;
        ++i;
      }
    }
    if (!address.empty() && !visit(address)) return;
  }
}

// The index of the first mention of `extension` (lower case) in `text` at
// or after `from`, any letter case; npos when none.
std::size_t findMention(std::string_view text, std::size_t from, std::string_view extension) {
  for (std::size_t at = text.find('.', from); at != std::string_view::npos; at = text.find('.', at + 1)) {
    if (startsWithIgnoringCase(text, at, extension)) return at;
  }
  return std::string_view::npos;
}

// `token` from the last "http://" or "https://" (any letter case) it holds;
// else without a leading attribute-like "name=" (letters, digits, "-", "_"
// or ":" before the first "="); else whole.
std::string_view addressStart(std::string_view token) {
  const std::string lower = lowerAscii(token);
  const std::size_t http = lower.rfind("http://");
  const std::size_t https = lower.rfind("https://");
  std::size_t at = std::string_view::npos;
  if (http != std::string::npos) at = http;
  if (https != std::string::npos && (at == std::string_view::npos || https > at)) at = https;
  if (at != std::string_view::npos) return token.substr(at);
  std::size_t i = 0;
  while (i < token.size() && (isAsciiAlpha(token[i]) || isDigit(token[i]) || token[i] == '-' || token[i] == '_' ||
                              token[i] == ':'))
    ++i;
  if (i > 0 && i < token.size() && token[i] == '=') return token.substr(i + 1);
  return token;
}

std::string withoutScriptSlashes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '/') continue;
    out += text[i];
  }
  return out;
}

// The walk for one extension over what the reader hands on.
class MentionWalk final : public PageReader {
 public:
  MentionWalk(const std::optional<WebAddress>& base, const QueryEncoder& encodeQuery, std::string_view extension,
              const std::function<void(int, const Text&)>& visit)
      : base_(base), encodeQuery_(encodeQuery), extension_(extension), visit_(visit) {}

  bool text(std::string_view run, bool decoded) override {
    walkText(run, decoded ? ReferenceContext::text : ReferenceContext::attributeValue, true);
    return passes_ < kMaxPasses;
  }

  bool attribute(std::string_view, const std::string& name, std::string_view value) override {
    if (findMention(value, 0, extension_) == std::string_view::npos &&
        value.find('&') == std::string_view::npos)
      return true;  // the common case: nothing to decode, nothing to find
    const std::string decoded = decodeCharacterReferencesUtf8(value, ReferenceContext::attributeValue);
    if (isSrcsetAttribute(name)) {
      forEachSrcsetCandidate(decoded, [&](std::string_view candidate) {
        if (findMention(candidate, 0, extension_) != std::string_view::npos) pass(candidate);
        return passes_ < kMaxPasses;
      });
    } else if (isAddressAttribute(name) || (name.starts_with("data-") && looksLikeOneAddress(trimmed(decoded)))) {
      if (findMention(decoded, 0, extension_) != std::string_view::npos) pass(decoded);
    } else {
      walkText(decoded, ReferenceContext::attributeValue, false);
    }
    return passes_ < kMaxPasses;
  }

  bool tagEnd(std::string_view, bool) override { return passes_ < kMaxPasses; }

 private:
  static std::string_view trimmed(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
    return text;
  }

  // Every mention in `run`, each with the address around it.
  void walkText(std::string_view run, ReferenceContext context, bool decode) {
    std::size_t from = 0;
    while (passes_ < kMaxPasses) {
      const std::size_t at = findMention(run, from, extension_);
      if (at == std::string_view::npos) return;
      std::size_t start = at;
      while (start > from && !endsAnAddress(run[start - 1])) --start;
      std::size_t end = at + extension_.size();
      while (end < run.size() && !endsAnAddress(run[end])) ++end;
      std::string token = withoutScriptSlashes(run.substr(start, end - start));
      if (decode) token = decodeCharacterReferencesUtf8(token, context);
      pass(addressStart(token));
      from = end;
    }
  }

  // One pass of the walk: `written` as the address to fetch.
  void pass(std::string_view written) {
    ++passes_;
    Text address;
    const std::optional<WebAddress> parsed = parseWebAddress(written, base_ ? &*base_ : nullptr, encodeQuery_);
    if (parsed) {
      const std::string path = parsed->pathText();
      if (endsWithIgnoringCase(path, extension_)) {
        address = parsed->text();
        if (address.size() > kMaxPictureAddress) address.resize(kMaxPictureAddress);
      }
    }
    visit_(passes_, address);
  }

  const std::optional<WebAddress>& base_;
  const QueryEncoder& encodeQuery_;
  std::string extension_;
  const std::function<void(int, const Text&)>& visit_;
  int passes_ = 0;
};

// Finds the first complete <base> element with an href.
class BaseFinder final : public PageReader {
 public:
  bool text(std::string_view, bool) override { return true; }
  bool attribute(std::string_view tag, const std::string& name, std::string_view value) override {
    if (tag == "base" && name == "href" && !href_) href_ = std::string(value);
    return true;
  }
  bool tagEnd(std::string_view tag, bool complete) override {
    if (tag != "base") return true;
    if (complete && href_) {
      found_ = std::move(href_);
      return false;
    }
    href_.reset();
    return true;
  }
  const std::optional<std::string>& found() const { return found_; }

 private:
  std::optional<std::string> href_;
  std::optional<std::string> found_;
};

// The scheme `written` begins with, in lower case; empty without one.
std::string schemeOf(std::string_view written) {
  std::size_t i = 0;
  while (i < written.size() && static_cast<unsigned char>(written[i]) <= 0x20) ++i;
  const std::size_t start = i;
  if (i >= written.size() || !isAsciiAlpha(written[i])) return std::string();
  while (i < written.size() &&
         (isAsciiAlpha(written[i]) || isDigit(written[i]) || written[i] == '+' || written[i] == '-' ||
          written[i] == '.' || written[i] == '\t' || written[i] == '\n' || written[i] == '\r'))
    ++i;
  if (i >= written.size() || written[i] != ':') return std::string();
  std::string scheme;
  for (std::size_t k = start; k < i; ++k) {
    if (written[k] != '\t' && written[k] != '\n' && written[k] != '\r') scheme += lowerAscii(written[k]);
  }
  return scheme;
}

}  // namespace

PictureAddresses::PictureAddresses(std::string_view characters, const Text& pageAddress, QueryEncoder encodeQuery)
    : page_(characters), encodeQuery_(std::move(encodeQuery)) {
  base_ = parseWebAddress(gbkToUtf8(pageAddress), nullptr);
  BaseFinder finder;
  readPage(page_, finder);
  if (!finder.found()) return;
  const std::string href = decodeCharacterReferencesUtf8(*finder.found(), ReferenceContext::attributeValue);
  // A base of another scheme leaves relative addresses nothing to fetch; one
  // that fails to parse, or a data: or javascript: one, leaves the page's own
  // address in force, as in a browser.
  const std::string scheme = schemeOf(href);
  if (scheme == "data" || scheme == "javascript") return;
  if (!scheme.empty() && scheme != "http" && scheme != "https") {
    base_.reset();
    return;
  }
  if (std::optional<WebAddress> parsed = parseWebAddress(href, base_ ? &*base_ : nullptr, encodeQuery_))
    base_ = std::move(parsed);
}

void PictureAddresses::forEach(const Text& extension,
                               const std::function<void(int n, const Text& address)>& visit) const {
  MentionWalk walk(base_, encodeQuery_, lowerAscii(extension), visit);
  readPage(page_, walk);
}

}  // namespace varnelo
