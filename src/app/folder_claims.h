// Which page of a job writes into which folder: two pages of one name never
// share a folder, so neither replaces the other's files.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

#include "text/types.h"

namespace varnelo {

// The folder name `name` (made safe, at most 120 bytes) with " (n)" after
// it, for n of 2 or more: `name` is cut at a whole character so that the
// whole stays within 120 bytes. The empty name gives "(n)". `name` itself
// for n below 2.
Text numberedFolderName(const Text& name, int n);

// The folder names the pages of one job have taken, each with the address
// that took it. Thread-safe.
class FolderClaims {
 public:
  struct Claim {
    Text name;  // the folder name the page writes into
    // A folder of that name existed below ./data/pic or ./data/no_pic
    // before this job took the name: a folder this job made itself never
    // counts.
    bool existedBefore = false;
  };
  // Tells whether a folder of the given name exists below ./data/pic or
  // ./data/no_pic.
  using FolderExists = std::function<bool(const Text& name)>;

  explicit FolderClaims(FolderExists exists);

  // A new job: every name is free again.
  void reset();

  // The folder name the page at `address` named `name` writes into: `name`
  // when no other address of the job has taken it, else the first of
  // "name (2)", "name (3)", ... that is free or that `address` took itself,
  // so the same address listed twice keeps its own folder. Which of two
  // pages of one name gets the plain name depends on which claims it first.
  // Names that differ only in the letter case of ASCII letters are one name,
  // as a Windows folder holds them.
  Claim claim(const Text& name, const Text& address);

 private:
  struct Holder {
    Text address;
    bool existedBefore = false;
  };
  const FolderExists exists_;
  std::mutex mutex_;
  std::unordered_map<Text, Holder> taken_;
};

}  // namespace varnelo
