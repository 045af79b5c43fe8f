#include "cli/cli_args.h"

#include <cctype>
#include <cstddef>
#include <set>

#include "app/retry_policy.h"

#ifndef VARNELO_VERSION
#define VARNELO_VERSION "unknown"
#endif

namespace varnelo::cli {

namespace {

constexpr std::size_t kMaxExtensionLength = 10;

// The value of an option that takes one: "--name=VALUE" or "-CVALUE" in
// `arg` itself, else the next argument (consumed). False when there is none.
bool takeValue(const std::string& arg, const std::string& name, const std::vector<std::string>& args,
               std::size_t* index, std::string* value) {
  if (arg.size() > name.size()) {
    // "--name=VALUE", or the short option's value written right after it.
    const std::size_t skip = name.size() + (name.rfind("--", 0) == 0 ? 1 : 0);
    *value = arg.substr(skip);
    return true;
  }
  if (*index + 1 >= args.size()) return false;
  *value = args[++*index];
  return true;
}

// True when `arg` is the option `name` alone or with its value attached.
bool isOptionWithValue(const std::string& arg, const std::string& name) {
  if (arg == name) return true;
  if (name.rfind("--", 0) == 0) return arg.rfind(name + "=", 0) == 0;
  return arg.rfind(name, 0) == 0;  // -CDIR
}

bool parseRetries(const std::string& text, int* retries) {
  if (text.empty() || text.size() > 2) return false;
  int n = 0;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    n = n * 10 + (c - '0');
  }
  if (n > kMaxRetries) return false;
  *retries = n;
  return true;
}

}  // namespace

bool parsePictureTypes(const std::string& list, std::vector<std::string>* extensions,
                       std::string* error) {
  if (list.empty()) {
    *error = "--types wants a list of extensions, such as 'jpg,gif,png,webp'";
    return false;
  }
  std::vector<std::string> result;
  std::set<std::string> seen;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = list.find(',', start);
    const std::string item = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (item.empty()) {
      *error = "--types '" + list + "' has an empty extension";
      return false;
    }
    if (item.find('.') != std::string::npos) {
      *error = "--types '" + list + "': write extensions without dots ('png', not '.png')";
      return false;
    }
    std::string lower;
    for (char c : item) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte >= 0x80 || !std::isalnum(byte)) {
        *error = "--types '" + list + "': extension '" + item + "' may hold only letters A-Z and digits";
        return false;
      }
      lower.push_back(static_cast<char>(std::tolower(byte)));
    }
    if (item.size() > kMaxExtensionLength) {
      *error = "--types '" + list + "': extension '" + item + "' is longer than " +
               std::to_string(kMaxExtensionLength) + " characters";
      return false;
    }
    if (!seen.insert(lower).second) {
      *error = "--types '" + list + "' names '" + lower + "' twice";
      return false;
    }
    result.push_back("." + lower);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  *extensions = std::move(result);
  return true;
}

CliArgs parseCliArgs(const std::vector<std::string>& args) {
  CliArgs result;
  bool wantHelp = false;
  bool wantVersion = false;
  bool haveFile = false;
  bool optionsEnded = false;
  std::string firstError;
  auto fail = [&](std::string message) {
    if (firstError.empty()) firstError = std::move(message);
  };

  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool isOption = !optionsEnded && arg.size() > 1 && arg[0] == '-';
    std::string value;
    auto valueOf = [&](const std::string& name) {
      if (takeValue(arg, name, args, &i, &value)) return true;
      fail("option '" + name + "' needs a value");
      return false;
    };
    if (isOption && arg == "--") {
      optionsEnded = true;
    } else if (isOption && (arg == "--help" || arg == "-h")) {
      wantHelp = true;
    } else if (isOption && (arg == "--version" || arg == "-V")) {
      wantVersion = true;
    } else if (isOption && arg == "--no-skip") {
      result.noSkip = true;
    } else if (isOption && arg == "--skip-done") {
      result.skipDone = true;
    } else if (isOption && isOptionWithValue(arg, "--types")) {
      std::string error;
      if (valueOf("--types") && !parsePictureTypes(value, &result.pictureExtensions, &error)) fail(error);
    } else if (isOption && isOptionWithValue(arg, "--retries")) {
      if (valueOf("--retries") && !parseRetries(value, &result.retries)) {
        fail("--retries wants a whole number from 0 to " + std::to_string(kMaxRetries) + ", not '" +
             value + "'");
      }
    } else if (isOption && isOptionWithValue(arg, "--failed")) {
      if (valueOf("--failed")) {
        if (value.empty()) fail("--failed wants a file name");
        result.failedPath = value;
      }
    } else if (isOption && isOptionWithValue(arg, "-C")) {
      if (valueOf("-C")) {
        if (value.empty()) fail("-C wants a directory name");
        result.directories.push_back(value);
      }
    } else if (isOption) {
      fail("unknown option '" + arg + "'");
    } else if (arg.empty()) {
      fail("empty list file name");
    } else if (haveFile) {
      fail("more than one list file given ('" + result.listPath + "' and '" + arg + "')");
    } else {
      haveFile = true;
      result.listPath = arg;
    }
  }

  if (wantHelp) {
    result.action = CliArgs::Action::help;
  } else if (wantVersion) {
    result.action = CliArgs::Action::version;
  } else if (!firstError.empty()) {
    result.action = CliArgs::Action::usageError;
    result.error = firstError;
  }
  return result;
}

std::string usageText() {
  return "Usage: varnelo-cli [--no-skip] [FILE|-]\n"
         "       varnelo-cli [OPTION]... [FILE|-]\n"
         "Downloads the pictures mentioned in a list of web pages, one address a line,\n"
         "into ./data/pic/<name>/ and ./data/no_pic/<name>/ below the current directory.\n"
         "The list (UTF-8 or ASCII) comes from FILE, or from standard input when FILE\n"
         "is '-' or absent.\n"
         "\n"
         "  --no-skip       also fetch pages whose folder ./data/<name> already exists\n"
         "  --skip-done     skip the pages that earlier runs finished (see below)\n"
         "  --types LIST    picture extensions to fetch, in order (default jpg,gif)\n"
         "  --retries N     retry a request that failed for a passing reason N times (0-10)\n"
         "  --failed FILE   list the pages that failed, or lost pictures, in FILE at the end\n"
         "  -C DIR          work in DIR (created if missing); FILEs are relative to it\n"
         "  --help          show this text and exit\n"
         "  --version       show the version and exit\n"
         "\n"
         "Progress goes to standard error, with one line for each failed page or\n"
         "picture and its reason (on a terminal, the last few below the display).\n"
         "At the end one summary line goes to standard output:\n"
         "  pages: N saved (N with pictures, N without), N skipped, N failed;\n"
         "  pictures: N saved, N empty, N failed; BYTES bytes (SIZE); SECONDS s\n"
         "with \"; interrupted\" added when Ctrl-C or a termination request stopped\n"
         "the job. An empty picture is a mention with no address before it, or one\n"
         "whose answer was empty: nothing to save, and no failure.\n"
         "Each page that ended well is noted in ./data/.varnelo-done; --skip-done\n"
         "skips the pages noted there (without that file: those with a folder).\n"
         "--failed FILE is written only at the end, or when interrupted (then with\n"
         "the pages not done yet); a link is written through, a pipe or device to.\n"
         "\n"
         "Exit status:\n"
         "  0    every page and picture ended well (saved, skipped, or empty)\n"
         "  1    a page or picture failed, or the --failed FILE could not be written\n"
         "  2    usage error, unreadable list, or -C DIR or --failed FILE not usable\n"
         "  130  interrupted by Ctrl-C; 143: by a termination request\n";
}

std::string versionText() { return std::string("varnelo-cli ") + VARNELO_VERSION + "\n"; }

}  // namespace varnelo::cli
