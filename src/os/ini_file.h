// Profile (.ini) files: our own reader and writer of the initialisation-file
// line format, as the application's Config values use it.
//
// Format:
//   [section]          opens a section (spaces around the name ignored)
//   key=value          a value (spaces around key and value ignored)
//   ; text, # text     comments; blank lines; other lines are keys with no
//                      value (listed, never matched as key=value)
// Lines end in LF or CR LF. Lines before the first section belong to none.
// Section and key names compare without regard to ASCII case; the first of
// several equal sections or keys is the one that counts.
//
// Rules that always hold:
//  1. A write changes only the one line (or adds one line and, when the
//     section is new, its header); every other line, comment and line end
//     stays byte for byte.
//  2. A write goes to a temporary file beside the real one (beside a
//     symbolic link's target), takes the old file's mode, is flushed and
//     renamed into place: a reader sees the old file or the new one, never
//     a part; a failed write leaves the old file whole.
//  3. Writes of the process are serialised by one lock, so two threads that
//     write different keys of one file both land.
//  4. Text that would add or change lines other than the one written (line
//     breaks anywhere, "]" in a section, "=" in a key, empty names) is
//     refused with E_INVALIDARG before the file is touched.
//  5. Files larger than kMaxIniFileBytes are not read (reads see nothing,
//     writes fail with ERROR_FILE_TOO_LARGE's status).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "com/hresult.h"

namespace os {

inline constexpr size_t kMaxIniFileBytes = 16u << 20;

// The parsed form of one file's text; edits keep the text of every other line.
class IniDocument {
 public:
  static IniDocument Parse(std::string_view text);

  // Section names in file order (every header, duplicates included).
  std::vector<std::string> SectionNames() const;
  // The key names of the first section called section, in file order: each
  // line up to its "=", the whole line when it has none.
  std::vector<std::string> KeyNames(std::string_view section) const;
  // The value of key in the first section called section.
  std::optional<std::string> Value(std::string_view section, std::string_view key) const;

  // Sets key=value, adding the key at the end of the section's keys or the
  // section at the end of the text. The caller has checked the texts.
  void Set(std::string_view section, std::string_view key, std::string_view value);

  std::string Text() const;

 private:
  enum class Kind { Other, Section, Key };
  struct Line {
    std::string text;    // without its line end
    std::string ending;  // "\n", "\r\n" or "" for a last line without one
    Kind kind = Kind::Other;
    std::string name;    // section or key name, trimmed
    std::string value;   // trimmed value of a key line
    bool hasValue = false;  // a key line with "="
  };
  static Line Classify(std::string text, std::string ending);
  // The index of the first section header called section, or npos.
  size_t FindSection(std::string_view section) const;
  // The first line after the header at index that belongs to the next section.
  size_t SectionEnd(size_t header) const;
  std::string NewLineEnding() const;

  std::vector<Line> lines_;
};

// E_INVALIDARG when the texts could change other lines than the one written.
com::HRESULT CheckIniWrite(std::string_view section, std::string_view key, std::string_view value);

// Reads the file; a missing or unreadable file is an empty document and
// gives its failure status.
com::HRESULT ReadIniFile(const std::string& path, IniDocument* document);

// Sets section/key to value in the file at path (created when missing),
// following rules 1 to 4.
com::HRESULT WriteIniValue(const std::string& path, std::string_view section, std::string_view key,
                           std::string_view value);

// Fault injection for tests: replaces rename(2) for WriteIniValue; null restores it.
using RenameFunction = int (*)(const char* from, const char* to);
void TEST_SetIniRename(RenameFunction rename);

}  // namespace os
