// The path object: the working form of a path for the file-system objects
// and the System object's folders: its text, the length of its root (which
// ".." never removes) and its separator style.
//
// Combining a path object with text:
//  1. Leading spaces of the text are skipped.
//  2. A ":" before the first separator: a prefix longer than two characters
//     is a scheme (velmar:, http:) and switches to "/" style, "//host/"
//     joining the root; a two-character prefix is a drive ("C:\") and keeps
//     "\" style. The text replaces the base.
//  3. Text that begins with "/" is an absolute disk path of this platform:
//     root "/", "/" style; it replaces the base.
//  4. Text that begins with two backslashes is a network name: "\\server\"
//     is the root; it replaces the base.
//  5. Any other text (a single leading "\" included) is appended to the base
//     with one separator of the current style.
//  6. Then segments are copied one by one: "." is dropped, ".." removes the
//     previous segment but never the root, runs of separators collapse; a
//     separator the text ended with is kept.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace library {

class PathObject {
 public:
  // An empty base in the given style (a root of length 0).
  explicit PathObject(char separator = '\\') : separator_(separator) {}
  // A base that is itself a root: "\" or "/".
  static PathObject Root(char separator);
  // A base whose whole text is its root (an application folder that ".."
  // must never leave).
  static PathObject Rooted(std::string_view root, char separator);

  void Combine(std::string_view text);
  // Appends text as relative segments only (rule 6): no drive, scheme,
  // network name or leading "/" can replace the base.
  void AppendRelative(std::string_view text) { AppendSegments(text); }

  const std::string& text() const { return text_; }
  size_t rootLength() const { return rootLength_; }
  char separator() const { return separator_; }
  bool endsWithSeparator() const {
    return !text_.empty() && (text_.back() == '\\' || text_.back() == '/');
  }
  // Removes a trailing separator unless it belongs to the root.
  void DropTrailingSeparator();

 private:
  // Appends the segments of relative text (rule 6) to text_.
  void AppendSegments(std::string_view text);

  std::string text_;
  size_t rootLength_ = 0;
  char separator_;
};

}  // namespace library
