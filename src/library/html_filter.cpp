/*
 * Rewrites untrusted HTML into a restricted form. HtmlScanner splits the bytes into tokens through
 * five states: text, skipped script, skipped comment, inside a tag and inside a style attribute.
 * HtmlFilterRun pulls these tokens and keeps only tags and attributes the tag tables accept. It
 * rebalances nesting with a stack of open tag indices, and collapses text white space, wrapping
 * lines at column 78. The scanner can push back one token, which the run uses to look ahead.
 * HtmlFormat wraps the whole conversion for UTF-16 callers.
 */
#include "library/html_filter.h"

#include <new>
#include <vector>

#include "com/codepage.h"
#include "library/html_filter_tables.h"
#include "library/html_url_check.h"

namespace library {
namespace {

using html::Tag;
using html::TagInfo;

// Deeper nesting drops further container tags (their text stays): the
// stack walks below are linear in the depth, so hostile nesting stays cheap.
constexpr size_t kMaxOpenTags = 256;
// A pending blank is written as CRLF instead of a space once the column reaches this value.
constexpr size_t kWrapColumn = 78;

bool IsWhite(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsTagNameByte(unsigned char c) {
  return !IsWhite(c) && c != '"' && c != '\'' && c != '/' && c != '=' && c != '>' && c != '\\';
}

// at must not exceed text.size(), because the subtraction is unsigned.
bool StartsWithIgnoreCase(std::string_view text, size_t at, std::string_view lowerPrefix) {
  if (text.size() - at < lowerPrefix.size()) return false;
  for (size_t i = 0; i < lowerPrefix.size(); ++i)
    if (com::AsciiLower(text[at + i]) != lowerPrefix[i]) return false;
  return true;
}

// End, Blank, Word, StartTag and EndTag come from the text state. Equals, Close, Quoted, Name and
// StyleStart come from the tag state. Property, Value and StyleEnd come from the style state.
enum class TokenKind {
  End,
  Blank,
  Word,
  StartTag,
  EndTag,
  Equals,
  Close,
  Quoted,
  Name,
  StyleStart,
  Property,
  Value,
  StyleEnd,
};

struct Token {
  TokenKind kind = TokenKind::End;
  std::string_view text;  // the token's bytes; for tags the name
};

// The byte scanner: five states, the longest match wins.
class HtmlScanner {
 public:
  explicit HtmlScanner(std::string_view input) : in_(input) {}

  // A pushed-back token is returned first. The loop continues while a scan only changes state or
  // skips bytes, and it returns End at the end of input.
  Token Next() {
    if (hasPushedBack_) {
      hasPushedBack_ = false;
      return pushedBack_;
    }
    for (;;) {
      if (pos_ >= in_.size()) return {};
      switch (state_) {
        case State::Text: {
          Token t;
          if (ScanText(&t)) return t;
          break;
        }
        case State::Script: SkipScript(); break;
        case State::Comment: SkipComment(); break;
        case State::Tag: {
          Token t;
          if (ScanTag(&t)) return t;
          break;
        }
        case State::Style: {
          Token t;
          if (ScanStyle(&t)) return t;
          break;
        }
      }
    }
  }

  // Holds only one token: a second PushBack before the next call to Next overwrites the first.
  void PushBack(const Token& token) {
    pushedBack_ = token;
    hasPushedBack_ = true;
  }

 private:
  enum class State { Text, Script, Comment, Tag, Style };

  unsigned char At(size_t i) const { return static_cast<unsigned char>(in_[i]); }

  Token Make(TokenKind kind, size_t start, size_t end) { return {kind, in_.substr(start, end - start)}; }

  // Returns false when the bytes only changed the state.
  bool ScanText(Token* t) {
    const size_t start = pos_;
    unsigned char c = At(pos_);
    if (IsWhite(c)) {
      while (pos_ < in_.size() && IsWhite(At(pos_))) ++pos_;
      *t = Make(TokenKind::Blank, start, pos_);
      return true;
    }
    if (c != '<') {
      while (pos_ < in_.size() && !IsWhite(At(pos_)) && At(pos_) != '<') ++pos_;
      *t = Make(TokenKind::Word, start, pos_);
      return true;
    }
    // "<script" followed by white space or ">", then up to the next ">".
    if (StartsWithIgnoreCase(in_, pos_, "<script") && pos_ + 7 < in_.size() &&
        (IsWhite(At(pos_ + 7)) || At(pos_ + 7) == '>')) {
      size_t close = in_.find('>', pos_ + 7);
      if (close != std::string_view::npos) {
        pos_ = close + 1;
        state_ = State::Script;
        return false;
      }
    }
    const bool endTag = pos_ + 1 < in_.size() && At(pos_ + 1) == '/';
    const size_t nameStart = pos_ + (endTag ? 2 : 1);
    size_t nameEnd = nameStart;
    // A tag name must begin with a letter or "!"; "<3" has no name and becomes the one-byte word
    // "<".
    if (nameStart < in_.size() && (IsLetter(At(nameStart)) || At(nameStart) == '!')) {
      nameEnd = nameStart + 1;
      while (nameEnd < in_.size() && IsTagNameByte(At(nameEnd))) ++nameEnd;
    }
    // "<!--" opens a comment unless a start tag would be longer.
    if (!endTag && in_.compare(pos_, 4, "<!--") == 0 && nameEnd - pos_ <= 4) {
      pos_ += 4;
      state_ = State::Comment;
      return false;
    }
    if (nameEnd > nameStart) {
      pos_ = nameEnd;
      state_ = State::Tag;
      *t = Make(endTag ? TokenKind::EndTag : TokenKind::StartTag, nameStart, nameEnd);
      return true;
    }
    // A "<" that opens nothing is emitted alone as a word, and Run writes it as "&lt;".
    ++pos_;
    *t = Make(TokenKind::Word, start, pos_);
    return true;
  }

  void SkipScript() {
    while (pos_ < in_.size()) {
      size_t lt = in_.find('<', pos_);
      if (lt == std::string_view::npos) break;
      pos_ = lt + 1;
      // The closing tag needs "</script", optional white space, then ">". "</scripts>" does not
      // end the script, and the search resumes after its "<".
      if (!StartsWithIgnoreCase(in_, lt, "</script")) continue;
      size_t i = lt + 8;
      while (i < in_.size() && IsWhite(At(i))) ++i;
      if (i < in_.size() && At(i) == '>') {
        pos_ = i + 1;
        state_ = State::Text;
        return;
      }
    }
    pos_ = in_.size();  // an unterminated script swallows the rest
  }

  void SkipComment() {
    // An unterminated comment swallows the rest of the input.
    size_t end = in_.find("-->", pos_);
    if (end == std::string_view::npos) {
      pos_ = in_.size();
      return;
    }
    pos_ = end + 3;
    state_ = State::Text;
  }

  bool ScanTag(Token* t) {
    while (pos_ < in_.size() && IsWhite(At(pos_))) ++pos_;
    if (pos_ >= in_.size()) return false;
    const size_t start = pos_;
    unsigned char c = At(pos_);
    // "style" starts style mode only when "=" and an opening quote follow, allowing white space
    // around the "=".
    if (StartsWithIgnoreCase(in_, pos_, "style")) {
      size_t i = pos_ + 5;
      while (i < in_.size() && IsWhite(At(i))) ++i;
      if (i < in_.size() && At(i) == '=') {
        ++i;
        while (i < in_.size() && IsWhite(At(i))) ++i;
        if (i < in_.size() && (At(i) == '"' || At(i) == '\'')) {
          pos_ = i + 1;
          state_ = State::Style;
          *t = Make(TokenKind::StyleStart, start, pos_);
          return true;
        }
      }
    }
    if (c == '=') {
      ++pos_;
      *t = Make(TokenKind::Equals, start, pos_);
      return true;
    }
    if (c == '>') {
      ++pos_;
      state_ = State::Text;
      *t = Make(TokenKind::Close, start, pos_);
      return true;
    }
    if (c == '"' || c == '\'') {
      size_t close = in_.find(static_cast<char>(c), pos_ + 1);
      if (close == std::string_view::npos) {
        // An unterminated quoted value swallows the rest; it is never written.
        pos_ = in_.size();
        return false;
      }
      pos_ = close + 1;
      *t = Make(TokenKind::Quoted, start, pos_);
      return true;
    }
    // Any other run up to white space, a quote, "=" or ">" is a name, so "/" before ">" becomes a
    // Name token of its own.
    while (pos_ < in_.size()) {
      unsigned char b = At(pos_);
      if (IsWhite(b) || b == '"' || b == '\'' || b == '=' || b == '>') break;
      ++pos_;
    }
    *t = Make(TokenKind::Name, start, pos_);
    return true;
  }

  bool ScanStyle(Token* t) {
    const size_t start = pos_;
    unsigned char c = At(pos_);
    // Either quote character ends the style, not only the one that opened it, and so does a line
    // break. For example, style="a:b'c" ends at the apostrophe.
    if (c == '"' || c == '\'' || c == '\r' || c == '\n') {
      ++pos_;
      state_ = State::Tag;
      *t = Make(TokenKind::StyleEnd, start, pos_);
      return true;
    }
    // A Value keeps its leading ":". "color: red;" yields the Property "color" and the Value ":
    // red".
    if (c == ':') {
      size_t i = pos_ + 1;
      while (i < in_.size()) {
        unsigned char b = At(i);
        if (b == '\r' || b == '\n' || b == '"' || b == '\'' || b == ':' || b == ';') break;
        ++i;
      }
      pos_ = i;
      if (i == start + 1) return false;  // a lone ':' is skipped
      *t = Make(TokenKind::Value, start, pos_);
      return true;
    }
    if (c == ';' || IsWhite(c)) {
      ++pos_;
      return false;
    }
    while (pos_ < in_.size()) {
      unsigned char b = At(pos_);
      if (IsWhite(b) || b == '"' || b == '\'' || b == ':' || b == ';') break;
      ++pos_;
    }
    *t = Make(TokenKind::Property, start, pos_);
    return true;
  }

  std::string_view in_;
  size_t pos_ = 0;
  State state_ = State::Text;
  Token pushedBack_;
  bool hasPushedBack_ = false;
};

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = com::AsciiLower(c);
  return out;
}

// Tries every start offset, so it costs about the length of text times the length of the needle.
bool ContainsIgnoreCase(std::string_view text, std::string_view lowerNeedle) {
  if (text.size() < lowerNeedle.size()) return false;
  for (size_t i = 0; i + lowerNeedle.size() <= text.size(); ++i)
    if (StartsWithIgnoreCase(text, i, lowerNeedle)) return true;
  return false;
}

// A value written inside quotes: "<" and ">" as references, so that no
// browser can read markup into it whatever state it is parsing in.
void AppendAttributeText(std::string* out, std::string_view text, char quote) {
  for (char c : text) {
    if (c == '<') out->append("&lt;");
    else if (c == '>') out->append("&gt;");
    else if (c == quote) out->append(quote == '"' ? "&quot;" : "&#39;");
    else out->push_back(c);
  }
}

// Must count exactly what AppendAttributeText writes: 4 bytes for "&lt;" or "&gt;", 6 for
// "&quot;", 5 for "&#39;".
size_t AttributeTextLength(std::string_view text, char quote) {
  size_t n = 0;
  for (char c : text) n += c == '<' || c == '>' ? 4 : c == quote ? (quote == '"' ? 6 : 5) : 1;
  return n;
}

// A style value that could smuggle code or hide the rest of the text from a
// simple reading: escapes, comments, IE expressions, and references (which
// the browser decodes before CSS sees the value).
bool IsSafeStyleValue(std::string_view value) {
  return value.find('\\') == std::string_view::npos && value.find("/*") == std::string_view::npos &&
         value.find('&') == std::string_view::npos && !ContainsIgnoreCase(value, "expression(");
}

// The values of these attributes must also pass IsSafeUrlAttribute.
bool IsUrlAttribute(std::string_view lowerName) {
  return lowerName == "href" || lowerName == "src" || lowerName == "lowsrc" || lowerName == "background";
}

// The tag-nesting engine: one per call.
class HtmlFilterRun {
 public:
  // Reserves an eighth more than the input's size for the added references and line breaks.
  explicit HtmlFilterRun(std::string_view input) : scanner_(input) { out_.reserve(input.size() + input.size() / 8); }

  std::string Run() {
    for (Token t = scanner_.Next(); t.kind != TokenKind::End; t = scanner_.Next()) {
      switch (t.kind) {
        case TokenKind::Blank:
          // Inside preformatted tags white space is copied as it is. Elsewhere a run of white
          // space becomes one pending blank, which Flush resolves before the next output.
          if (preDepth_ > 0) {
            out_.append(t.text);
            column_ += (t.text.size());
          } else {
            blankPending_ = true;
          }
          break;
        case TokenKind::Word:
          Flush();
          // A Word equal to "<" can only come from a "<" that opened no tag.
          if (t.text == "<") {
            out_.append("&lt;");
          } else {
            out_.append(t.text);
          }
          // The column counts bytes, not characters.
          column_ += (t.text.size());
          break;
        case TokenKind::StartTag: StartTag(t.text); break;
        case TokenKind::EndTag: EndTag(t.text); break;
        default: break;  // tag-state tokens outside a tag cannot occur; skipped
      }
    }
    while (!stack_.empty()) CloseEntry(stack_.size() - 1);
    return std::move(out_);
  }

 private:
  // Discards the rest of a refused tag, up to and including its ">".
  void SkipToClose() {
    for (Token t = scanner_.Next(); t.kind != TokenKind::End; t = scanner_.Next())
      if (t.kind == TokenKind::Close) return;
  }

  // For a dropped tag, the text that follows is discarded too, up to the next token of any other
  // kind. That token is pushed back so Run handles it.
  void SkipDroppedText() {
    for (Token t = scanner_.Next(); t.kind != TokenKind::End; t = scanner_.Next()) {
      if (t.kind != TokenKind::Blank && t.kind != TokenKind::Word) {
        scanner_.PushBack(t);
        return;
      }
    }
  }

  // A pending break wins over a pending blank and is never written at the very start of the
  // output. A blank is dropped right after a block tag. Every flag is cleared afterwards.
  void Flush() {
    if (breakPending_) {
      if (!atStart_) {
        out_.append("\r\n");
        column_ = 0;
      }
    } else if (blankPending_ && !blankSuppressed_) {
      if (column_ < kWrapColumn) {
        out_.push_back(' ');
        ++column_;
      } else {
        out_.append("\r\n");
        column_ = 0;
      }
    }
    breakPending_ = blankPending_ = blankSuppressed_ = atStart_ = false;
  }

  void StartTag(std::string_view name) {
    const int index = html::FindTag(name);
    if (index < 0) return SkipToClose();
    const TagInfo& tag = Tag(index);
    // Tags whose two low flag bits equal kTagDropped are removed together with their following
    // text.
    if ((tag.flags & 3) == html::kTagDropped) {
      SkipToClose();
      return SkipDroppedText();
    }
    // A class '1' tag is refused while no tag is open.
    if (tag.tagClass() == '1') {
      if (stack_.empty()) return SkipToClose();
    }
    // The tag is refused when every open tag gives relation 1.
    if (!stack_.empty()) {
      bool allRefuse = true;
      for (int open : stack_)
        if (tag.RelationTo(open) != 1) {
          allRefuse = false;
          break;
        }
      if (allRefuse) return SkipToClose();
    }
    // Only container tags count against the depth limit; non-container tags are still written past
    // it.
    if ((tag.flags & html::kTagContainer) && stack_.size() >= kMaxOpenTags) return SkipToClose();
    if (tag.tagClass() == '1') {
      for (size_t i = stack_.size(); i-- > 0;) {
        // CloseEntry may remove several entries above i, so an index past the shrunken stack is
        // skipped.
        if (i >= stack_.size()) continue;
        int open = stack_[i];
        int rel = tag.RelationTo(open);
        if (rel == 2) break;
        if (open == index || rel == 1) CloseEntry(i);
      }
    }
    // Outside preformatted text, a block tag starts on a new line.
    if (preDepth_ == 0 && (tag.flags & html::kTagBlock)) breakPending_ = true;
    Flush();
    out_.push_back('<');
    out_.append(tag.name);
    column_ += tag.name.size() + 1;
    if (tag.flags & html::kTagPreformatted) ++preDepth_;
    WriteAttributes();
    out_.push_back('>');
    ++column_;
    if (preDepth_ == 0) {
      if (tag.flags & html::kTagBreakAfterStart) breakPending_ = true;
      else if (tag.flags & html::kTagBlock) blankSuppressed_ = true;
    }
    // Only containers are pushed, so tags that are not containers are never closed by this run.
    if (tag.flags & html::kTagContainer) stack_.push_back(index);
  }

  void WriteAttributes() {
    // Reads up to the tag's ">". Only Name and StyleStart tokens can produce output; a stray
    // Equals or Quoted token is ignored.
    for (Token t = scanner_.Next(); t.kind != TokenKind::End && t.kind != TokenKind::Close; t = scanner_.Next()) {
      if (t.kind == TokenKind::StyleStart) {
        WriteStyle();
      } else if (t.kind == TokenKind::Name) {
        WriteAttribute(t.text);
      }
    }
  }

  void WriteStyle() {
    std::string collected;
    std::string property;
    bool haveProperty = false;
    for (Token t = scanner_.Next(); t.kind != TokenKind::End && t.kind != TokenKind::StyleEnd;
         t = scanner_.Next()) {
      if (t.kind == TokenKind::Property) {
        property = Lower(t.text);
        haveProperty = true;
      } else if (t.kind == TokenKind::Value) {
        // A declaration is kept only when its property is allowed and its value is safe. "color:
        // red; width:expression(x)" keeps only "color: red;".
        if (haveProperty && html::IsKeptStyleProperty(property) && IsSafeStyleValue(t.text)) {
          collected.append(property);
          collected.append(t.text);
          collected.push_back(';');
        }
        haveProperty = false;
      }
    }
    // When no declaration survives, no style attribute is written at all.
    if (collected.empty()) return;
    out_.append(" style=\"");
    AppendAttributeText(&out_, collected, '"');
    out_.push_back('"');
    // The 9 counts the space, "style", "=" and the two quotes.
    column_ += (AttributeTextLength(collected, '"')) + 9;
  }

  void WriteAttribute(std::string_view rawName) {
    const std::string name = Lower(rawName);
    Token t = scanner_.Next();
    // Without "=", the name is dropped as a bare attribute, and the token that followed is pushed
    // back.
    if (t.kind != TokenKind::Equals) return scanner_.PushBack(t);
    t = scanner_.Next();
    // "a==b" is dropped.
    if (t.kind == TokenKind::Equals) return;
    std::string_view value;
    // A Quoted token always includes both of its quotes, so it is at least 2 bytes long.
    if (t.kind == TokenKind::Quoted) value = t.text.substr(1, t.text.size() - 2);
    else if (t.kind == TokenKind::Name) value = t.text;
    else return scanner_.PushBack(t);
    if (!html::IsKeptAttribute(name)) return;
    if (IsUrlAttribute(name) && !html::IsSafeUrlAttribute(value)) return;
    // A value that contains '"' is written in single quotes; any apostrophe inside it then becomes
    // "&#39;".
    const char quote = value.find('"') != std::string_view::npos ? '\'' : '"';
    out_.push_back(' ');
    out_.append(name);
    out_.push_back('=');
    out_.push_back(quote);
    AppendAttributeText(&out_, value, quote);
    out_.push_back(quote);
    // The 4 counts the leading space, "=" and the two quotes.
    column_ += (name.size() + AttributeTextLength(value, quote)) + 4;
  }

  void EndTag(std::string_view name) {
    const int index = html::FindTag(name);
    // Unknown end tags and end tags of non-containers close nothing; only their tokens are
    // skipped.
    if (index >= 0 && (Tag(index).flags & html::kTagContainer)) {
      const TagInfo& tag = Tag(index);
      for (size_t i = stack_.size(); i-- > 0;) {
        int open = stack_[i];
        // The search stops at this tag's own entry or at the first open tag that blocks it. Only
        // in the first case is anything closed; otherwise the end tag is ignored.
        bool stop = tag.tagClass() == '1' ? (open == index || tag.RelationTo(open) != 1)
                                          : (open == index || Tag(open).RelationTo(index) == 3);
        if (!stop) continue;
        if (open == index) CloseEntry(i);
        break;
      }
    }
    SkipToClose();
  }

  // Closes the open tag at stack entry `entry`, and first those above it
  // that cannot outlive it.
  void CloseEntry(size_t entry) {
    const int closing = stack_[entry];
    for (size_t i = stack_.size(); i-- > entry + 1;) {
      // Recursive closes shrink the stack, so indices past its end are skipped.
      if (i >= stack_.size()) continue;
      const TagInfo& above = Tag(stack_[i]);
      int rel = above.RelationTo(closing);
      if (rel == 2 || (above.tagClass() == '1' && rel != 1)) CloseEntry(i);
    }
    const TagInfo& tag = Tag(closing);
    if (preDepth_ == 0) {
      if (tag.flags & html::kTagBreakAfterStart) breakPending_ = true;
      else if (tag.flags & html::kTagBlock) blankSuppressed_ = true;
    }
    Flush();
    out_.append("</");
    out_.append(tag.name);
    out_.push_back('>');
    // The 3 counts "</" and ">".
    column_ += (tag.name.size()) + 3;
    if (tag.flags & html::kTagPreformatted) --preDepth_;
    if (preDepth_ == 0 && (tag.flags & html::kTagBreakAfterEnd)) breakPending_ = true;
    // The recursive calls remove only entries above `entry`, so its index is still correct.
    stack_.erase(stack_.begin() + static_cast<std::ptrdiff_t>(entry));
  }

  HtmlScanner scanner_;
  std::string out_;
  std::vector<int> stack_;
  size_t column_ = 0;
  int preDepth_ = 0;
  bool blankPending_ = false;
  bool breakPending_ = false;
  // This flag and atStart_ start true, so the output never begins with a blank or a line break.
  bool blankSuppressed_ = true;
  bool atStart_ = true;
};

}  // namespace

std::string FilterHtml(std::string_view input) { return HtmlFilterRun(input).Run(); }

com::HRESULT HtmlFormat(std::u16string_view text, std::u16string* out) {
  // Allocation failure anywhere in the conversion or the filter returns E_OUTOFMEMORY.
  try {
    *out = com::Utf8ToUtf16(FilterHtml(com::Utf16ToUtf8(text)));
    return com::S_OK;
  } catch (const std::bad_alloc&) {
    return com::E_OUTOFMEMORY;
  }
}

}  // namespace library
