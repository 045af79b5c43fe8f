// The cost of the picture request's cookie store in a whole job: 2000
// pictures whose answers each set 10 new cookie names, against the same job
// without cookies, both served by nginx on loopback. The figure to watch is
// `ratio` (the job with cookies over the job without); the goal is 1.5 at
// most.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/engine.h"
#include "app/memory_controls.h"
#include "bench_support.h"

namespace varnelo {
namespace {

namespace fs = std::filesystem;
using bench::freePort;
using bench::Nginx;
using bench::processCpuSeconds;
using bench::ScratchDir;
using bench::waitForListener;

constexpr int kPages = 8;
constexpr int kPicturesPerPage = 250;  // 2000 in all, under the walk's 255 per extension
constexpr std::size_t kPictureBytes = 8 * 1024;
constexpr int kCookiesPerAnswer = 10;

// The lines of nginx's server block by which every answer below /c/ sets 10
// cookies of names never seen before (made of the request's own id), and
// below /n/ none.
std::string cookieSettingLocation() {
  std::string lines = "    location /c/ {\n";
  for (int i = 0; i < kCookiesPerAnswer; ++i)
    lines += "      add_header Set-Cookie \"k" + std::to_string(i) + "_$request_id=1\";\n";
  return lines + "    }\n";
}

// Writes the pages and pictures below `root`/`dir` and returns the address
// list of the job.
std::string writeSite(const fs::path& root, const std::string& dir, const std::string& base) {
  fs::create_directories(root / dir / "img");
  std::string list;
  for (int page = 1; page <= kPages; ++page) {
    std::string html = "<html><head><title>" + dir + " page " + std::to_string(page) + "</title></head><body>\n";
    for (int k = 1; k <= kPicturesPerPage; ++k) {
      const std::string name = std::to_string(page) + "-" + std::to_string(k) + ".jpg";
      std::ofstream(root / dir / "img" / name, std::ios::binary)
          << std::string(kPictureBytes, static_cast<char>('a' + k % 26));
      html += "<img src=\"" + base + "/" + dir + "/img/" + name + "\">\n";
    }
    std::ofstream(root / dir / ("p" + std::to_string(page) + ".html"), std::ios::binary) << html + "</body></html>\n";
    if (page > 1) list += "\r\n";
    list += base + "/" + dir + "/p" + std::to_string(page) + ".html";
  }
  return list;
}

// Wall seconds of the job over `list`, run in a fresh directory below
// `dir`; `files` gets the number of pictures saved.
double runJob(const fs::path& dir, const std::string& list, std::size_t& files) {
  const fs::path out = dir / "out";
  fs::create_directories(out);
  const fs::path previous = fs::current_path();
  fs::current_path(out);
  MemoryControls controls(list);
  Engine engine(controls);
  const auto start = std::chrono::steady_clock::now();
  engine.startDownload();
  engine.waitUntilIdle();
  const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
  files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(out / "data" / "pic"))
    files += entry.is_regular_file() && entry.path().extension() == ".jpg" ? 1 : 0;
  fs::current_path(previous);
  std::error_code ignored;
  fs::remove_all(out, ignored);
  return wall.count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The two jobs in turns, kRounds times each, so that a busy machine weighs
// on both alike; the figures are medians. Wall time includes nginx's share
// of the CPU; the process's own CPU time is reported beside it.
void BM_CookieSettingPicturesAgainstNone(benchmark::State& state) {
  constexpr int kRounds = 11;
  ScratchDir dir;
  const fs::path root = dir.path() / "site";
  fs::create_directories(dir.path() / "tmp");
  const int port = freePort();
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  const std::string withCookies = writeSite(root, "c", base);
  const std::string without = writeSite(root, "n", base);
  Nginx nginx(dir.path(), root, port, "  large_client_header_buffers 4 64k;\n", cookieSettingLocation());
  if (!nginx.started() || !waitForListener(port)) {
    state.SkipWithError("nginx could not be started");
    return;
  }
  for (auto _ : state) {
    std::vector<double> plainWall, cookieWall, plainCpu, cookieCpu;
    std::size_t plainFiles = 0, cookieFiles = 0;
    for (int round = 0; round < kRounds; ++round) {
      double cpu = processCpuSeconds();
      plainWall.push_back(runJob(dir.path(), without, plainFiles));
      plainCpu.push_back(processCpuSeconds() - cpu);
      cpu = processCpuSeconds();
      cookieWall.push_back(runJob(dir.path(), withCookies, cookieFiles));
      cookieCpu.push_back(processCpuSeconds() - cpu);
    }
    state.SetIterationTime(median(cookieWall));
    state.counters["without_cookies_s"] = median(plainWall);
    state.counters["with_cookies_s"] = median(cookieWall);
    state.counters["ratio"] = median(cookieWall) / median(plainWall);
    state.counters["cpu_without_s"] = median(plainCpu);
    state.counters["cpu_with_s"] = median(cookieCpu);
    state.counters["cpu_ratio"] = median(cookieCpu) / median(plainCpu);
    state.counters["pictures_without"] = static_cast<double>(plainFiles);
    state.counters["pictures_with"] = static_cast<double>(cookieFiles);
  }
}
BENCHMARK(BM_CookieSettingPicturesAgainstNone)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace varnelo

BENCHMARK_MAIN();
