#include "engines/vbscript/builtins_string.h"

#include <algorithm>
#include <cstring>
#include <deque>

#include "com/codepage.h"
#include "com/safearray.h"
#include "engines/vbscript/builtin_args.h"
#include "engines/vbscript/value.h"
#include "engines/vbscript/vbs_error.h"

namespace vbs::builtin {
namespace {

using com::Variant;
using com::VARIANT;

constexpr size_t npos = std::u16string_view::npos;


// A count or position argument: Null is error 94, below minimum error 5.
int32_t CheckedLong(CallContext& ctx, const VARIANT& arg, int32_t minimum) {
  int32_t n = LongArg(ctx, arg);
  if (n < minimum) RaiseRuntime(kErrInvalidCall);
  return n;
}

}  // namespace

std::string BytesArg(CallContext& ctx, const VARIANT& arg) {
  Variant v = PlainArg(ctx, arg);
  if (v.vt == com::VT_BSTR)
    return std::string(reinterpret_cast<const char*>(v.bstrVal ? v.bstrVal : u""), com::SysStringByteLen(v.bstrVal));
  if ((v.vt & ~com::VT_BYREF) == (com::VT_ARRAY | com::VT_UI1)) {
    // A byte array (ByteArray, an upload, a stream's bytes): its bytes as they are.
    com::SAFEARRAY* a = ArrayOf(v);
    if (!a) return {};
    if (a->cDims != 1) RaiseRuntime(kErrTypeMismatch);
    return std::string(static_cast<const char*>(a->pvData), com::SafeArrayElementCount(a));
  }
  std::u16string text = ToText(v);
  return std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2);
}

namespace {

Variant ByteString(std::string_view bytes) {
  return Variant::AttachBstr(com::SysAllocStringByteLen(bytes.data(), static_cast<uint32_t>(bytes.size())));
}

// Space and String: n copies of one character.
Variant FilledString(int32_t n, char16_t fill) {
  if (static_cast<uint32_t>(n) > 0x7FFFFFFFu / 2) RaiseRuntime(kErrOutOfMemory);
  Variant out = Variant::AttachBstr(com::SysAllocStringLen(nullptr, static_cast<uint32_t>(n)));
  if (!out.bstrVal) RaiseRuntime(kErrOutOfMemory);
  std::fill_n(out.bstrVal, n, fill);
  return out;
}

char16_t CharOfAnsi(int code) {
  if (code < 0x80 || code >= 0xA0) return static_cast<char16_t>(code);
  char byte = static_cast<char>(code);
  auto decoded = com::DecodeCodePage(1252, std::string_view(&byte, 1));
  return decoded && decoded->size() == 1 ? (*decoded)[0] : static_cast<char16_t>(code);
}

std::u16string_view TrimSpaces(std::u16string_view s, bool left, bool right) {
  if (left) {
    size_t first = s.find_first_not_of(u' ');
    s.remove_prefix(first == npos ? s.size() : first);
  }
  if (right) {
    size_t last = s.find_last_not_of(u' ');
    s = s.substr(0, last == npos ? 0 : last + 1);
  }
  return s;
}

void Trimmed(CallContext& ctx, const VARIANT& arg, bool left, bool right, Variant* result) {
  if (PassNull(arg, result)) return;
  std::u16string s = TextArg(ctx, arg);
  *result = Variant::Str(TrimSpaces(s, left, right));
}

Variant StringArray(const std::vector<std::u16string_view>& pieces) {
  com::SAFEARRAY* a = com::SafeArrayCreateVector(com::VT_VARIANT, 0, static_cast<uint32_t>(pieces.size()));
  if (!a) RaiseRuntime(kErrOutOfMemory);
  Variant out = Variant::AttachArray(a, com::VT_VARIANT);
  auto* elements = static_cast<VARIANT*>(a->pvData);
  for (size_t i = 0; i < pieces.size(); ++i) {
    elements[i].vt = com::VT_BSTR;
    elements[i].bstrVal = com::SysAllocString(pieces[i]);
  }
  return out;
}

// The one-dimensional array of a Join or Filter argument, nullptr for an array
// without elements storage; `holder` keeps an object's default value.
com::SAFEARRAY* ListArray(CallContext& ctx, const VARIANT& arg, Variant* holder) {
  const VARIANT* v = com::FollowVariantRef(&arg);
  if (vbs::IsObject(*v)) {
    *holder = PlainArg(ctx, *v);
    v = holder;
  }
  if (v->vt == com::VT_NULL) RaiseRuntime(kErrInvalidNull);
  if (!IsArrayValue(*v)) RaiseRuntime(kErrTypeMismatch);
  com::SAFEARRAY* a = ArrayOf(*v);
  if (a && com::SafeArrayGetDim(a) != 1) RaiseRuntime(kErrSubscript);
  return a;
}

// The elements of a one-dimensional array as text: strings are viewed where
// they are, other elements converted and kept here.
struct ArrayTexts {
  ArrayTexts(CallContext& ctx, const VARIANT& arg) { Fill(ctx, ListArray(ctx, arg, &holder)); }
  ArrayTexts(CallContext& ctx, com::SAFEARRAY* a) { Fill(ctx, a); }

  void Fill(CallContext& ctx, com::SAFEARRAY* a) {
    if (!a) return;
    com::VARTYPE vt = com::VT_EMPTY;
    com::SafeArrayGetVartype(a, &vt);
    uint32_t n = a->rgsabound[0].cElements;
    views.reserve(n);
    for (uint32_t i = 0; i < n; ++i) {
      if (vt == com::VT_VARIANT) {
        Add(ctx, *com::FollowVariantRef(&static_cast<const VARIANT*>(a->pvData)[i]));
      } else if (vt == com::VT_BSTR) {
        views.push_back(com::BstrView(static_cast<const com::BSTR*>(a->pvData)[i]));
      } else {
        int32_t index = a->rgsabound[0].lLbound + static_cast<int32_t>(i);
        Variant element;
        element.vt = vt;
        if (com::FAILED(com::SafeArrayGetElement(a, &index, &element.llVal))) RaiseRuntime(kErrTypeMismatch);
        Add(ctx, element);
      }
    }
  }

  void Add(CallContext& ctx, const VARIANT& element) {
    if (element.vt == com::VT_BSTR) {
      views.push_back(com::BstrView(element.bstrVal));
    } else if (element.vt == com::VT_NULL || element.vt == com::VT_EMPTY) {
      views.emplace_back();
    } else {
      views.push_back(converted.emplace_back(TextArg(ctx, element)));
    }
  }

  Variant holder;
  std::deque<std::u16string> converted;  // stable addresses for the views
  std::vector<std::u16string_view> views;
};

// Copies a piece of a Join or Replace result; most pieces are a few
// characters, which a plain loop moves faster than a call.
inline char16_t* CopyUnits(char16_t* out, const char16_t* from, size_t n) {
  if (n > 16) {
    std::memcpy(out, from, n * sizeof(char16_t));
    return out + n;
  }
  for (size_t i = 0; i < n; ++i) out[i] = from[i];
  return out + n;
}

// Join's result for a Variant array holding only strings, Null and Empty, in
// one pass for the size and one for the text; false leaves other arrays to
// the general path.
bool JoinStrings(const com::SAFEARRAY* a, std::u16string_view delimiter, Variant* result) {
  const auto* elements = static_cast<const VARIANT*>(a->pvData);
  const size_t n = a->rgsabound[0].cElements;
  size_t total = n ? delimiter.size() * (n - 1) : 0;
  // Each string is a block of its own: asking for the blocks a little ahead
  // hides most of the wait for their length prefixes.
  constexpr size_t kAhead = 16;
  for (size_t i = 0; i < n; ++i) {
    if (i + kAhead < n && elements[i + kAhead].vt == com::VT_BSTR) __builtin_prefetch(elements[i + kAhead].bstrVal);
    const VARIANT* e = &elements[i];
    if (e->vt != com::VT_BSTR) e = com::FollowVariantRef(e);
    if (e->vt == com::VT_BSTR) total += com::SysStringLen(e->bstrVal);
    else if (e->vt != com::VT_NULL && e->vt != com::VT_EMPTY) return false;
  }
  if (total > 0x7FFFFFFFu / 2) RaiseRuntime(kErrOutOfMemory);
  *result = Variant::AttachBstr(com::SysAllocStringForWrite(static_cast<uint32_t>(total)));
  if (!result->bstrVal) RaiseRuntime(kErrOutOfMemory);
  char16_t* out = result->bstrVal;
  for (size_t i = 0; i < n; ++i) {
    if (i) out = CopyUnits(out, delimiter.data(), delimiter.size());
    const VARIANT* e = &elements[i];
    if (e->vt != com::VT_BSTR) e = com::FollowVariantRef(e);
    if (e->vt == com::VT_BSTR && e->bstrVal) out = CopyUnits(out, e->bstrVal, com::SysStringLen(e->bstrVal));
  }
  return true;
}

bool IsHex(char16_t c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }
int HexValue(char16_t c) { return c <= u'9' ? c - u'0' : (c | 0x20) - u'a' + 10; }

// InStr and InStrB share the argument forms: (s1, s2) or (start, s1, s2 [, compare]).
struct SearchArgs {
  bool null = false;
  int32_t start = 1;
  uint32_t first = 0;  // index of s1
  bool textCompare = false;
};

SearchArgs ReadSearchArgs(CallContext& ctx, VARIANT* args, uint32_t count) {
  SearchArgs s;
  if (count >= 3) {
    s.start = CheckedLong(ctx, args[0], 1);
    s.first = 1;
    s.textCompare = TextCompareArg(ctx, args, count, 3);
  } else if (count < 2) {
    RaiseRuntime(kErrWrongArgs);
  }
  s.null = IsNullArg(args[s.first]) || IsNullArg(args[s.first + 1]);
  return s;
}

}  // namespace

int16_t AnsiCodeOf(char16_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<int16_t>(c);
  // The five codes Windows-1252 leaves undefined come back unchanged from Chr.
  if (c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D) return static_cast<int16_t>(c);
  auto encoded = com::EncodeCodePage(1252, std::u16string_view(&c, 1));
  if (encoded && encoded->size() == 1 && (*encoded)[0] != '?') return static_cast<uint8_t>((*encoded)[0]);
  return u'?';
}

char16_t FoldCase(char16_t c) {
  if (c < 0x80) return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3AB && c != 0x3A2) || (c >= 0x410 && c <= 0x42F))
    return static_cast<char16_t>(c + 32);
  if (c >= 0x400 && c <= 0x40F) return static_cast<char16_t>(c + 80);
  // Latin Extended-A pairs capitals and small letters on even/odd codes.
  if (c >= 0x100 && c <= 0x17F) {
    bool evenCapital = (c < 0x138) || (c >= 0x14A && c < 0x178);
    if (evenCapital && c % 2 == 0 && c != 0x130) return static_cast<char16_t>(c + 1);
    if (!evenCapital && c != 0x138 && c % 2 == 1 && c < 0x149) return static_cast<char16_t>(c + 1);
    if (c == 0x178) return 0xFF;
    if ((c == 0x179 || c == 0x17B || c == 0x17D)) return static_cast<char16_t>(c + 1);
  }
  return c;
}

char16_t UpperCase(char16_t c) {
  if (c < 0x80) return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c;
  if ((c >= 0xE0 && c <= 0xFE && c != 0xF7) || (c >= 0x3B1 && c <= 0x3CB && c != 0x3C2) || (c >= 0x430 && c <= 0x44F))
    return static_cast<char16_t>(c - 32);
  if (c == 0xFF) return 0x178;
  if (c == 0x3C2) return 0x3A3;  // final sigma
  if (c >= 0x450 && c <= 0x45F) return static_cast<char16_t>(c - 80);
  if (c == 0x131) return u'I';  // dotless i
  if (c >= 0x100 && c <= 0x17F) {
    bool evenCapital = (c < 0x138) || (c >= 0x14A && c < 0x178);
    if (evenCapital && c % 2 == 1) return static_cast<char16_t>(c - 1);
    if (!evenCapital && c % 2 == 0 && c >= 0x13A && c <= 0x148) return static_cast<char16_t>(c - 1);
    if (c == 0x17A || c == 0x17C || c == 0x17E) return static_cast<char16_t>(c - 1);
  }
  return c;
}

std::u16string FoldText(std::u16string_view text) {
  std::u16string out(text);
  for (auto& c : out) c = FoldCase(c);
  return out;
}

size_t FindText(std::u16string_view text, std::u16string_view what, size_t from) {
  if (what.empty()) return from <= text.size() ? from : npos;
  if (from >= text.size() || what.size() > text.size() - from) return npos;
  // memchr's vector scan finds the first unit's low byte; a hit counts only
  // on a unit boundary with the right high byte and the rest of the needle.
  const char16_t first = what[0];
  const auto low = static_cast<unsigned char>(first & 0xFF);
  const char* base = reinterpret_cast<const char*>(text.data());
  const char* p = base + from * 2;
  const char* end = base + (text.size() - what.size() + 1) * 2;
  while (p < end) {
    const void* hit = std::memchr(p, low, static_cast<size_t>(end - p));
    if (!hit) return npos;
    size_t byte = static_cast<size_t>(static_cast<const char*>(hit) - base);
    if (byte % 2 == 0) {
      size_t unit = byte / 2;
      if (text[unit] == first &&
          std::char_traits<char16_t>::compare(text.data() + unit + 1, what.data() + 1, what.size() - 1) == 0)
        return unit;
    }
    p = static_cast<const char*>(hit) + 1;
  }
  return npos;
}

namespace {

// Replace in two passes: the occurrences are counted first, then found again
// while the result is written once into storage of its exact size.
class Replacer {
 public:
  Replacer(std::u16string_view text, std::u16string_view find, std::u16string_view with, size_t start, int32_t count,
           bool textCompare)
      : with_(with), findSize_(find.size()) {
    if (start >= text.size()) return;
    tail_ = text.substr(start);
    hay_ = tail_;
    needle_ = find;
    if (find.empty() || count == 0) return;
    if (textCompare) {
      foldedTail_ = FoldText(tail_);
      foldedFind_ = FoldText(find);
      hay_ = foldedTail_;
      needle_ = foldedFind_;
    }
    const size_t limit = count < 0 ? npos : static_cast<size_t>(count);
    if (needle_.size() == 1) {
      // One character: a plain count the compiler turns into vector code.
      const char16_t c = needle_[0];
      size_t n = 0;
      for (char16_t u : hay_) n += u == c;
      hits_ = std::min(n, limit);
    } else {
      for (size_t pos = 0; hits_ < limit; ++hits_) {
        size_t hit = FindText(hay_, needle_, pos);
        if (hit == npos) break;
        pos = hit + needle_.size();
      }
    }
  }

  Replacer(const Replacer&) = delete;
  Replacer& operator=(const Replacer&) = delete;

  size_t size() const { return tail_.size() + hits_ * with_.size() - hits_ * findSize_; }

  void Write(char16_t* out) const {
    size_t pos = 0;
    for (size_t k = 0; k < hits_; ++k) {
      size_t hit = FindText(hay_, needle_, pos);
      out = CopyUnits(out, tail_.data() + pos, hit - pos);
      out = CopyUnits(out, with_.data(), with_.size());
      pos = hit + findSize_;
    }
    CopyUnits(out, tail_.data() + pos, tail_.size() - pos);
  }

 private:
  std::u16string_view tail_, hay_, needle_, with_;
  std::u16string foldedTail_, foldedFind_;
  size_t findSize_ = 0;
  size_t hits_ = 0;
};

}  // namespace

std::u16string ReplaceText(std::u16string_view text, std::u16string_view find, std::u16string_view with, size_t start,
                           int32_t count, bool textCompare) {
  Replacer replacer(text, find, with, start, count, textCompare);
  std::u16string out(replacer.size(), u'\0');
  replacer.Write(out.data());
  return out;
}

std::vector<std::u16string_view> SplitText(std::u16string_view text, std::u16string_view delimiter, int32_t count,
                                           bool textCompare) {
  std::vector<std::u16string_view> pieces;
  if (text.empty() || count == 0) return pieces;
  if (delimiter.empty() || count == 1) {
    pieces.push_back(text);
    return pieces;
  }
  std::u16string foldedText, foldedDelimiter;
  std::u16string_view hay = text, needle = delimiter;
  if (textCompare) {
    foldedText = FoldText(text);
    foldedDelimiter = FoldText(delimiter);
    hay = foldedText;
    needle = foldedDelimiter;
  }
  size_t pos = 0;
  while (count < 0 || pieces.size() + 1 < static_cast<size_t>(count)) {
    size_t hit = FindText(hay, needle, pos);
    if (hit == npos) break;
    pieces.push_back(text.substr(pos, hit - pos));
    pos = hit + needle.size();
  }
  pieces.push_back(text.substr(pos));
  return pieces;
}

std::u16string EscapeText(std::u16string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::u16string out;
  out.reserve(text.size());
  for (char16_t c : text) {
    bool plain = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'@' ||
                 c == u'*' || c == u'_' || c == u'+' || c == u'-' || c == u'.' || c == u'/';
    if (plain) {
      out.push_back(c);
    } else if (c < 0x100) {
      out += {u'%', static_cast<char16_t>(kHex[c >> 4]), static_cast<char16_t>(kHex[c & 15])};
    } else {
      out += {u'%', u'u', static_cast<char16_t>(kHex[c >> 12]), static_cast<char16_t>(kHex[(c >> 8) & 15]),
              static_cast<char16_t>(kHex[(c >> 4) & 15]), static_cast<char16_t>(kHex[c & 15])};
    }
  }
  return out;
}

std::u16string UnescapeText(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if (c == u'%') {
      if (i + 5 < text.size() && text[i + 1] == u'u' && IsHex(text[i + 2]) && IsHex(text[i + 3]) &&
          IsHex(text[i + 4]) && IsHex(text[i + 5])) {
        out.push_back(static_cast<char16_t>(HexValue(text[i + 2]) << 12 | HexValue(text[i + 3]) << 8 |
                                            HexValue(text[i + 4]) << 4 | HexValue(text[i + 5])));
        i += 5;
        continue;
      }
      if (i + 2 < text.size() && IsHex(text[i + 1]) && IsHex(text[i + 2])) {
        out.push_back(static_cast<char16_t>(HexValue(text[i + 1]) << 4 | HexValue(text[i + 2])));
        i += 2;
        continue;
      }
    }
    out.push_back(c);
  }
  return out;
}

#define VBS_STRING_BUILTIN(name) void name(CallContext& ctx, com::VARIANT* args, uint32_t count, com::Variant* result)

VBS_STRING_BUILTIN(AscB) {
  (void)count;
  std::string bytes = BytesArg(ctx, args[0]);
  if (bytes.empty()) RaiseRuntime(kErrInvalidCall);
  *result = Variant::UI1(static_cast<uint8_t>(bytes[0]));
}

VBS_STRING_BUILTIN(AscW) {
  (void)count;
  std::u16string s = TextArg(ctx, args[0]);
  if (s.empty()) RaiseRuntime(kErrInvalidCall);
  *result = Variant::I2(static_cast<int16_t>(s[0]));
}

VBS_STRING_BUILTIN(ChrB) {
  (void)count;
  int32_t code = LongArg(ctx, args[0]);
  if (code < 0 || code > 255) RaiseRuntime(kErrOverflow);  // the code is a Byte
  char byte = static_cast<char>(code);
  *result = ByteString(std::string_view(&byte, 1));
}

VBS_STRING_BUILTIN(InStr) {
  SearchArgs s = ReadSearchArgs(ctx, args, count);
  if (s.null) {
    *result = Variant::Null();
    return;
  }
  TextOf text(ctx, args[s.first]);
  TextOf what(ctx, args[s.first + 1]);
  size_t from = static_cast<size_t>(s.start - 1);
  if (text.empty() || from >= text.size()) {
    *result = Variant::I4(0);
    return;
  }
  size_t hit = s.textCompare ? FindText(FoldText(text.view()), FoldText(what.view()), from)
                             : FindText(text.view(), what.view(), from);
  *result = Variant::I4(hit == npos ? 0 : static_cast<int32_t>(hit + 1));
}

VBS_STRING_BUILTIN(InStrB) {
  SearchArgs s = ReadSearchArgs(ctx, args, count);
  if (s.null) {
    *result = Variant::Null();
    return;
  }
  std::string text = BytesArg(ctx, args[s.first]);
  std::string what = BytesArg(ctx, args[s.first + 1]);
  size_t from = static_cast<size_t>(s.start - 1);
  if (from > text.size()) {
    *result = Variant::I4(0);
    return;
  }
  size_t hit = text.find(what, from);
  *result = Variant::I4(hit == std::string::npos ? 0 : static_cast<int32_t>(hit + 1));
}

VBS_STRING_BUILTIN(InStrRev) {
  int32_t start = OptionalLong(ctx, args, count, 2, -1);
  if (start == 0 || start < -1) RaiseRuntime(kErrInvalidCall);
  bool textCompare = TextCompareArg(ctx, args, count, 3);
  if (PassNull({args[0], args[1]}, result)) return;
  TextOf textArg(ctx, args[0]);
  TextOf whatArg(ctx, args[1]);
  std::u16string_view text = textArg.view(), what = whatArg.view();
  if (start == -1) start = static_cast<int32_t>(text.size());
  if (static_cast<size_t>(start) > text.size()) {
    *result = Variant::I4(0);
    return;
  }
  if (what.empty()) {
    *result = Variant::I4(start);
    return;
  }
  std::u16string foldedText, foldedWhat;
  if (textCompare) {
    foldedText = FoldText(text);
    foldedWhat = FoldText(what);
    text = foldedText;
    what = foldedWhat;
  }
  // The match must lie within the first `start` characters.
  size_t hit = text.substr(0, static_cast<size_t>(start)).rfind(what);
  *result = Variant::I4(hit == npos ? 0 : static_cast<int32_t>(hit + 1));
}

VBS_STRING_BUILTIN(LeftB) {
  (void)count;
  int32_t n = CheckedLong(ctx, args[1], 0);
  if (PassNull(args[0], result)) return;
  std::string bytes = BytesArg(ctx, args[0]);
  *result = ByteString(std::string_view(bytes).substr(0, static_cast<size_t>(n)));
}

VBS_STRING_BUILTIN(RightB) {
  (void)count;
  int32_t n = CheckedLong(ctx, args[1], 0);
  if (PassNull(args[0], result)) return;
  std::string bytes = BytesArg(ctx, args[0]);
  size_t take = std::min(bytes.size(), static_cast<size_t>(n));
  *result = ByteString(std::string_view(bytes).substr(bytes.size() - take));
}

VBS_STRING_BUILTIN(MidB) {
  int32_t start = CheckedLong(ctx, args[1], 1);
  int32_t length = Given(args, count, 2) ? CheckedLong(ctx, args[2], 0) : -1;
  if (PassNull(args[0], result)) return;
  std::string bytes = BytesArg(ctx, args[0]);
  size_t from = std::min(bytes.size(), static_cast<size_t>(start - 1));
  *result = ByteString(std::string_view(bytes).substr(from, length < 0 ? std::string_view::npos : length));
}

VBS_STRING_BUILTIN(LenB) {
  (void)count;
  if (PassNull(args[0], result)) return;
  *result = Variant::I4(static_cast<int32_t>(BytesArg(ctx, args[0]).size()));
}

VBS_STRING_BUILTIN(LTrim) {
  (void)count;
  Trimmed(ctx, args[0], true, false, result);
}
VBS_STRING_BUILTIN(RTrim) {
  (void)count;
  Trimmed(ctx, args[0], false, true, result);
}
VBS_STRING_BUILTIN(Trim) {
  (void)count;
  Trimmed(ctx, args[0], true, true, result);
}

VBS_STRING_BUILTIN(Space) {
  (void)count;
  int32_t n = CheckedLong(ctx, args[0], 0);
  *result = FilledString(n, u' ');
}

VBS_STRING_BUILTIN(String) {
  (void)count;
  if (PassNull({args[0], args[1]}, result)) return;
  int32_t n = CheckedLong(ctx, args[0], 0);
  Variant c = PlainArg(ctx, args[1]);
  char16_t fill;
  if (c.vt == com::VT_BSTR) {
    if (com::SysStringLen(c.bstrVal) == 0) RaiseRuntime(kErrInvalidCall);
    fill = c.bstrVal[0];
  } else {
    int32_t code = LongArg(ctx, c);
    fill = CharOfAnsi(((code % 256) + 256) % 256);
  }
  *result = FilledString(n, fill);
}

VBS_STRING_BUILTIN(StrComp) {
  bool textCompare = TextCompareArg(ctx, args, count, 2);
  if (PassNull({args[0], args[1]}, result)) return;
  TextOf a(ctx, args[0]);
  TextOf b(ctx, args[1]);
  int c = textCompare ? FoldText(a.view()).compare(FoldText(b.view())) : a.view().compare(b.view());
  *result = Variant::I2(static_cast<int16_t>(c < 0 ? -1 : c > 0 ? 1 : 0));
}

VBS_STRING_BUILTIN(StrReverse) {
  (void)count;
  std::u16string s = TextArg(ctx, args[0]);
  std::reverse(s.begin(), s.end());
  *result = Variant::Str(s);
}

VBS_STRING_BUILTIN(Replace) {
  int32_t start = Given(args, count, 3) ? CheckedLong(ctx, args[3], 1) : 1;
  int32_t times = Given(args, count, 4) ? CheckedLong(ctx, args[4], -1) : -1;
  bool textCompare = TextCompareArg(ctx, args, count, 5);
  TextOf text(ctx, args[0]);
  TextOf find(ctx, args[1]);
  TextOf with(ctx, args[2]);
  Replacer replacer(text.view(), find.view(), with.view(), static_cast<size_t>(start - 1), times, textCompare);
  if (replacer.size() > 0x7FFFFFFFu / 2) RaiseRuntime(kErrOutOfMemory);
  *result = Variant::AttachBstr(com::SysAllocStringForWrite(static_cast<uint32_t>(replacer.size())));
  if (!result->bstrVal) RaiseRuntime(kErrOutOfMemory);
  replacer.Write(result->bstrVal);
}

VBS_STRING_BUILTIN(Split) {
  std::u16string delimiter = Given(args, count, 1) ? TextArg(ctx, args[1]) : std::u16string(u" ");
  int32_t limit = Given(args, count, 2) ? CheckedLong(ctx, args[2], -1) : -1;
  bool textCompare = TextCompareArg(ctx, args, count, 3);
  TextOf text(ctx, args[0]);
  *result = StringArray(SplitText(text.view(), delimiter, limit, textCompare));
}

VBS_STRING_BUILTIN(Join) {
  std::u16string delimiter = Given(args, count, 1) ? TextArg(ctx, args[1]) : std::u16string(u" ");
  Variant holder;
  com::SAFEARRAY* a = ListArray(ctx, args[0], &holder);
  com::VARTYPE vt = com::VT_EMPTY;
  if (a) com::SafeArrayGetVartype(a, &vt);
  if (vt == com::VT_VARIANT && JoinStrings(a, delimiter, result)) return;
  ArrayTexts texts(ctx, a);
  const auto& views = texts.views;
  size_t total = views.empty() ? 0 : delimiter.size() * (views.size() - 1);
  for (const auto& t : views) total += t.size();
  if (total > 0x7FFFFFFFu / 2) RaiseRuntime(kErrOutOfMemory);
  *result = Variant::AttachBstr(com::SysAllocStringForWrite(static_cast<uint32_t>(total)));
  if (!result->bstrVal) RaiseRuntime(kErrOutOfMemory);
  char16_t* out = result->bstrVal;
  for (size_t i = 0; i < views.size(); ++i) {
    if (i) out = std::copy(delimiter.begin(), delimiter.end(), out);
    out = std::copy(views[i].begin(), views[i].end(), out);
  }
}

VBS_STRING_BUILTIN(Filter) {
  ArrayTexts texts(ctx, args[0]);
  std::u16string value = TextArg(ctx, args[1]);
  bool include = Given(args, count, 2) ? BoolArg(ctx, args[2]) : true;
  bool textCompare = TextCompareArg(ctx, args, count, 3);
  if (textCompare) value = FoldText(value);
  std::vector<std::u16string_view> kept;
  for (const auto& t : texts.views) {
    bool found = (textCompare ? FindText(FoldText(t), value, 0) : FindText(t, value, 0)) != npos;
    if (found == include) kept.push_back(t);
  }
  *result = StringArray(kept);
}

VBS_STRING_BUILTIN(Escape) {
  (void)count;
  if (PassNull(args[0], result)) return;
  *result = Variant::Str(EscapeText(TextArg(ctx, args[0])));
}

VBS_STRING_BUILTIN(Unescape) {
  (void)count;
  if (PassNull(args[0], result)) return;
  *result = Variant::Str(UnescapeText(TextArg(ctx, args[0])));
}

}  // namespace vbs::builtin
