/*
 * Turns command-line arguments and settings-file lines into JobOptions, and those into
 * JobSettings. readSettingsFile scans the whole argument list first to pick the file (--config,
 * --no-config or the platform's places). readSettingsText then rewrites each name=value line as
 * one command-line argument for takeJobOption, so both sources pass the same checks, and an option
 * taken later overwrites one taken earlier. takeOptionValue finds an option's value, attached or
 * in the next argument, and unknownOptionMessage suggests the nearest known name. jobSettingsOf
 * copies the result, loadJobCookies adds the cookie jar, and enterDirectories applies the -C
 * directories.
 */
#include "app/job_options.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <set>
#include <system_error>

#include "app/messages.h"
#include "app/retry_policy.h"
#include "http/job_cookies.h"
#include "platform/files.h"
#include "platform/settings_places.h"
#include "text/code_page.h"

namespace varnelo {

namespace {

// An extension longer than this, such as the eleven letters "abcdefghijk", is refused by
// parsePictureTypes after its characters have passed.
constexpr std::size_t kMaxExtensionLength = 10;
// Twenty slots make at most twenty requests at once: a higher limit is none.
constexpr int kMaxPerHost = 20;

// True for "--types" and false for "-C": long names take their value after "=", short ones right
// after the name.
bool isLongOption(const std::string& name) { return name.rfind("--", 0) == 0; }

// The whole number in `text` when it has one to two digits and lies within
// `low` to `high`; false otherwise.
bool parseSmallNumber(const std::string& text, int low, int high, int* number) {
  // At most two digits keep n small before the range check. "05" counts as 5, "100" fails even
  // when `high` would allow it, and a sign or blank fails as a non-digit.
  if (text.empty() || text.size() > 2) return false;
  int n = 0;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    n = n * 10 + (c - '0');
  }
  if (n < low || n > high) return false;
  *number = n;
  return true;
}

// True when `value`, which did not fit its option, looks like an argument
// the user meant as something else, so that the value itself was left out:
// it starts with "-" (other than a negative number), or it is the last
// argument and names a file that exists (the list file, say).
bool valueLooksLeftOut(const std::string& value, bool isLast) {
  // A lone "-" counts as left out but "-3" does not: a negative number is a bad value, not another
  // argument.
  if (!value.empty() && value[0] == '-') {
    const bool negativeNumber = value.size() > 1 && std::all_of(value.begin() + 1, value.end(), [](char c) {
                                  return std::isdigit(static_cast<unsigned char>(c)) != 0;
                                });
    return !negativeNumber;
  }
  // Only the last argument is checked against the disk: "--types list.txt" with list.txt present
  // reads as a missing value, while the same name earlier on the line is taken as the value and
  // gets the option's own error.
  if (!isLast || value.empty()) return false;
  std::error_code error;
  return std::filesystem::is_regular_file(std::filesystem::u8path(value), error);
}

// True when `arg` names one of `knownOptions`, with or without a value.
bool isKnownOption(const std::string& arg, const std::vector<std::string>& knownOptions) {
  // The name is cut at "=", so "--types=jpg" is known while "--typo" is not; "--" and the help
  // spellings always count, so they are never swallowed as a value.
  if (arg == "--" || isHelpOption(arg)) return true;
  const std::string name = arg.substr(0, arg.find('='));
  return std::find(knownOptions.begin(), knownOptions.end(), name) != knownOptions.end();
}

std::string lowered(const std::string& text) {
  std::string lower = text;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

bool holdsLineBreak(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

// True for the bytes a header name may hold (an HTTP token).
bool isTokenByte(unsigned char c) {
  // The HTTP token characters: letters, digits and these marks, with no blank, colon or other
  // separator.
  return std::isalnum(c) || std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

// `text` without the blanks, tabs and carriage returns (a file saved with
// "\r\r\n" line ends) around it.
std::string trimmedBlanks(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return std::string();
  const std::size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// `text` with its %XX escapes undone; false when a "%" is not followed by
// two hexadecimal digits.
bool unescapePercent(const std::string& text, std::string* out) {
  out->clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out->push_back(text[i]);
      continue;
    }
    // A "%" needs two hexadecimal digits after it, so "a%4" and "a%" fail. "%2541" gives "%41",
    // since the result is not unescaped again.
    if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(text[i + 2])))
      return false;
    // std::stoi reads the two hexadecimal digits as base 16: "%40" gives "@" and "%3a" gives ":".
    out->push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
    i += 2;
  }
  return true;
}

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates).
bool isUtf8(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    // low and high bound the first continuation byte only; every later one must lie within 0x80 to
    // 0xBF.
    unsigned int low = 0x80, high = 0xBF;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      length = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 2;
      // After E0 the second byte must be A0 or more, which rules out the overlong three-byte form;
      // after ED it may be at most 9F, which keeps out the surrogates D800 to DFFF.
      if (c == 0xE0) low = 0xA0;
      if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 3;
      // F0 needs 90 or more (no overlong four-byte form) and F4 at most 8F, which stops at
      // U+10FFFF; F5 and above fall to the failing branch.
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    for (std::size_t k = 1; k <= length; ++k) {
      // A sequence cut off by the end of the text fails instead of reading past it.
      if (i + k >= text.size()) return false;
      const auto next = static_cast<unsigned char>(text[i + k]);
      if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) return false;
    }
    i += length + 1;
  }
  return true;
}

// The switches among the job options: they take no value on the command line.
bool isSwitchName(const std::string& name) { return name == "resolve" || name == "skip-done"; }

}  // namespace

// Copies the parsed options into the settings a job runs with; cookies stays as JobSettings leaves
// it until loadJobCookies fills it in.
JobSettings jobSettingsOf(const JobOptions& options) {
  JobSettings settings;
  settings.pictureExtensions.assign(options.pictureExtensions.begin(), options.pictureExtensions.end());
  settings.retry.retries = options.retries;
  settings.skipSavedPages = options.skipDone;
  settings.resolveAddresses = options.resolveAddresses;
  settings.perHostLimit = options.perHostLimit;
  settings.referer = options.referer;
  settings.refererAddress = options.refererAddress;
  settings.userAgent = options.userAgent;
  settings.extraHeaders.assign(options.headers.begin(), options.headers.end());
  settings.proxy = options.proxy;
  settings.proxyUser = options.proxyUser;
  settings.proxyPassword = options.proxyPassword;
  return settings;
}

bool loadJobCookies(const JobOptions& options, JobSettings* settings, std::string* error, std::string* warning) {
  // Cleared first so that a caller reading it after a true result never sees text left from an
  // earlier call.
  warning->clear();
  // No cookie file given: true, with settings left as they were.
  if (options.cookiesFile.empty()) return true;
  auto jar = std::make_shared<JobCookieJar>();
  CookieFileReport report;
  // A non-zero result is a code that strerror turns into words for the error.
  const int failure = jar->load(options.cookiesFile, &report);
  if (failure != 0) {
    *error = formatMessage("cannot read cookie file '{1}': {2}", {options.cookiesFile, std::strerror(failure)});
    return false;
  }
  // Malformed lines do not stop the job: the jar keeps what it could read, and the caller gets a
  // warning with the count of skipped lines and the line number of the first.
  if (report.skippedLines > 0) {
    *warning = formatMessage("cookie file '{1}': {2} malformed lines skipped, the first at line {3}",
                             {options.cookiesFile, std::to_string(report.skippedLines),
                              std::to_string(report.firstSkippedLine)});
  }
  // The jar is attached only after a successful load, so a failed read leaves settings->cookies
  // untouched.
  settings->cookies = std::move(jar);
  return true;
}

// The job options as they are spelled on the command line, in one static list. readSettingsText
// uses it to tell the job options, which a settings file may set, from the other entries of
// knownOptions.
const std::vector<std::string>& jobOptionNames() {
  static const std::vector<std::string> names{"--resolve",  "--types",   "--retries",    "--skip-done",
                                              "--per-host", "-C",        "--cookies",    "--referer",
                                              "--user-agent", "--header", "--proxy",     "--config",
                                              "--no-config"};
  return names;
}

bool parseHeaderOption(const std::string& value, std::string* line, std::string* error) {
  // Checked first so that a value with a line break gets its own message rather than the one about
  // the shape of the line.
  if (holdsLineBreak(value)) {
    *error = formatMessage("--header '{1}': a header line may not hold a line break", {value});
    return false;
  }
  const std::size_t colon = value.find(':');
  const std::string name = trimmedBlanks(value.substr(0, colon == std::string::npos ? 0 : colon));
  const bool tokenName = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return isTokenByte(static_cast<unsigned char>(c));
  });
  // Blanks before the name or between the name and the colon make the trimmed name shorter than
  // colon and are refused: "X-A: b" passes, while "X-A : b" and " X-A: b" do not.
  if (colon == std::string::npos || !tokenName || name.size() != colon) {
    *error = formatMessage("--header wants 'Name: value', not '{1}'", {value});
    return false;
  }
  // Runs over the whole value, name included; a tab stays allowed.
  if (std::any_of(value.begin(), value.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && byte != '\t') || byte == 0x7F;
      })) {
    *error = formatMessage("--header '{1}': a header line may not hold a control character", {value});
    return false;
  }
  *line = name + ": " + trimmedBlanks(value.substr(colon + 1));
  return true;
}

bool parseProxyOption(const std::string& value, std::string* proxy, std::string* user, std::string* password,
                      std::string* error) {
  auto fail = [&] {
    *error = formatMessage("--proxy wants [http://][USER:PASSWORD@]HOST:PORT, not '{1}'", {value});
    return false;
  };
  std::string rest = value;
  // Only "http" is accepted as a scheme, in any letter case; a value without "://" is taken as
  // having no scheme.
  const std::size_t scheme = rest.find("://");
  if (scheme != std::string::npos) {
    if (lowered(rest.substr(0, scheme)) != "http") {
      *error = formatMessage("--proxy '{1}': only an HTTP proxy (http://) can be used", {value});
      return false;
    }
    rest.erase(0, scheme + 3);
  }
  if (!rest.empty() && rest.back() == '/') rest.pop_back();
  std::string userPart, passwordPart;
  const std::size_t at = rest.rfind('@');
  if (at != std::string::npos) {
    const std::string credentials = rest.substr(0, at);
    rest.erase(0, at + 1);
    const std::size_t colon = credentials.find(':');
    if (colon == std::string::npos || colon == 0) return fail();
    if (!unescapePercent(credentials.substr(0, colon), &userPart) ||
        !unescapePercent(credentials.substr(colon + 1), &passwordPart))
      return fail();
  }
  // The port follows the last ":", which lets a bracketed IPv6 host such as "[::1]:8080" keep its
  // own colons.
  const std::size_t colon = rest.rfind(':');
  if (colon == std::string::npos || colon == 0) return fail();
  const std::string host = rest.substr(0, colon);
  const std::string port = rest.substr(colon + 1);
  if (port.empty() || port.size() > 5 ||
      !std::all_of(port.begin(), port.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
    return fail();
  // At most five digits reach stoi, so it cannot overflow; a leading zero is dropped when the
  // proxy is rebuilt, so "08080" gives ":8080".
  const int number = std::stoi(port);
  if (number < 1 || number > 65535) return fail();
  const bool bracketed = host.size() > 2 && host.front() == '[' && host.back() == ']';
  if (!bracketed && !std::all_of(host.begin(), host.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return std::isalnum(byte) || byte == '.' || byte == '-' || byte == '_';
      }))
    return fail();
  // Percent escapes can bring back a CR or LF ("%0A"), so the unescaped user and password are
  // checked here.
  if (holdsLineBreak(userPart) || holdsLineBreak(passwordPart)) return fail();
  *proxy = host + ":" + std::to_string(number);
  *user = userPart;
  *password = passwordPart;
  return true;
}

bool readSettingsText(const std::string& content, const std::string& path,
                      const std::vector<std::string>& knownOptions, JobOptions* options, std::string* error) {
  // A UTF-8 byte order mark at the start is dropped before the encoding is judged.
  std::string text = content.rfind("\xEF\xBB\xBF", 0) == 0 ? content.substr(3) : content;
  // Notepad's "ANSI" on the systems the program is made for.
  if (!isUtf8(text)) text = gbkToUtf8(text);
  std::size_t start = 0;
  // The condition start <= size keeps the last line even without a final line break. lineNumber
  // counts every line, blank and comment ones included, so errors match the file's own numbering.
  for (int lineNumber = 1; start <= text.size(); ++lineNumber) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    line = trimmedBlanks(line);
    // Blank lines, "#" and ";" comments and "[section]" headers are passed over; text after a
    // value on the same line stays part of the value.
    if (line.empty() || line[0] == '#' || line[0] == ';' || line[0] == '[') continue;
    auto fail = [&](const std::string& what) {
      *error = path + ":" + std::to_string(lineNumber) + ": " + what;
      return false;
    };
    const std::size_t equals = line.find('=');
    std::string name = trimmedBlanks(line.substr(0, equals));
    while (!name.empty() && name[0] == '-') name.erase(0, 1);
    std::string value = equals == std::string::npos ? std::string() : trimmedBlanks(line.substr(equals + 1));
    // One pair of double quotes around the whole value is removed: types="jpg,png" gives jpg,png.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    // The settings file holds job options: which file to read, and the
    // front end's own options (--failed, --no-skip, --help...), are for
    // its command line.
    const std::string dashed = (name.size() == 1 ? "-" : "--") + name;
    auto listed = [&dashed](const std::vector<std::string>& names) {
      return std::find(names.begin(), names.end(), dashed) != names.end();
    };
    // Refused here: choosing a settings file from within one, and every entry of knownOptions that
    // jobOptionNames does not list.
    if (name == "config" || name == "no-config" || (listed(knownOptions) && !listed(jobOptionNames()))) {
      return fail(formatMessage("'{1}' cannot be set in a settings file", {name}));
    }
    std::vector<std::string> args;
    if (isSwitchName(name)) {
      const std::string answer = lowered(value);
      // A switch line without "=" counts as on, like the bare switch. Off is set directly, because
      // takeJobOption only turns switches on.
      if (equals == std::string::npos || answer == "1" || answer == "true" || answer == "yes" || answer == "on") {
        args.push_back("--" + name);
      } else if (answer == "0" || answer == "false" || answer == "no" || answer == "off") {
        if (name == "resolve") options->resolveAddresses = false;
        if (name == "skip-done") options->skipDone = false;
        continue;
      } else {
        return fail(formatMessage("'{1}' wants 1 or 0 (true or false), not '{2}'", {name, value}));
      }
    } else if (equals == std::string::npos) {
      return fail(formatMessage("'{1}' is not a line of the form name=value", {line}));
    } else {
      // Each line becomes one argument with its value attached ("--types=jpg" or "-Cdir"), so
      // takeJobOption never looks for a next argument, which args does not have.
      args.push_back(name == "C" ? "-C" + value : "--" + name + "=" + value);
      // Checked here because a bare "-C" would be read as a separate value that is missing, giving
      // a message about the command line rather than the directory.
      if (name == "C" && value.empty()) return fail(message("-C wants a directory name"));
    }
    std::size_t index = 0;
    std::string why;
    // takeJobOption's own reason is given with the path and line number. A later line of the same
    // option overwrites what an earlier one set, or for --header and -C adds to it.
    if (takeJobOption(args, &index, knownOptions, options, &why) != OptionTake::taken) return fail(why);
  }
  return true;
}

bool readSettingsFile(const std::vector<std::string>& args, bool lookInDefaultPlaces,
                      const std::vector<std::string>& knownOptions, JobOptions* options, std::string* error) {
  bool none = false;
  std::string named;
  // Every argument before "--" is scanned, and a later --config replaces an earlier one.
  // takeOptionValue steps over a separate value, so that value is not read as an option.
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--") break;
    if (args[i] == "--no-config") none = true;
    if (!isOptionWithValue(args[i], "--config")) continue;
    std::string value;
    bool attached = false;
    if (!takeOptionValue(args, &i, "--config", knownOptions, &value, &attached, error)) return false;
    if (value.empty()) {
      *error = message("--config wants a file name");
      return false;
    }
    named = value;
  }
  std::vector<std::string> places;
  // A named file wins even over --no-config; the default places are tried only without either, and
  // only when the caller asks for them.
  if (!named.empty()) {
    places.push_back(named);
  } else if (!none && lookInDefaultPlaces) {
    places = platform::settingsFilePlaces();
  }
  for (const std::string& place : places) {
    std::string content;
    const int failure = platform::readWholeFile(place, content);
    // A settings file that is not there is none, unless the user named it.
    if ((failure == ENOENT || failure == ENOTDIR) && named.empty()) continue;
    if (failure != 0) {
      *error = formatMessage("cannot read settings file '{1}': {2}", {place, std::strerror(failure)});
      return false;
    }
    // Recorded before reading, so settingsFile names the file even when one of its lines fails.
    options->settingsFile = place;
    // Only the first file found is read, and its result ends the search.
    return readSettingsText(content, place, knownOptions, options, error);
  }
  return true;
}

bool isHelpOption(const std::string& arg) {
  // "/?" and "-?" are accepted alongside the usual spellings.
  return arg == "--help" || arg == "-h" || arg == "/?" || arg == "-?";
}

bool isOptionWithValue(const std::string& arg, const std::string& name) {
  if (arg == name) return true;
  // A long name matches only itself or "name=...", so "--typesjpg" is not --types; a short one
  // matches any argument it starts, as "-Cdir" does for -C.
  if (isLongOption(name)) return arg.rfind(name + "=", 0) == 0;
  return arg.rfind(name, 0) == 0;  // -CDIR
}

bool takeOptionValue(const std::vector<std::string>& args, std::size_t* index, const std::string& name,
                     const std::vector<std::string>& knownOptions, std::string* value, bool* attached,
                     std::string* error) {
  const std::string& arg = args[*index];
  // Longer than the name means the value is attached: "--types=jpg" gives "jpg" (the "=" skipped)
  // and "-Cdir" gives "dir". "--types=" gives an empty value, left for the caller to refuse.
  if (arg.size() > name.size()) {
    // "--name=VALUE", or the short option's value written right after it.
    *value = arg.substr(name.size() + (isLongOption(name) ? 1 : 0));
    *attached = true;
    return true;
  }
  *attached = false;
  if (*index + 1 >= args.size()) {
    *error = formatMessage("option '{1}' needs a value", {name});
    return false;
  }
  const std::string& next = args[*index + 1];
  // A known option as the next argument is refused rather than taken as the value: "--types
  // --resolve" reports that --types needs a value before --resolve. An unknown one such as "-x" is
  // taken, and takeJobOption may still judge it left out.
  if (isKnownOption(next, knownOptions)) {
    *error = formatMessage("option '{1}' needs a value before '{2}'", {name, next});
    return false;
  }
  *value = next;
  // index moves onto the value, so the caller's next step starts after it.
  ++*index;
  return true;
}

// Computes the Levenshtein distance with one row of b.size() + 1 cells, where diagonal holds the
// previous row's value at j - 1 before it is overwritten. Example: "--typs" and "--types" differ
// by one insertion, which gives distance 1.
std::size_t editDistance(const std::string& a, const std::string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::string unknownOptionMessage(const std::string& arg, const std::vector<std::string>& knownOptions) {
  const std::size_t equals = arg.find('=');
  const std::string name = arg.substr(0, equals);
  // A known option given with "=" can only reach here when it takes no value, as "--resolve=1"
  // does, and it gets its own message.
  if (equals != std::string::npos &&
      std::find(knownOptions.begin(), knownOptions.end(), name) != knownOptions.end()) {
    return formatMessage("option '{1}' takes no value: '{2}'", {name, arg});
  }
  const std::string lower = lowered(name);
  std::string nearest;
  std::size_t best = std::string::npos;
  for (const std::string& known : knownOptions) {
    const std::string knownLower = lowered(known);
    std::size_t distance = editDistance(lower, knownLower);
    if (!isLongOption(known)) {
      // Short options are one letter: only another letter case is near.
      if (distance != 0) continue;
    } else {
      // Long names of eight or more characters, such as "--retries", allow three edits; shorter
      // ones, such as "--types", allow two.
      const std::size_t allowed = known.size() >= 8 ? 3 : 2;
      // A start of five or more characters counts as distance 1, so "--ret" suggests "--retries".
      const bool start = lower.size() >= 5 && knownLower.rfind(lower, 0) == 0;
      if (start) distance = std::min<std::size_t>(distance, 1);
      if (distance > allowed) continue;
    }
    // Only a strictly smaller distance replaces the best, so on a tie the earlier entry of
    // knownOptions is suggested.
    if (distance < best) {
      best = distance;
      nearest = known;
    }
  }
  if (nearest.empty()) return formatMessage("unknown option '{1}'", {arg});
  return formatMessage("unknown option '{1}'; did you mean '{2}'?", {arg, nearest});
}

bool parsePictureTypes(const std::string& list, std::vector<std::string>* extensions, std::string* error) {
  if (list.empty()) {
    *error = message("--types wants a list of extensions, such as 'jpg,gif,png,webp'");
    return false;
  }
  // Built apart and moved into extensions only at the end, so a refused list leaves the earlier
  // one in place.
  std::vector<std::string> result;
  std::set<std::string> seen;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = list.find(',', start);
    // Items run between commas; a leading, trailing or doubled comma gives an empty item, which is
    // refused.
    const std::string item = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (item.empty()) {
      *error = formatMessage("--types '{1}' has an empty extension", {list});
      return false;
    }
    if (item.find('.') != std::string::npos) {
      *error = formatMessage("--types '{1}': write extensions without dots ('png', not '.png')", {list});
      return false;
    }
    std::string lower;
    for (char c : item) {
      const auto byte = static_cast<unsigned char>(c);
      // Bytes of 0x80 and above are refused before isalnum, so only ASCII letters and digits pass.
      if (byte >= 0x80 || !std::isalnum(byte)) {
        *error = formatMessage("--types '{1}': extension '{2}' may hold only letters A-Z and digits", {list, item});
        return false;
      }
      lower.push_back(static_cast<char>(std::tolower(byte)));
    }
    if (item.size() > kMaxExtensionLength) {
      *error = formatMessage("--types '{1}': extension '{2}' is longer than {3} characters",
                             {list, item, std::to_string(kMaxExtensionLength)});
      return false;
    }
    // Duplicates are judged after lowering, so "jpg,JPG" names jpg twice.
    if (!seen.insert(lower).second) {
      *error = formatMessage("--types '{1}' names '{2}' twice", {list, lower});
      return false;
    }
    // Stored lowered, with a leading dot, in the given order: "JPG,gif" gives ".jpg", ".gif".
    result.push_back("." + lower);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  *extensions = std::move(result);
  return true;
}

OptionTake takeJobOption(const std::vector<std::string>& args, std::size_t* index,
                         const std::vector<std::string>& knownOptions, JobOptions* options, std::string* error) {
  const std::string& arg = args[*index];
  // Switches take no value and can only turn on here.
  if (arg == "--resolve") {
    options->resolveAddresses = true;
    return OptionTake::taken;
  }
  if (arg == "--skip-done") {
    options->skipDone = true;
    return OptionTake::taken;
  }
  // The settings file is chosen before anything else is read (see
  // readSettingsFile).
  if (arg == "--no-config") return OptionTake::taken;
  std::string name;
  // Each candidate is tested: "-C" matches any argument that starts with it, and the long names
  // only alone or with "=".
  for (const char* valued : {"--types", "--retries", "--per-host", "-C", "--cookies", "--referer",
                             "--user-agent", "--header", "--proxy", "--config"}) {
    if (isOptionWithValue(arg, valued)) name = valued;
  }
  // Not a job option: the result is notJobOption rather than failed, with the unknown-option
  // message already in error.
  if (name.empty()) {
    *error = unknownOptionMessage(arg, knownOptions);
    return OptionTake::notJobOption;
  }

  std::string value;
  bool attached = false;
  if (!takeOptionValue(args, index, name, knownOptions, &value, &attached, error)) return OptionTake::failed;
  // A value that does not fit and looks meant as something else: the user
  // left the value out ("--types list.txt").
  const bool leftOut = !attached && valueLooksLeftOut(value, *index + 1 == args.size());
  // When the value looks left out, every failure below reports the missing value instead of the
  // option's own complaint; a value that parses is kept even then.
  auto fail = [&](std::string message) {
    *error = leftOut ? formatMessage("option '{1}' needs a value before '{2}'", {name, value}) : std::move(message);
    return OptionTake::failed;
  };
  if (name == "--types") {
    std::string typesError;
    if (!parsePictureTypes(value, &options->pictureExtensions, &typesError)) return fail(typesError);
  } else if (name == "--retries") {
    if (!parseSmallNumber(value, 0, kMaxRetries, &options->retries)) {
      return fail(formatMessage("--retries wants a whole number from 0 to {1}, not '{2}'",
                                {std::to_string(kMaxRetries), value}));
    }
  } else if (name == "--per-host") {
    if (!parseSmallNumber(value, 1, kMaxPerHost, &options->perHostLimit)) {
      return fail(formatMessage("--per-host wants a whole number from 1 to {1}, not '{2}'",
                                {std::to_string(kMaxPerHost), value}));
    }
  } else if (name == "--cookies") {
    if (value.empty()) return fail(message("--cookies wants a file name"));
    options->cookiesFile = value;
  } else if (name == "--referer") {
    const std::string mode = lowered(value);
    if (mode == "picture" || mode == "page" || mode == "none") {
      // The lowered value chooses the mode, so "Page" works; a named mode clears any address an
      // earlier --referer gave.
      options->referer = mode == "picture" ? RefererMode::picture
                         : mode == "page"  ? RefererMode::page
                                           : RefererMode::none;
      options->refererAddress.clear();
    } else if ((mode.rfind("http://", 0) == 0 || mode.rfind("https://", 0) == 0) && !holdsLineBreak(value) &&
               std::none_of(value.begin(), value.end(), [](char c) {
                 const auto byte = static_cast<unsigned char>(c);
                 return byte < 0x20 || byte == 0x7F || byte == ' ';
               })) {
      // The prefix is checked on the lowered value but the address is kept as written; blanks and
      // control bytes are refused because the address is sent as it stands.
      options->referer = RefererMode::address;
      options->refererAddress = value;
    } else {
      return fail(formatMessage("--referer wants picture, page, none or an http:// or https:// address, not '{1}'",
                                {value}));
    }
  } else if (name == "--user-agent") {
    if (holdsLineBreak(value)) return fail(message("--user-agent may not hold a line break"));
    if (std::any_of(value.begin(), value.end(), [](char c) {
          const auto byte = static_cast<unsigned char>(c);
          return (byte < 0x20 && byte != '\t') || byte == 0x7F;
        }))
      return fail(message("--user-agent may not hold a control character"));
    // Tabs pass the check above; blanks and tabs at either end are then trimmed off.
    options->userAgent = trimmedBlanks(value);
  } else if (name == "--header") {
    std::string line;
    std::string headerError;
    if (!parseHeaderOption(value, &line, &headerError)) return fail(headerError);
    // Each --header adds one more line; none replaces another.
    options->headers.push_back(line);
  } else if (name == "--proxy") {
    std::string proxyError;
    if (!parseProxyOption(value, &options->proxy, &options->proxyUser, &options->proxyPassword, &proxyError))
      return fail(proxyError);
  } else if (name == "--config") {
    // Only checked here: readSettingsFile has already read the named file before options are
    // taken.
    if (value.empty()) return fail(message("--config wants a file name"));
  } else {
    // The remaining name is -C: the directories collect in the order given, for enterDirectories.
    if (value.empty()) return fail(message("-C wants a directory name"));
    options->directories.push_back(value);
  }
  return OptionTake::taken;
}

std::string jobOptionsHelp() {
  // One line per job option, in the order of jobOptionNames apart from -C.
  return message("  --resolve       take each picture address as a browser resolves it (see below)\n") +
         message("  --types LIST    picture extensions to fetch, in order (default jpg,gif)\n") +
         message("  --retries N     retry a request that failed for a passing reason N times (0-10)\n") +
         message("  --skip-done     skip the pages that earlier runs finished (./data/.varnelo-done)\n") +
         message("  --per-host N    at most N requests at once to one host (1-20; default: no limit)\n") +
         message("  --cookies FILE  send the cookies of FILE (cookies.txt format) where they belong\n") +
         message("  --referer MODE  Referer of picture requests: picture (default), page, none,\n"
                 "                  or an address sent as it stands (then on pages too)\n") +
         message("  --user-agent TEXT  the User-Agent line of every request\n") +
         message("  --header 'NAME: VALUE'  one more line on every request (repeatable)\n") +
         message("  --proxy [http://][USER:PASSWORD@]HOST:PORT  use that HTTP proxy\n") +
         message("  --config FILE   read the settings file FILE instead of varnelo.ini\n") +
         message("  --no-config     read no settings file (default: varnelo.ini, see below)\n");
}

std::string settingsFileExplanation() {
  std::string places;
  // Lists the platform's places in the order readSettingsFile tries them.
  for (const std::string& place : platform::settingsFilePlaces()) places += "  " + place + "\n";
  return message("Options are read first from the settings file varnelo.ini, the first found of\n") + places +
         message("one option a line as name=value (resolve=1, types=jpg,png, proxy=HOST:PORT;\n"
                 "# and ; start comments); the command line's options come after it and win.\n"
                 "--config FILE reads FILE instead, --no-config none.\n");
}

std::string resolveExplanation() {
  return message(
         "Without --resolve a picture address runs from the last \"http\" before each\n"
         "\".jpg\" or \".gif\" in the page. With --resolve it is the address written there,\n"
         "taken as a browser takes it: relative to the page (or to its <base href>),\n"
         "\"//host/...\" and \"/path\" forms, \"http:\\/\\/\" in scripts and \"&amp;\" included.\n"
         "For example, in http://example.com/forum/t1.html the mentions\n"
         "  <img src=\"attachments/a.jpg\">      give http://example.com/forum/attachments/a.jpg\n"
         "  <img src=\"//img.example.net/b.jpg\"> give http://img.example.net/b.jpg\n"
         "where without --resolve they give no address, or one that runs over the\n"
         "markup from an earlier \"http\" to the mention.\n");
}

bool enterDirectories(const std::vector<std::string>& directories, std::string* error) {
  namespace fs = std::filesystem;
  // Each directory is created when missing and then made current, so later names are relative to
  // earlier ones and "-C a -C b" ends in a/b. The first failure stops the loop and leaves current
  // the directories entered so far.
  for (const std::string& dir : directories) {
    std::error_code failure;
    const fs::path path = fs::u8path(dir);
    if (!fs::is_directory(path, failure)) fs::create_directories(path, failure);
    if (failure) {
      *error = formatMessage("cannot create directory '{1}': {2}", {dir, failure.message()});
      return false;
    }
    fs::current_path(path, failure);
    if (failure) {
      *error = formatMessage("cannot change to directory '{1}': {2}", {dir, failure.message()});
      return false;
    }
  }
  return true;
}

}  // namespace varnelo
