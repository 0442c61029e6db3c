// The lexical pieces every pass over script text shares: character
// classes, the ends of strings, comments and regular expression literals,
// and whether a "/" starts a regular expression. Every function stops at
// the end of the text.
#pragma once

#include <string_view>

namespace jscript {

inline bool IsIdentStart(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_' || c == u'$' || c >= 0x80;
}
inline bool IsIdentPart(char16_t c) { return IsIdentStart(c) || (c >= u'0' && c <= u'9'); }
inline bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
inline bool IsLineBreak(char16_t c) { return c == u'\n' || c == u'\r' || c == 0x2028 || c == 0x2029; }
inline bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\v' || c == u'\f' || c == 0xA0 || c == 0xFEFF; }

// Words after which "/" starts a regular expression rather than a division.
inline bool WordAllowsRegex(std::u16string_view word) {
  static constexpr std::u16string_view kWords[] = {u"return", u"typeof", u"instanceof", u"in",   u"of",
                                                   u"new",    u"delete", u"void",       u"throw", u"case",
                                                   u"do",     u"else"};
  for (auto w : kWords)
    if (w == word) return true;
  return false;
}

// The end of a string, comment or regular
// expression literal that starts at pos (bounded by the text's end).
inline size_t SkipQuoted(std::u16string_view s, size_t pos) {
  char16_t quote = s[pos++];
  while (pos < s.size()) {
    char16_t c = s[pos];
    if (c == u'\\') {
      pos += 2;
      continue;
    }
    if (c == quote) return pos + 1;
    if (quote != u'`' && IsLineBreak(c)) return pos;  // unterminated: the engine reports it
    ++pos;
  }
  return s.size();
}

inline size_t SkipRegex(std::u16string_view s, size_t pos) {
  bool inClass = false;
  ++pos;
  while (pos < s.size()) {
    char16_t c = s[pos];
    if (c == u'\\') {
      pos += 2;
      continue;
    }
    if (IsLineBreak(c)) return pos;
    if (c == u'[') inClass = true;
    else if (c == u']') inClass = false;
    else if (c == u'/' && !inClass) {
      ++pos;
      while (pos < s.size() && IsIdentPart(s[pos])) ++pos;  // flags
      return pos;
    }
    ++pos;
  }
  return s.size();
}

inline size_t SkipLineComment(std::u16string_view s, size_t pos) {
  while (pos < s.size() && !IsLineBreak(s[pos])) ++pos;
  return pos;
}

inline size_t SkipBlockComment(std::u16string_view s, size_t pos) {
  size_t end = s.find(u"*/", pos + 2);
  return end == std::u16string_view::npos ? s.size() : end + 2;
}

// Tracks whether a "/" here would start a regular expression.
struct RegexContext {
  bool allowed = true;
  void AfterWord(std::u16string_view word) { allowed = WordAllowsRegex(word); }
  void AfterValue() { allowed = false; }
  void AfterPunctuator(char16_t c) { allowed = !(c == u')' || c == u']' || c == u'}'); }
};

// What SkipNonCode stepped over.
enum class NonCode { kNone, kString, kComment, kRegex };

// Steps *pos over a string, comment or regular expression literal that
// starts there, keeping regex up to date; kNone, with *pos unchanged, when
// code starts there.
inline NonCode SkipNonCode(std::u16string_view s, size_t* pos, RegexContext& regex) {
  const size_t at = *pos;
  const char16_t c = s[at];
  if (c == u'\'' || c == u'"' || c == u'`') {
    *pos = SkipQuoted(s, at);
    regex.AfterValue();
    return NonCode::kString;
  }
  if (c != u'/') return NonCode::kNone;
  if (at + 1 < s.size() && s[at + 1] == u'/') {
    *pos = SkipLineComment(s, at);
    return NonCode::kComment;
  }
  if (at + 1 < s.size() && s[at + 1] == u'*') {
    *pos = SkipBlockComment(s, at);
    return NonCode::kComment;
  }
  if (!regex.allowed) return NonCode::kNone;
  *pos = SkipRegex(s, at);
  regex.AfterValue();
  return NonCode::kRegex;
}

// The end of a bracketed group starting at pos (the opening bracket), or
// npos when it does not close.
inline size_t MatchBracket(std::u16string_view s, size_t pos) {
  int depth = 0;
  RegexContext regex;
  while (pos < s.size()) {
    if (SkipNonCode(s, &pos, regex) != NonCode::kNone) continue;
    char16_t c = s[pos];
    if (IsIdentPart(c)) {
      size_t start = pos;
      while (pos < s.size() && IsIdentPart(s[pos])) ++pos;
      regex.AfterWord(s.substr(start, pos - start));
      continue;
    }
    if (c == u'(' || c == u'[' || c == u'{') ++depth;
    if (c == u')' || c == u']' || c == u'}') {
      if (--depth == 0) return pos + 1;
    }
    if (!IsBlank(c) && !IsLineBreak(c)) regex.AfterPunctuator(c);
    ++pos;
  }
  return std::u16string_view::npos;
}


}  // namespace jscript
