#include "app/request_lines.h"

#include <vector>

#include "text/text_ops.h"

namespace varnelo {

namespace {

// The name of the "Name: value" `line`, in lower case.
Text lineName(const Text& line) { return textLower(line.substr(0, line.find(':'))); }

// Adds `line` to `lines`, in the place of a line of the same name if any.
void putLine(std::vector<Text>& lines, const Text& line) {
  const Text name = lineName(line);
  for (Text& old : lines) {
    if (lineName(old) == name) {
      old = line;
      return;
    }
  }
  lines.push_back(line);
}

bool hasLine(const std::vector<Text>& lines, const char* lowerName) {
  for (const Text& line : lines)
    if (lineName(line) == lowerName) return true;
  return false;
}

Text joined(const std::vector<Text>& lines) {
  Text block;
  for (const Text& line : lines) {
    if (!block.empty()) block += "\r\n";
    block += line;
  }
  return block;
}

bool isHttps(const Text& url) { return textLower(url.substr(0, 8)) == "https://"; }

// The origin of `url` ("http://host:port", scheme and host in lower case,
// the scheme's own port left out); empty when it is no http or https
// address.
Text originOf(const Text& url) {
  const bool secure = isHttps(url);
  if (!secure && textLower(url.substr(0, 7)) != "http://") return Text();
  const std::size_t start = secure ? 8 : 7;
  const std::size_t end = std::min(url.find_first_of("/?#", start), url.size());
  Text authority = url.substr(start, end - start);
  const std::size_t at = authority.rfind('@');
  if (at != Text::npos) authority.erase(0, at + 1);
  authority = textLower(authority);
  const Text defaultPort = secure ? ":443" : ":80";
  if (authority.size() > defaultPort.size() &&
      authority.compare(authority.size() - defaultPort.size(), defaultPort.size(), defaultPort) == 0)
    authority.resize(authority.size() - defaultPort.size());
  return (secure ? "https://" : "http://") + authority;
}

// The lines the options give every request: agent, then the user's own.
std::vector<Text> optionLines(const JobSettings& settings, const Text& referer) {
  std::vector<Text> lines;
  if (!settings.userAgent.empty()) lines.push_back("User-Agent: " + settings.userAgent);
  if (!referer.empty()) lines.push_back("Referer: " + referer);
  for (const Text& line : settings.extraHeaders) putLine(lines, line);
  return lines;
}

}  // namespace

Text browserReferer(const Text& pageUrl, const Text& pictureUrl) {
  if (isHttps(pageUrl) && !isHttps(pictureUrl)) return Text();
  const Text pageOrigin = originOf(pageUrl);
  if (pageOrigin.empty()) return Text();
  if (pageOrigin == originOf(pictureUrl)) {
    Text whole = pageUrl.substr(0, pageUrl.find('#'));
    // No credentials go along.
    const std::size_t start = isHttps(whole) ? 8 : 7;
    const std::size_t end = std::min(whole.find_first_of("/?#", start), whole.size());
    const std::size_t at = whole.substr(start, end - start).rfind('@');
    if (at != Text::npos) whole.erase(start, at + 1);
    return whole;
  }
  return pageOrigin + "/";
}

Text pageRequestHeaders(const JobSettings& settings) {
  const Text referer = settings.referer == RefererMode::address ? settings.refererAddress : Text();
  return joined(optionLines(settings, referer));
}

PictureHeaders pictureRequestHeaders(const JobSettings& settings, const Text& pictureUrl, const Text& pageUrl) {
  Text referer;
  switch (settings.referer) {
    case RefererMode::picture: break;  // the request's own line names the picture
    case RefererMode::page: referer = browserReferer(pageUrl, pictureUrl); break;
    case RefererMode::none: break;
    case RefererMode::address: referer = settings.refererAddress; break;
  }
  std::vector<Text> lines = optionLines(settings, referer);
  PictureHeaders headers;
  const bool leaveOutReferer = settings.referer != RefererMode::picture && !hasLine(lines, "referer");
  if (leaveOutReferer) {
    // The request's default lines but its Referer, in their order.
    headers.addDefaultHeaders = false;
    if (!hasLine(lines, "accept")) lines.push_back("Accept: */*");
    if (!hasLine(lines, "accept-language")) lines.push_back("Accept-Language: zh-cn");
  }
  headers.block = joined(lines);
  return headers;
}

bool userSendsCookieLine(const JobSettings& settings) {
  for (const Text& line : settings.extraHeaders)
    if (lineName(line) == "cookie") return true;
  return false;
}

}  // namespace varnelo
