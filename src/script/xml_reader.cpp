#include "script/xml_reader.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "com/codepage.h"

namespace script {
namespace {

constexpr std::string_view kBadName = "Expecting a valid name";

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool IsNameChar(char c) {
  return !IsBlank(c) && c != '/' && c != '<' && c != '=' && c != '>' && c != '?';
}

// UTF-8 input made into the runtime's 8-bit text (also UTF-8) through UTF-16,
// so that malformed bytes become U+FFFD rather than reaching the tree.
std::string FromUtf8(std::string_view bytes) { return com::Utf16ToUtf8(com::Utf8ToUtf16(bytes)); }

class Reader {
 public:
  Reader(XmlNode& root, std::string_view input, bool utf8Default)
      : root_(root), in_(input), utf8Default_(utf8Default), open_(&root) {}

  int Run() {
    if (in_.size() >= 2 && in_[0] == '\xFF' && in_[1] == '\xFE') {
      auto utf16 = com::DecodeCodePage(com::CP_UTF16LE, in_.substr(2));
      owned_ = com::Utf16ToUtf8(*utf16);
      in_ = owned_;
      utf8Default_ = false;
    }
    while (true) {
      size_t at = pos_;
      while (at < in_.size() && IsBlank(in_[at])) ++at;
      MoveTo(at);
      if (pos_ >= in_.size()) return 0;
      bool ok = (in_[pos_] == '<' && pos_ + 1 < in_.size()) ? ReadMarkup() : ReadText();
      if (!ok) return -1;
    }
  }

 private:
  // Every move forward passes here, so line feeds are counted wherever they are.
  void MoveTo(size_t to) {
    to = std::min(to, in_.size());
    root_.line += uint32_t(std::count(in_.begin() + pos_, in_.begin() + to, '\n'));
    pos_ = to;
  }

  bool Fail(std::string_view message) {
    root_.errorText = message;
    return false;
  }

  bool AtEnd() const { return pos_ >= in_.size(); }
  char Peek() const { return in_[pos_]; }
  bool StartsWith(std::string_view s) const { return in_.substr(pos_).starts_with(s); }

  void SkipBlanks() {
    size_t at = pos_;
    while (at < in_.size() && IsBlank(in_[at])) ++at;
    MoveTo(at);
  }

  // Replaces the input from `from` on by its conversion, keeping what came before.
  void ConvertRest(size_t from, std::string converted) {
    std::string next;
    next.reserve(from + converted.size());
    next.append(in_.substr(0, from));
    next.append(converted);
    owned_ = std::move(next);
    in_ = owned_;
  }

  bool ReadText() {
    size_t end = in_.find('<', pos_ + 1);
    if (end == std::string_view::npos) end = in_.size();
    open_->text.assign(in_.substr(pos_, end - pos_));
    open_->textLine = root_.line;
    MoveTo(end);
    return true;
  }

  bool ReadMarkup() {
    if (utf8Default_) {
      std::string_view after = in_.substr(pos_ + 1);
      bool declaration = after.size() > 4 && after.starts_with("?xml") && IsBlank(after[4]);
      if (!declaration) {
        ConvertRest(pos_ + 1, FromUtf8(after));
        utf8Default_ = false;
      }
    }
    MoveTo(pos_ + 1);
    if (Peek() == '!') return ReadBang();
    if (Peek() == '/') return ReadEndTag();
    return ReadTag();
  }

  bool ReadBang() {
    if (StartsWith("!--")) {
      size_t end = in_.find("-->", pos_ + 3);
      if (end == std::string_view::npos) {
        MoveTo(in_.size());
        return Fail("Unterminated comment - matching '-->' not found");
      }
      MoveTo(end + 3);
      return true;
    }
    if (StartsWith("![CDATA[")) {
      MoveTo(pos_ + 8);
      size_t end = in_.find("]]>", pos_);
      if (end == std::string_view::npos) {
        MoveTo(in_.size());
        return Fail("Unterminated CDATA section - matching ']]>' not found");
      }
      open_->cdata.assign(in_.substr(pos_, end - pos_));
      open_->cdataLine = root_.line;
      MoveTo(end + 3);
      return true;
    }
    return Fail("Unrecognized markup");
  }

  bool ReadEndTag() {
    MoveTo(pos_ + 1);
    size_t end = in_.find('>', pos_);
    if (end == std::string_view::npos) {
      MoveTo(in_.size());
      return Fail("Unterminated end tag - matching '>' not found");
    }
    std::string_view name = in_.substr(pos_, end - pos_);
    MoveTo(end);
    if (name.empty()) return Fail(kBadName);
    if (name != open_->name) return Fail("The end tag does not match the start tag : " + open_->name);
    MoveTo(end + 1);
    open_ = open_->parent;
    --depth_;
    return true;
  }

  std::string_view ReadName() {
    size_t at = pos_;
    while (at < in_.size() && IsNameChar(in_[at])) ++at;
    std::string_view name = in_.substr(pos_, at - pos_);
    pos_ = at;  // names hold no line feed
    return name;
  }

  // A start tag or, after "<?", a processing instruction.
  bool ReadTag() {
    bool instruction = Peek() == '?';
    if (instruction) MoveTo(pos_ + 1);
    if (!instruction && depth_ >= kMaxXmlDepth)
      return Fail("Elements are nested too deeply (more than " + std::to_string(kMaxXmlDepth) + " open)");
    auto created = XmlNode::Create(open_, instruction);
    XmlNode* node = created.get();
    (instruction ? open_->instructions : open_->elements).push_back(std::move(created));
    node->name = ReadName();
    if (node->name.empty()) return Fail(kBadName);
    while (true) {
      SkipBlanks();
      if (AtEnd()) return Fail(kBadName);
      char c = Peek();
      if (instruction) {
        if (c == '>') return Fail("Unterminated processing instruction - matching '?>' not found");
        if (c == '?') {
          if (pos_ + 1 >= in_.size() || in_[pos_ + 1] != '>') {
            MoveTo(pos_ + 1);
            return Fail(kBadName);
          }
          MoveTo(pos_ + 2);
          if (utf8Default_) DecideDeclaredEncoding(*node);
          return true;
        }
      } else {
        if (c == '>') {
          MoveTo(pos_ + 1);
          open_ = node;
          ++depth_;
          return true;
        }
        if (c == '/') {
          if (pos_ + 1 >= in_.size() || in_[pos_ + 1] != '>') {
            MoveTo(pos_ + 1);
            return Fail(kBadName);
          }
          MoveTo(pos_ + 2);
          return true;
        }
      }
      if (!ReadAttribute(*node)) return false;
    }
  }

  bool ReadAttribute(XmlNode& node) {
    std::string name(ReadName());
    if (name.empty()) return Fail(kBadName);
    SkipBlanks();
    if (AtEnd() || Peek() != '=') return Fail(kBadName);
    MoveTo(pos_ + 1);
    SkipBlanks();
    if (AtEnd()) return Fail(kBadName);
    char quote = Peek();
    if (quote != '"' && quote != '\'') return Fail("Expecting an attribute value enclosed in quotes");
    size_t start = pos_ + 1;
    size_t end = start;
    while (end < in_.size() && in_[end] != quote && in_[end] != '\r' && in_[end] != '\n') ++end;
    if (end >= in_.size() || in_[end] != quote) {
      MoveTo(end);
      return Fail(kBadName);
    }
    node.attributes.insert_or_assign(std::move(name), std::string(in_.substr(start, end - start)));
    MoveTo(end + 1);
    return true;
  }

  // At the end of the XML declaration (pos_ just after its "?>"): the rest of
  // the document is UTF-8 unless another encoding is named. Converting after
  // the ">" rather than the "?" changes nothing for the ASCII-based encodings
  // and keeps the closing ">" where the reader found it for the others.
  void DecideDeclaredEncoding(const XmlNode& declaration) {
    utf8Default_ = false;
    std::string_view rest = in_.substr(pos_);
    std::string encoding;
    if (!declaration.GetAttribute("encoding", &encoding) || com::EqualsIgnoreCaseAscii(encoding, "utf-8")) {
      ConvertRest(pos_, FromUtf8(rest));
      return;
    }
    if (auto text = com::DecodeCharset(encoding, rest)) ConvertRest(pos_, com::Utf16ToUtf8(*text));
    // A name iconv does not know: the bytes stay as they are.
  }

  XmlNode& root_;
  std::string owned_;     // the converted input, once a conversion happened
  std::string_view in_;   // the input being read: the caller's bytes or owned_
  size_t pos_ = 0;
  bool utf8Default_;
  XmlNode* open_;         // the node that receives text, CDATA and children
  size_t depth_ = 0;      // elements open below the root
};

}  // namespace

int ParseXml(XmlNode& root, const char* bytes, size_t length, bool utf8Default) {
  return Reader(root, std::string_view(bytes, length), utf8Default).Run();
}

}  // namespace script
