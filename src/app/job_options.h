// The job options that both front ends take on their command line, and the
// pieces of reading a command line that both share: values that are missing
// are told as such, an unknown option gets the nearest known one suggested.
#pragma once

#include <string>
#include <vector>

#include "app/job_settings.h"

namespace varnelo {

// What the job options ask for; the defaults are the window's job.
struct JobOptions {
  // --types: the picture extensions to walk, in order, lower case, each with
  // its dot.
  std::vector<std::string> pictureExtensions{".jpg", ".gif"};
  // --retries: 0 to 10.
  int retries = 0;
  // --skip-done: also skip pages saved below ./data/pic or ./data/no_pic.
  bool skipDone = false;
  // --resolve: picture addresses as a browser resolves them.
  bool resolveAddresses = false;
  // --per-host: at most this many requests at once to one host; 0: no limit.
  int perHostLimit = 0;
  // -C: the directories to change into, in order, each relative to the one
  // before.
  std::vector<std::string> directories;
  // --cookies: the cookies.txt file that seeds the job's cookie jar; empty:
  // none.
  std::string cookiesFile;
  // --referer: picture, page, none, or an address.
  RefererMode referer = RefererMode::picture;
  std::string refererAddress;
  // --user-agent: empty for each request's own.
  std::string userAgent;
  // --header: "Name: value" lines, in order.
  std::vector<std::string> headers;
  // --proxy: "host:port", and the Basic credentials (unescaped) when given.
  std::string proxy;
  std::string proxyUser;
  std::string proxyPassword;
  // The settings file whose options were read first; empty: none.
  std::string settingsFile;
};

// The engine settings that `options` ask for (everything but -C and the
// cookie file, which loadJobCookies reads).
JobSettings jobSettingsOf(const JobOptions& options);

// Seeds `settings` with a cookie jar from the --cookies file when one is
// named. False, with a one-line reason that names the file in `*error`, when
// the file cannot be read; `*warning` gets one line about skipped lines, if
// any, else stays empty.
bool loadJobCookies(const JobOptions& options, JobSettings* settings, std::string* error, std::string* warning);

// The names of the job options, as a front end lists what it knows.
const std::vector<std::string>& jobOptionNames();

// What became of an argument offered to takeJobOption.
enum class OptionTake { notJobOption, taken, failed };

// Reads the job option at args[*index], if it is one, into `*options`,
// moving `*index` past a value it takes from the next argument. Options that
// take a value take the next argument or, for the long ones, "=VALUE"
// ("-CDIR" for -C). `knownOptions` are all the options of the front end: a
// value that is one of them is taken as missing. On failed, `*error` says
// what is wrong in one line; on notJobOption, that the option is unknown (see
// unknownOptionMessage), for a front end with no option of its own left.
OptionTake takeJobOption(const std::vector<std::string>& args, std::size_t* index,
                         const std::vector<std::string>& knownOptions, JobOptions* options, std::string* error);

// True when `arg` is the option `name` alone or with its value attached
// ("--name=VALUE", or "-CVALUE" for a short one).
bool isOptionWithValue(const std::string& arg, const std::string& name);

// The value of the option `name` that stands at args[*index]: attached to it,
// else the next argument (consumed). False, with "option 'NAME' needs a
// value" in `*error`, when there is none or when the next argument is one of
// `knownOptions` (then not consumed). `*attached` tells where it came from.
bool takeOptionValue(const std::vector<std::string>& args, std::size_t* index, const std::string& name,
                     const std::vector<std::string>& knownOptions, std::string* value, bool* attached,
                     std::string* error);

// The message for the unknown option `arg`: "unknown option 'ARG'", followed
// by "; did you mean 'NAME'?" when one of `knownOptions` is near it (a few
// letters off, another letter case, or a start of it). An option given a
// value that takes none says so.
std::string unknownOptionMessage(const std::string& arg, const std::vector<std::string>& knownOptions);

// The number of single-byte insertions, deletions and substitutions that
// turn `a` into `b`.
std::size_t editDistance(const std::string& a, const std::string& b);

// Reads the settings file that `args` choose into `*options`, before the
// command line's own options are read over it: the file `--config FILE`
// names (it must be readable), none after `--no-config`, else, when
// `lookInDefaultPlaces`, the first of platform::settingsFilePlaces() that
// exists. Each line is "name=value" (a long option name without its dashes,
// "C" for -C; a switch takes 1/true/yes/on or 0/false/no/off, or stands
// alone), "#" and ";" start comments, "[section]" lines are ignored; UTF-8
// with or without a byte order mark, else code page 936. `*options`'s
// settingsFile gets the path read. False with "FILE:LINE: what is wrong"
// (or what is wrong with --config) in `*error`.
bool readSettingsFile(const std::vector<std::string>& args, bool lookInDefaultPlaces,
                      const std::vector<std::string>& knownOptions, JobOptions* options, std::string* error);

// Reads the settings text `content` of the file `path` into `*options` as
// readSettingsFile does.
bool readSettingsText(const std::string& content, const std::string& path,
                      const std::vector<std::string>& knownOptions, JobOptions* options, std::string* error);

// The --header VALUE as the line to send ("Name: value", one blank after
// the colon); false with a one-line reason when it is no such line (no
// name, a name with other than token characters, or a CR or LF anywhere).
bool parseHeaderOption(const std::string& value, std::string* line, std::string* error);

// The --proxy VALUE [http://][USER:PASSWORD@]HOST:PORT split into
// "host:port" and the credentials, %-escapes undone; false with a one-line
// reason otherwise.
bool parseProxyOption(const std::string& value, std::string* proxy, std::string* user, std::string* password,
                      std::string* error);

// True when `arg` asks for help: --help, -h, or "/?" (and "-?") as Windows
// programs take it.
bool isHelpOption(const std::string& arg);

// Parses the --types LIST: extensions separated by commas, without dots,
// each 1 to 10 ASCII letters or digits, none twice (in any letter case).
// Fills `*extensions` with them in order, lower case, each with a leading
// dot; false with a one-line reason in `*error` otherwise.
bool parsePictureTypes(const std::string& list, std::vector<std::string>* extensions, std::string* error);

// The help lines of the job options but -C, each starting with two spaces
// and ending in a line break.
std::string jobOptionsHelp();

// Where the settings file is looked for and how it is written, for the
// help texts: a paragraph ending in a line break.
std::string settingsFileExplanation();

// What --resolve does, with an example, for the help texts: a paragraph
// ending in a line break.
std::string resolveExplanation();

// Changes into each of `directories` in turn, creating it when missing, as
// make -C does; false with a one-line reason in `*error` when one cannot be
// used.
bool enterDirectories(const std::vector<std::string>& directories, std::string* error);

}  // namespace varnelo
