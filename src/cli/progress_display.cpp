#include "cli/progress_display.h"

#include <algorithm>
#include <cstdio>

#include "app/messages.h"

#include "platform/console.h"
#include "text/code_page.h"

namespace varnelo::cli {

namespace {

// One decoded UTF-8 character: its code point (or the byte itself when the
// sequence is invalid) and its length in bytes.
struct Decoded {
  char32_t codePoint;
  size_t length;
  bool valid = true;
};

Decoded decodeAt(std::string_view s, size_t i) {
  const auto lead = static_cast<unsigned char>(s[i]);
  size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
  if (length == 0 || length > 4 || i + length > s.size()) return {lead, 1, false};
  char32_t cp = length == 1 ? lead : lead & (0x7F >> length);
  for (size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(s[i + k]);
    if ((next & 0xC0) != 0x80) return {lead, 1, false};
    cp = (cp << 6) | (next & 0x3F);
  }
  return {cp, length};
}

bool isWide(char32_t cp) {
  return (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0xA4CF && cp != 0x303F) ||
         (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xF900 && cp <= 0xFAFF) ||
         (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFF60) ||
         (cp >= 0xFFE0 && cp <= 0xFFE6) || (cp >= 0x20000 && cp <= 0x3FFFD);
}

bool isControl(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

// "; N waiting to retry" while slots wait to retry, else nothing.
std::string retryingText(const DisplayState& state) {
  const auto waiting = std::count(state.waitingToRetry.begin(), state.waitingToRetry.end(), true);
  return waiting == 0 ? std::string() : formatMessage("; {1} waiting to retry", {std::to_string(waiting)});
}

// The cursor must come back even when the user interrupts a live display.
constexpr char kShowCursorOnInterrupt[] = "\x1b[?25h\n";

}  // namespace

namespace {

// countsText without the size: the live display tells the bytes on a line
// of their own, as they arrive.
std::string pagesAndPicturesText(const JobTally& t) {
  const auto n = [](std::uint64_t count) { return std::to_string(count); };
  return formatMessage("pages: {1} saved, {2} skipped, {3} failed; pictures: {4} saved, {5} empty, {6} failed",
                       {n(t.pagesSaved()), n(t.pagesSkipped), n(t.pagesFailed), n(t.picturesSaved),
                        n(t.picturesEmpty), n(t.picturesFailed)});
}

}  // namespace

std::string countsText(const JobTally& t) { return pagesAndPicturesText(t) + "; " + humanBytes(t.pictureBytes); }

int displayWidth(std::string_view utf8) {
  int width = 0;
  for (size_t i = 0; i < utf8.size();) {
    const Decoded d = decodeAt(utf8, i);
    width += isWide(d.codePoint) ? 2 : 1;
    i += d.length;
  }
  return width;
}

std::string fitToColumns(std::string_view utf8, int columns) {
  std::string shown;
  if (columns < 1) return shown;
  const bool cut = displayWidth(utf8) > columns;
  const std::string_view ellipsis = columns >= 4 ? "..." : "";
  const int room = cut ? columns - static_cast<int>(ellipsis.size()) : columns;
  shown.reserve(std::min(utf8.size(), static_cast<std::size_t>(columns) * 4 + ellipsis.size()));
  int width = 0;
  for (size_t i = 0; i < utf8.size();) {
    const Decoded d = decodeAt(utf8, i);
    const int w = isWide(d.codePoint) ? 2 : 1;
    if (width + w > room) break;
    if (!d.valid || isControl(d.codePoint)) {
      shown += '?';
    } else {
      shown.append(utf8.substr(i, d.length));
    }
    width += w;
    i += d.length;
  }
  if (cut) shown.append(ellipsis);
  return shown;
}

namespace {

// The bytes of the first characters of `utf8` that take at most `columns`.
std::size_t headBytes(std::string_view utf8, int columns) {
  int width = 0;
  std::size_t i = 0;
  while (i < utf8.size()) {
    const Decoded d = decodeAt(utf8, i);
    const int w = isWide(d.codePoint) ? 2 : 1;
    if (width + w > columns) break;
    width += w;
    i += d.length;
  }
  return i;
}

// Where the last characters of `utf8` that take at most `columns` start:
// the first character after which no more than `columns` are left.
std::size_t tailStart(std::string_view utf8, int columns) {
  const long long total = displayWidth(utf8);
  long long before = 0;
  std::size_t i = 0;
  while (i < utf8.size() && total - before > columns) {
    const Decoded d = decodeAt(utf8, i);
    before += isWide(d.codePoint) ? 2 : 1;
    i += d.length;
  }
  return i;
}

// `line` in pieces of at most `columns` columns each (whole characters).
std::vector<std::string> wrapped(const std::string& line, int columns) {
  std::vector<std::string> pieces;
  std::string_view rest = line;
  while (!rest.empty()) {
    std::size_t take = headBytes(rest, std::max(columns, 2));
    if (take == 0) take = rest.size();
    pieces.emplace_back(rest.substr(0, take));
    rest.remove_prefix(take);
  }
  return pieces;
}

}  // namespace

std::string cutInMiddle(std::string_view utf8, int columns) {
  if (displayWidth(utf8) <= columns || columns < 5) return fitToColumns(utf8, columns);
  const int kept = columns - 3;
  const int head = (kept + 1) / 2;
  const std::string_view start = utf8.substr(0, headBytes(utf8, head));
  const std::string_view end = utf8.substr(std::max(tailStart(utf8, kept - displayWidth(start)), start.size()));
  return fitToColumns(start, head) + "..." + fitToColumns(end, kept);
}

void RateMeter::note(double seconds, std::uint64_t count) {
  notes_.emplace_back(seconds, count);
  // One note older than the window stays, so the window is always spanned.
  while (notes_.size() > 2 && notes_[1].first <= seconds - kWindowSeconds) notes_.erase(notes_.begin());
}

double RateMeter::perSecond() const {
  if (notes_.size() < 2) return 0;
  const auto& [firstSeconds, firstCount] = notes_.front();
  const auto& [lastSeconds, lastCount] = notes_.back();
  if (lastSeconds - firstSeconds < 0.05 || lastCount < firstCount) return 0;
  return static_cast<double>(lastCount - firstCount) / (lastSeconds - firstSeconds);
}

std::string utf8ForColumns(const Text& text, int columns) {
  // Each character takes at most two bytes and at least one column, so the
  // first 2 * (columns + 1) bytes show more than `columns` columns whenever
  // the text goes on past them; a character cut at their end lies beyond
  // what is shown.
  const std::size_t enough = 2 * (static_cast<std::size_t>(std::max(columns, 0)) + 1);
  return gbkToUtf8(std::string_view(text).substr(0, enough));
}

std::string_view barGlyph(int value) {
  static constexpr std::string_view glyphs[] = {" ", "\u2581", "\u2582", "\u2583", "\u2584",
                                                "\u2585", "\u2586", "\u2587", "\u2588"};
  const int v = std::clamp(value, 0, 100);
  return glyphs[(v * 8 + 99) / 100];
}

std::string clockText(double seconds) {
  const long total = seconds <= 0 ? 0 : static_cast<long>(seconds);
  char buffer[32];
  if (total < 3600) {
    std::snprintf(buffer, sizeof buffer, "%ld:%02ld", total / 60, total % 60);
  } else {
    std::snprintf(buffer, sizeof buffer, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
  }
  return buffer;
}

std::vector<std::string> liveFrame(const DisplayState& state, int columns) {
  std::string bars = "\xE7\xBA\xBF\xE7\xA8\x8B\xE6\xB1\xA0 \xE2\x96\x95";  // "线程池 ▕"
  for (size_t i = 0; i < state.bars.size(); ++i) {
    if (i > 0) bars += ' ';
    bars.append(state.waitingToRetry[i] ? std::string_view("r") : barGlyph(state.bars[i]));
  }
  bars += "\xE2\x96\x8F";  // "▏"
  std::vector<std::string> lines = {
      fitToColumns(bars, columns), fitToColumns(state.status, columns),
      fitToColumns(pagesAndPicturesText(state.tally) + retryingText(state), columns),
      fitToColumns(formatMessage("received {1}, {2}/s; {3}",
                                 {humanBytes(state.receivedBytes),
                                  humanBytes(static_cast<std::uint64_t>(state.bytesPerSecond)),
                                  clockText(state.elapsedSeconds)}),
                   columns)};
  for (const FailureNote& failure : state.failures) {
    for (std::string& piece : wrapped(failureLine(failure, columns), columns)) lines.push_back(std::move(piece));
  }
  return lines;
}

std::string plainLine(const DisplayState& state) {
  std::string line = "[";
  line += clockText(state.elapsedSeconds);
  line += "] ";
  line += countsText(state.tally);
  line += retryingText(state);
  line += "; ";
  line += fitToColumns(state.status, kLogLineColumns);
  return line;
}

ProgressDisplay::ProgressDisplay(Mode mode, int fd, Sampler sampler,
                                 std::chrono::milliseconds plainInterval)
    : mode_(mode), fd_(fd), sampler_(std::move(sampler)), plainInterval_(plainInterval) {
  if (mode_ == Mode::live) {
    platform::setInterruptFarewell(kShowCursorOnInterrupt);
    writeAll("\x1b[?25l");
  }
  thread_ = std::thread([this] { run(); });
}

ProgressDisplay::~ProgressDisplay() { stop(); }

void ProgressDisplay::stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
  if (mode_ == Mode::live) {
    drawLive();
    writeAll("\x1b[?25h");
    platform::setInterruptFarewell(nullptr);
  }
}

void ProgressDisplay::run() {
  const auto period = mode_ == Mode::live ? std::chrono::milliseconds(100) : plainInterval_;
  auto next = std::chrono::steady_clock::now() + period;
  std::unique_lock lock(mutex_);
  while (!wake_.wait_until(lock, next, [this] { return stopping_; })) {
    lock.unlock();
    if (mode_ == Mode::live) {
      drawLive();
    } else {
      writeAll(plainLine(sampler_()) + "\n");
    }
    lock.lock();
    next += period;
    const auto now = std::chrono::steady_clock::now();
    if (next < now) next = now + period;  // after a stall, do not draw in a burst
  }
}

void ProgressDisplay::drawLive() {
  const std::vector<std::string> lines = liveFrame(sampler_(), platform::terminalColumns(fd_) - 1);
  std::string out;
  // Back to the first line of the previous frame, then overwrite it line by line.
  if (linesDrawn_ > 0) out += "\x1b[" + std::to_string(linesDrawn_) + "F";
  for (const std::string& line : lines) out += "\x1b[2K" + line + "\n";
  linesDrawn_ = static_cast<int>(lines.size());
  writeAll(out);
}

void ProgressDisplay::writeAll(const std::string& bytes) {
  // A closed or broken standard error is no reason to stop the job.
  platform::writeAll(fd_, bytes);
}

}  // namespace varnelo::cli
