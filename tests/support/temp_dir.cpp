/*
 * Creates a uniquely named directory under the system temporary directory and removes it with all
 * its contents when the owner goes, switches the working directory for one scope and back, and
 * reads a whole file as raw bytes.
 */
#include "support/temp_dir.h"

#include <fstream>
#include <iterator>
#include <random>
#include <system_error>

namespace varnelo::testing {

TempDir::TempDir() {
  // A fresh name made by create_directory itself, so two tests (or two
  // processes) never share a directory; the same on every platform.
  std::random_device seed;
  std::mt19937_64 random(seed());
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path candidate = base / ("varnelo-test-" + std::to_string(random() % 1000000000000ULL));
    std::error_code error;
    // create_directory returns false when the name already exists, so a collision just tries
    // another number; after 100 collisions path_ stays empty and the destructor removes nothing.
    if (std::filesystem::create_directory(candidate, error)) {
      path_ = candidate;
      return;
    }
  }
}

TempDir::~TempDir() {
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

ScopedCurrentDir::ScopedCurrentDir(const std::filesystem::path& dir)
    : previous_(std::filesystem::current_path()) {
  std::filesystem::current_path(dir);
}

ScopedCurrentDir::~ScopedCurrentDir() {
  std::error_code ignored;
  std::filesystem::current_path(previous_, ignored);
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace varnelo::testing
