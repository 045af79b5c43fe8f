// --resolve reads a page once, in time proportional to its size, whatever
// the page holds: 16 MiB of each kind of content a page can be made of
// (ordinary markup, unclosed "<base" tags, unclosed quotes, "<" alone,
// character references, mentions without an end, unclosed scripts,
// backslashes) is walked in seconds at most; 10 000 mentions resolve in
// well under a second (in one page the walk stops at 255 per extension, so
// they are taken as 250 pages of 40, and a page of 10 000 is timed too).
// Also the page's characters for saving, from GBK and from UTF-8.
#include <benchmark/benchmark.h>

#include <string>

#include "app/picture_address.h"
#include "http/response_decoding.h"
#include "text/regex_object.h"

namespace {

const varnelo::Text kPageAddress = "http://site.test/dir/page.html";

std::string repeated(const std::string& chunk, std::size_t size) {
  std::string text;
  text.reserve(size + chunk.size());
  while (text.size() < size) text += chunk;
  text.resize(size);
  return text;
}

// The kinds of content, by number.
std::string pageOfKind(int kind, std::size_t size) {
  switch (kind) {
    case 0:
      return repeated("<div class=\"post\"><p>\xE4\xB8\xAD\xE6\x96\x87 text</p><img src=\"pic/0001.jpg?x=1&amp;y=2\">\n",
                      size);
    case 1: return repeated("<base ", size);
    case 2: return repeated("<img src=\"a.jpg ", size);
    case 3: return repeated("<", size);
    case 4: return repeated("<i title=\"&CounterClockwiseContourIntegra&#x&amp.jpg\">", size);
    case 5: return repeated("a.jpg", size);
    case 6: return repeated("<script>x='.jpg'", size);
    default: return repeated("<a href=\\\\h\\.jpg?&#233", size);
  }
}

const char* const kKindNames[] = {"markup", "unclosed <base", "unclosed quotes", "bare <", "references",
                                  "endless mention", "unclosed <script", "backslashes"};

void walkSixteenMebibytes(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  const std::string page = pageOfKind(kind, 16u << 20);
  state.SetLabel(kKindNames[kind]);
  for (auto _ : state) {
    const varnelo::PictureAddresses addresses(page, kPageAddress);
    int passes = 0;
    addresses.forEach(".jpg", [&](int, const varnelo::Text&) { ++passes; });
    addresses.forEach(".gif", [&](int, const varnelo::Text&) { ++passes; });
    benchmark::DoNotOptimize(passes);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(page.size()));
}
BENCHMARK(walkSixteenMebibytes)->DenseRange(0, 7)->Unit(benchmark::kMillisecond)->Iterations(1);

void pageWithTenThousandMentions(benchmark::State& state) {
  // The job's walk of such a page: ".jpg" up to its cap, ".gif" to the end.
  std::string page = "<base href=\"/pics/\">";
  for (int i = 0; i < 10000; ++i)
    page += "<img src=\"../\xE4\xB8\xAD/" + std::to_string(i) + ".jpg?q=" + std::to_string(i) + "\">";
  for (auto _ : state) {
    const varnelo::PictureAddresses addresses(page, kPageAddress);
    int found = 0;
    addresses.forEach(".jpg", [&](int, const varnelo::Text& address) { found += !address.empty(); });
    addresses.forEach(".gif", [&](int, const varnelo::Text& address) { found += !address.empty(); });
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(pageWithTenThousandMentions)->Unit(benchmark::kMillisecond)->Iterations(3);

void resolveTenThousandMentions(benchmark::State& state) {
  // 10 000 mentions resolved, past the cap of one walk: 250 pages of 40.
  std::string page;
  for (int i = 0; i < 40; ++i) page += "<img src=\"../\xE4\xB8\xAD/" + std::to_string(i) + ".jpg?q=\xED\x95\x9C\">";
  for (auto _ : state) {
    int found = 0;
    for (int round = 0; round < 250; ++round) {
      const varnelo::PictureAddresses addresses(page, kPageAddress);
      addresses.forEach(".jpg", [&](int, const varnelo::Text& address) { found += !address.empty(); });
    }
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(resolveTenThousandMentions)->Unit(benchmark::kMillisecond)->Iterations(3);

void pageCharactersOfSixteenMebibytes(benchmark::State& state) {
  const bool gbk = state.range(0) == 0;
  const std::string text = gbk ? repeated("<p>\xD6\xD0\xCE\xC4 text</p>\n", 16u << 20)
                               : repeated("<meta charset=utf-8><p>\xED\x95\x9C\xEA\xB5\xAD text</p>\n", 16u << 20);
  const varnelo::Bytes body(text.begin(), text.end());
  state.SetLabel(gbk ? "gbk" : "utf-8");
  for (auto _ : state) {
    varnelo::RegexObject regex;
    benchmark::DoNotOptimize(varnelo::decodePageCharacters(body, regex));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(body.size()));
}
BENCHMARK(pageCharactersOfSixteenMebibytes)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
