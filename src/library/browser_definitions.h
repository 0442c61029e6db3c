// The browser definitions store: the sections of \browscap.ini, found for a
// user agent by exact name first, then by the first wildcard pattern that
// matches, longest pattern first. A "*" definition always exists, so every
// user agent finds one.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace library {

enum BrowserFlag : uint8_t {
  kBrowserFrames,
  kBrowserIFrames,
  kBrowserTables,
  kBrowserCookies,
  kBrowserBackgroundSounds,
  kBrowserVBScript,
  kBrowserJavaScript,
  kBrowserJavaApplets,
  kBrowserActiveXControls,
  kBrowserCDF,
  kBrowserAOL,
  kBrowserBeta,
  kBrowserWin16,
  kBrowserCrawler,
  kBrowserWAP,
  kBrowserNetCLR,
  kBrowserFlagCount,
};

struct BrowserDefinition {
  std::string name;
  std::string browser = "Unknown Browser";
  std::string type = "Unknown Browser";
  std::string version;
  std::string majorVersion;
  std::string minorVersion;
  std::string platform = "Unknown";
  int16_t cssVersion = 0;
  bool flags[kBrowserFlagCount] = {false, false, true};  // tables default to true
};

class BrowserDefinitions {
 public:
  // Reads the file's bytes; an empty text gives only the "*" defaults.
  static std::unique_ptr<BrowserDefinitions> Parse(std::string_view text);

  // Never null: "*" matches everything.
  const BrowserDefinition* Find(std::string_view userAgent) const;
  // The plain search (every pattern through the plain matcher, in order),
  // which Find must agree with.
  const BrowserDefinition* FindPlain(std::string_view userAgent) const;

  size_t wildcardCount() const { return wildcards_.size(); }

 private:
  struct Pattern {
    const BrowserDefinition* definition;
    // The bytes before the first wildcard, which any match must start with.
    std::string_view literalPrefix;
    // Bytes any match must contain, and its least length.
    uint64_t requiredBytes[4] = {};
    size_t minLength = 0;
  };

  std::deque<BrowserDefinition> definitions_;  // stable addresses
  std::map<std::string, const BrowserDefinition*, std::less<>> exact_;
  std::vector<Pattern> wildcards_;
};

// "?" any byte, "#" any decimal digit, "*" any run; other bytes themselves.
// Linear in text times pattern at worst: only the last "*" is remembered.
bool WildcardMatch(std::string_view pattern, std::string_view text);

// The process's store, loaded once from \browscap.ini through the
// application file space on first use (under a lock); defaults without one.
const BrowserDefinitions& ProcessBrowserDefinitions();

}  // namespace library
