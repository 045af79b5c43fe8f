#include "app/job_options.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <filesystem>
#include <set>
#include <system_error>

#include "app/messages.h"
#include "app/retry_policy.h"

namespace varnelo {

namespace {

constexpr std::size_t kMaxExtensionLength = 10;
// Twenty slots make at most twenty requests at once: a higher limit is none.
constexpr int kMaxPerHost = 20;

bool isLongOption(const std::string& name) { return name.rfind("--", 0) == 0; }

// The whole number in `text` when it has one to two digits and lies within
// `low` to `high`; false otherwise.
bool parseSmallNumber(const std::string& text, int low, int high, int* number) {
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
  if (!value.empty() && value[0] == '-') {
    const bool negativeNumber = value.size() > 1 && std::all_of(value.begin() + 1, value.end(), [](char c) {
                                  return std::isdigit(static_cast<unsigned char>(c)) != 0;
                                });
    return !negativeNumber;
  }
  if (!isLast || value.empty()) return false;
  std::error_code error;
  return std::filesystem::is_regular_file(std::filesystem::u8path(value), error);
}

// True when `arg` names one of `knownOptions`, with or without a value.
bool isKnownOption(const std::string& arg, const std::vector<std::string>& knownOptions) {
  if (arg == "--" || isHelpOption(arg)) return true;
  const std::string name = arg.substr(0, arg.find('='));
  return std::find(knownOptions.begin(), knownOptions.end(), name) != knownOptions.end();
}

std::string lowered(const std::string& text) {
  std::string lower = text;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

}  // namespace

JobSettings jobSettingsOf(const JobOptions& options) {
  JobSettings settings;
  settings.pictureExtensions.assign(options.pictureExtensions.begin(), options.pictureExtensions.end());
  settings.retry.retries = options.retries;
  settings.skipSavedPages = options.skipDone;
  settings.resolveAddresses = options.resolveAddresses;
  settings.perHostLimit = options.perHostLimit;
  return settings;
}

const std::vector<std::string>& jobOptionNames() {
  static const std::vector<std::string> names{"--resolve", "--types", "--retries", "--skip-done", "--per-host", "-C"};
  return names;
}

bool isHelpOption(const std::string& arg) {
  return arg == "--help" || arg == "-h" || arg == "/?" || arg == "-?";
}

bool isOptionWithValue(const std::string& arg, const std::string& name) {
  if (arg == name) return true;
  if (isLongOption(name)) return arg.rfind(name + "=", 0) == 0;
  return arg.rfind(name, 0) == 0;  // -CDIR
}

bool takeOptionValue(const std::vector<std::string>& args, std::size_t* index, const std::string& name,
                     const std::vector<std::string>& knownOptions, std::string* value, bool* attached,
                     std::string* error) {
  const std::string& arg = args[*index];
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
  if (isKnownOption(next, knownOptions)) {
    *error = formatMessage("option '{1}' needs a value before '{2}'", {name, next});
    return false;
  }
  *value = next;
  ++*index;
  return true;
}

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
      const std::size_t allowed = known.size() >= 8 ? 3 : 2;
      const bool start = lower.size() >= 5 && knownLower.rfind(lower, 0) == 0;
      if (start) distance = std::min<std::size_t>(distance, 1);
      if (distance > allowed) continue;
    }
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
  std::vector<std::string> result;
  std::set<std::string> seen;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = list.find(',', start);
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
    if (!seen.insert(lower).second) {
      *error = formatMessage("--types '{1}' names '{2}' twice", {list, lower});
      return false;
    }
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
  if (arg == "--resolve") {
    options->resolveAddresses = true;
    return OptionTake::taken;
  }
  if (arg == "--skip-done") {
    options->skipDone = true;
    return OptionTake::taken;
  }
  std::string name;
  for (const char* valued : {"--types", "--retries", "--per-host", "-C"}) {
    if (isOptionWithValue(arg, valued)) name = valued;
  }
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
  } else {
    if (value.empty()) return fail(message("-C wants a directory name"));
    options->directories.push_back(value);
  }
  return OptionTake::taken;
}

std::string jobOptionsHelp() {
  return message("  --resolve       take each picture address as a browser resolves it (see below)\n") +
         message("  --types LIST    picture extensions to fetch, in order (default jpg,gif)\n") +
         message("  --retries N     retry a request that failed for a passing reason N times (0-10)\n") +
         message("  --skip-done     skip the pages that earlier runs finished (./data/.varnelo-done)\n") +
         message("  --per-host N    at most N requests at once to one host (1-20; default: no limit)\n");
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
