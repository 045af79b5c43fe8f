#include "platform/windows/long_path.h"

#include <windows.h>

#include <vector>

#include "platform/windows/wide_text.h"

namespace varnelo::platform::windows {

namespace {

bool isSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

bool isDriveLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

// The current directory of the process; empty when it cannot be had.
std::wstring processDirectory() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length = ::GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (length == 0) return std::wstring();
    if (length < buffer.size()) return std::wstring(buffer.data(), length);
    buffer.resize(length + 1);
  }
}

// The parts of `path` after its root, "." dropped and ".." taking the part
// before it away (never the root).
void appendParts(std::wstring_view path, std::vector<std::wstring>& parts) {
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = start;
    while (end < path.size() && !isSeparator(path[end])) ++end;
    const std::wstring_view part = path.substr(start, end - start);
    if (part == L"..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != L".") {
      parts.emplace_back(part);
    }
    start = end + 1;
  }
}

}  // namespace

std::wstring longPathOf(std::string_view path, std::wstring_view currentDirectory) {
  const std::wstring wide = wideFromUtf8(path);
  if (wide.empty()) return wide;
  if (wide.rfind(L"\\\\?\\", 0) == 0) return wide;
  std::wstring base;
  std::wstring_view rest = wide;
  // An absolute path names its own root; any other one starts from the
  // current directory (a rooted "\x" from the current drive's root).
  auto rootOf = [](std::wstring_view full, std::wstring& root, std::wstring_view& after) {
    if (full.size() >= 2 && isSeparator(full[0]) && isSeparator(full[1])) {
      // \\server\share\...
      std::size_t at = 2;
      int names = 0;
      std::size_t end = at;
      while (end < full.size() && names < 2) {
        while (end < full.size() && !isSeparator(full[end])) ++end;
        ++names;
        if (names < 2 && end < full.size()) ++end;
      }
      std::wstring share(full.substr(at, end - at));
      for (wchar_t& c : share)
        if (c == L'/') c = L'\\';
      root = L"\\\\?\\UNC\\" + share;
      after = full.substr(end);
      return true;
    }
    if (full.size() >= 3 && isDriveLetter(full[0]) && full[1] == L':' && isSeparator(full[2])) {
      root = L"\\\\?\\" + std::wstring(full.substr(0, 2));
      after = full.substr(2);
      return true;
    }
    return false;
  };
  std::vector<std::wstring> parts;
  std::wstring root;
  std::wstring_view after;
  if (!rootOf(rest, root, after)) {
    base = currentDirectory.empty() ? processDirectory() : std::wstring(currentDirectory);
    std::wstring_view baseAfter;
    if (!rootOf(base, root, baseAfter)) return wide;  // no usable current directory: as it stands
    if (rest.size() >= 2 && isDriveLetter(rest[0]) && rest[1] == L':') {
      // "C:x": relative to that drive; taken from the current directory
      // when it is on that drive, else from the drive's root.
      if (root.size() == 6 && (root[4] | 0x20) == (rest[0] | 0x20)) appendParts(baseAfter, parts);
      root = L"\\\\?\\" + std::wstring(rest.substr(0, 2));
      rest = rest.substr(2);
    } else if (!rest.empty() && isSeparator(rest[0])) {
      // "\x": from the root of the current directory's drive or share.
    } else {
      appendParts(baseAfter, parts);
    }
    after = rest;
  }
  appendParts(after, parts);
  std::wstring result = root;
  for (const std::wstring& part : parts) result += L"\\" + part;
  if (parts.empty()) result += L"\\";
  return result;
}

}  // namespace varnelo::platform::windows
