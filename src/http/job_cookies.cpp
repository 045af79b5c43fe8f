/*
 * Reads cookies.txt text line by line into a jar, counting malformed lines and dropping expired
 * cookies, then copies the loaded jar into seed_ so that beginJob can put it back later. For a
 * request or an answer, cookieOriginOfUrl turns the URL into an origin (secure flag, lower-case
 * host, path) that the jar matches against. Answers feed their Set-Cookie values into the same
 * jar. Every read or change of jar_ and seed_ holds mutex_.
 */
#include "http/job_cookies.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/public_suffix.h"

namespace varnelo {

namespace {

std::string lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool startsWithNoCase(const std::string& text, const std::string& lowerPrefix) {
  return text.size() >= lowerPrefix.size() && lowered(text.substr(0, lowerPrefix.size())) == lowerPrefix;
}

std::vector<std::string> splitAt(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

// One line of a cookie file as a cookie; false when it is none.
bool cookieOfLine(std::string line, platform::Cookie* cookie) {
  bool httpOnly = false;
  // The prefix is matched in any letter case; the 10 erased bytes are its length, so the domain
  // field follows.
  if (startsWithNoCase(line, "#httponly_")) {
    line.erase(0, 10);
    httpOnly = true;
  }
  (void)httpOnly;  // the program runs no scripts: every cookie is sent alike
  std::vector<std::string> fields = splitAt(line, '\t');
  // A cookie with an empty value may lose its last tab to an editor.
  if (fields.size() == 6) fields.emplace_back();
  // A tab inside a value gives eight fields, and the line is rejected.
  if (fields.size() != 7) return false;
  std::string domain = lowered(fields[0]);
  const std::string subdomains = lowered(fields[1]);
  const std::string secure = lowered(fields[3]);
  if (subdomains != "true" && subdomains != "false") return false;
  if (secure != "true" && secure != "false") return false;
  // A leading dot marks a cookie for subdomains even when the flag says FALSE (see hostOnly
  // below).
  const bool leadingDot = !domain.empty() && domain[0] == '.';
  while (!domain.empty() && domain[0] == '.') domain.erase(0, 1);
  // A domain of dots alone ends up empty here and is refused.
  if (domain.empty() || domain.find_first_of(" /:") != std::string::npos) return false;
  const std::string& expiry = fields[4];
  // At most 18 digits always fit in a long long, so the strtoll below cannot overflow.
  if (expiry.empty() || expiry.size() > 18 ||
      !std::all_of(expiry.begin(), expiry.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
    return false;
  if (fields[5].empty()) return false;
  // Tabs cannot be left in a field after the split, so any control byte found here is some other
  // one.
  for (const std::string& field : fields) {
    if (std::any_of(field.begin(), field.end(), [](char c) {
          const auto byte = static_cast<unsigned char>(c);
          return byte < 0x20 || byte == 0x7F;
        }))
      return false;
  }
  *cookie = platform::Cookie();
  cookie->domain = domain;
  cookie->hostOnly = subdomains == "false" && !leadingDot;
  // A path that is empty or does not start with "/" becomes "/".
  cookie->path = fields[2].empty() || fields[2][0] != '/' ? std::string("/") : fields[2];
  cookie->secure = secure == "true";
  cookie->expires = static_cast<std::time_t>(std::strtoll(expiry.c_str(), nullptr, 10));
  cookie->name = fields[5];
  cookie->value = fields[6];
  return true;
}

}  // namespace

bool cookieOriginOfUrl(const Text& url, platform::CookieOrigin* origin) {
  std::size_t start = 0;
  if (startsWithNoCase(url, "https://")) {
    start = 8;
    origin->secure = true;
  } else if (startsWithNoCase(url, "http://")) {
    start = 7;
    origin->secure = false;
  } else {
    return false;
  }
  // min turns a missing "/", "?" or "#" (npos) into the end of the url.
  const std::size_t authorityEnd = std::min(url.find_first_of("/?#", start), url.size());
  std::string authority = url.substr(start, authorityEnd - start);
  const std::size_t at = authority.rfind('@');
  if (at != std::string::npos) authority.erase(0, at + 1);
  std::string host;
  // A bracketed IPv6 host is kept without its brackets; "[]" leaves an empty host and fails below.
  if (!authority.empty() && authority[0] == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string::npos) return false;
    host = authority.substr(1, close - 1);
  } else {
    host = authority.substr(0, authority.find(':'));
  }
  while (!host.empty() && host.back() == '.') host.pop_back();
  if (host.empty()) return false;
  origin->host = lowered(host);
  std::string path = url.substr(authorityEnd);
  path = path.substr(0, path.find_first_of("?#"));
  origin->path = path.empty() ? std::string("/") : path;
  return true;
}

int JobCookieJar::load(const std::string& path, CookieFileReport* report) {
  std::string content;
  // On a failed read the report is left as it was.
  const int failure = platform::readWholeFile(path, content);
  if (failure != 0) return failure;
  loadText(content, std::time(nullptr), report);
  return 0;
}

void JobCookieJar::loadText(const std::string& content, std::time_t now, CookieFileReport* report) {
  std::lock_guard guard(mutex_);
  std::vector<std::string> lines = splitAt(content, '\n');
  // A byte order mark can only open the first line.
  if (!lines.empty() && lines[0].rfind("\xEF\xBB\xBF", 0) == 0) lines[0].erase(0, 3);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string& line = lines[i];
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const bool blank = line.find_first_not_of(" \t") == std::string::npos;
    // A line that is not blank has a first byte to test. Lines starting with "#" are comments
    // unless they carry the HttpOnly prefix.
    if (blank || (line[0] == '#' && !startsWithNoCase(line, "#httponly_"))) continue;
    platform::Cookie cookie;
    if (!cookieOfLine(line, &cookie)) {
      // The report is added to, not reset: only the first skip it ever counts records its line
      // number, counted from 1.
      if (report->skippedLines++ == 0) report->firstSkippedLine = i + 1;
      continue;
    }
    // A cookie for a public suffix ("com.cn") would go to every site below
    // it: it goes to that very name alone, as a response from there could
    // set it.
    if (platform::isPublicSuffix(cookie.domain)) cookie.hostOnly = true;
    // An expiry of 0 marks a session cookie, which is always kept.
    if (cookie.expires != 0 && cookie.expires <= now) {
      ++report->expired;
      continue;
    }
    jar_.keep(std::move(cookie), false);
    ++report->loaded;
  }
  // The seed is taken after every line is in, so beginJob returns to the file's full set.
  seed_ = jar_;
}

void JobCookieJar::beginJob() {
  std::lock_guard guard(mutex_);
  // Cookies set by answers since loading are dropped.
  jar_ = seed_;
}

Text JobCookieJar::cookieTextFor(const Text& url) {
  platform::CookieOrigin origin;
  // The url is parsed before the lock is taken, so a bad url never waits on it.
  if (!cookieOriginOfUrl(url, &origin)) return Text();
  std::lock_guard guard(mutex_);
  return jar_.cookieTextFor(origin, std::time(nullptr));
}

void JobCookieJar::takeAnswer(const Text& url, const Text& responseHeaders) {
  std::vector<std::string> values;
  // Header lines are split at LF with any CR trimmed; the value keeps its leading space.
  for (std::string& line : splitAt(responseHeaders, '\n')) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!startsWithNoCase(line, "set-cookie:")) continue;
    values.push_back(line.substr(11));
  }
  // No Set-Cookie line means no parse and no lock.
  if (values.empty()) return;
  platform::CookieOrigin origin;
  if (!cookieOriginOfUrl(url, &origin)) return;
  // One time stamp serves every value of this answer.
  const std::time_t now = std::time(nullptr);
  std::lock_guard guard(mutex_);
  for (const std::string& value : values) jar_.take(value, origin, now);
}

std::size_t JobCookieJar::size() {
  std::lock_guard guard(mutex_);
  return jar_.size();
}

}  // namespace varnelo
