#include "library/browser_definitions.h"

#include <algorithm>
#include <mutex>

#include "com/codepage.h"
#include "package/file_space.h"

namespace library {
namespace {

// A definitions file larger than this is not read (defaults apply).
constexpr uint64_t kMaxDefinitionsFile = 64u << 20;

constexpr std::string_view kFlagKeys[kBrowserFlagCount] = {
    "Frames", "IFrames", "Tables", "Cookies", "BackgroundSounds", "VBScript", "JavaScript", "JavaApplets",
    "ActiveXControls", "CDF", "AOL", "Beta", "Win16", "Crawler", "WAP", "NetCLR",
};

std::string_view Trim(std::string_view s) {
  auto white = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
  while (!s.empty() && white(s.front())) s.remove_prefix(1);
  while (!s.empty() && white(s.back())) s.remove_suffix(1);
  return s;
}

void RecomputeType(BrowserDefinition* d) {
  d->type = d->browser;
  if (!d->majorVersion.empty() && d->majorVersion != "0") d->type += " " + d->majorVersion;
}

int16_t LeadingInteger(std::string_view v) {
  int32_t n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') break;
    n = n * 10 + (c - '0');
    if (n > INT16_MAX) n = INT16_MAX;
  }
  return static_cast<int16_t>(n);
}

bool HasWildcard(std::string_view name) { return name.find_first_of("*?") != std::string_view::npos; }

}  // namespace

bool WildcardMatch(std::string_view pattern, std::string_view text) {
  size_t p = 0, t = 0;
  size_t star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size()) {
      char c = pattern[p];
      if (c == '*') {
        star = p++;
        mark = t;
        continue;
      }
      bool one = c == '?' || (c == '#' ? text[t] >= '0' && text[t] <= '9' : c == text[t]);
      if (one) {
        ++p;
        ++t;
        continue;
      }
    }
    if (star == std::string_view::npos) return false;
    p = star + 1;
    t = ++mark;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::unique_ptr<BrowserDefinitions> BrowserDefinitions::Parse(std::string_view text) {
  auto store = std::make_unique<BrowserDefinitions>();
  BrowserDefinition current;
  bool inSection = false;
  bool starPresent = false;
  auto finish = [&] {
    if (!inSection) return;
    store->definitions_.push_back(std::move(current));
    const BrowserDefinition* d = &store->definitions_.back();
    if (HasWildcard(d->name)) store->wildcards_.push_back({d, {}});
    else store->exact_[d->name] = d;  // a later section of the same name wins
    if (d->name == "*") starPresent = true;
  };
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = Trim(text.substr(pos, end - pos));
    pos = end + 1;
    if (line.empty() || line[0] == ';') continue;
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      finish();
      current = BrowserDefinition();
      current.name.assign(line.substr(1, line.size() - 2));
      inSection = true;
      continue;
    }
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view key = Trim(line.substr(0, eq));
    std::string_view value = Trim(line.substr(eq + 1));
    if (key.empty()) continue;
    if (com::EqualsIgnoreCaseAscii(key, "parent")) {
      auto it = store->exact_.find(value);
      if (it != store->exact_.end()) {
        std::string name = std::move(current.name);
        current = *it->second;
        current.name = std::move(name);
      }
    } else if (com::EqualsIgnoreCaseAscii(key, "browser")) {
      current.browser.assign(value);
      RecomputeType(&current);
    } else if (com::EqualsIgnoreCaseAscii(key, "MajorVer")) {
      current.majorVersion.assign(value);
      RecomputeType(&current);
    } else if (com::EqualsIgnoreCaseAscii(key, "Version")) {
      current.version.assign(value);
    } else if (com::EqualsIgnoreCaseAscii(key, "MinorVer")) {
      current.minorVersion.assign(value);
    } else if (com::EqualsIgnoreCaseAscii(key, "Platform")) {
      current.platform.assign(value);
    } else if (com::EqualsIgnoreCaseAscii(key, "CSS")) {
      current.cssVersion = LeadingInteger(value);
    } else {
      for (int f = 0; f < kBrowserFlagCount; ++f)
        if (com::EqualsIgnoreCaseAscii(key, kFlagKeys[f])) current.flags[f] = com::EqualsIgnoreCaseAscii(value, "true");
    }
  }
  finish();
  if (!starPresent) {
    BrowserDefinition defaults;
    defaults.name = "*";
    store->definitions_.push_back(std::move(defaults));
    store->wildcards_.push_back({&store->definitions_.back(), {}});
  }
  std::stable_sort(store->wildcards_.begin(), store->wildcards_.end(), [](const Pattern& a, const Pattern& b) {
    return a.definition->name.size() > b.definition->name.size();
  });
  for (Pattern& p : store->wildcards_) {
    std::string_view name = p.definition->name;
    p.literalPrefix = name.substr(0, std::min(name.find_first_of("*?#"), name.size()));
    for (char c : name) {
      if (c == '*') continue;
      ++p.minLength;
      if (c == '?' || c == '#') continue;
      unsigned char b = static_cast<unsigned char>(c);
      p.requiredBytes[b >> 6] |= uint64_t{1} << (b & 63);
    }
  }
  return store;
}

const BrowserDefinition* BrowserDefinitions::Find(std::string_view userAgent) const {
  auto it = exact_.find(userAgent);
  if (it != exact_.end()) return it->second;
  // Cheap tests that rule a pattern out before the matcher runs: its
  // literal start, its least length, and the bytes it needs.
  uint64_t present[4] = {};
  for (char c : userAgent) {
    unsigned char b = static_cast<unsigned char>(c);
    present[b >> 6] |= uint64_t{1} << (b & 63);
  }
  for (const Pattern& p : wildcards_) {
    if (p.minLength > userAgent.size()) continue;
    if ((p.requiredBytes[0] & ~present[0]) | (p.requiredBytes[1] & ~present[1]) |
        (p.requiredBytes[2] & ~present[2]) | (p.requiredBytes[3] & ~present[3]))
      continue;
    if (userAgent.substr(0, p.literalPrefix.size()) != p.literalPrefix) continue;
    if (WildcardMatch(p.definition->name, userAgent)) return p.definition;
  }
  return nullptr;  // unreachable: "*" is always there
}

const BrowserDefinition* BrowserDefinitions::FindPlain(std::string_view userAgent) const {
  auto it = exact_.find(userAgent);
  if (it != exact_.end()) return it->second;
  for (const Pattern& p : wildcards_)
    if (WildcardMatch(p.definition->name, userAgent)) return p.definition;
  return nullptr;
}

const BrowserDefinitions& ProcessBrowserDefinitions() {
  static const std::unique_ptr<BrowserDefinitions> store = [] {
    std::string text;
    if (pkg::FileSpace* space = pkg::ProcessFileSpace()) {
      std::shared_ptr<pkg::File> file;
      if (com::SUCCEEDED(space->chain().Open("\\browscap.ini", &file)) && file && !file->isFolder() &&
          file->Length() <= kMaxDefinitionsFile) {
        text.resize(static_cast<size_t>(file->Length()));
        if (com::FAILED(file->ReadAt(0, text.data(), text.size()))) text.clear();
      }
    }
    return BrowserDefinitions::Parse(text);
  }();
  return *store;
}

}  // namespace library
