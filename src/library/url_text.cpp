#include "library/url_text.h"

#include "com/codepage.h"
#include "library/thread_state.h"

namespace library {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Lead bytes of the double-byte code pages that iconv serves here.
bool IsLeadByte(uint32_t codePage, unsigned char c) {
  switch (codePage) {
    case 932: return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
    case 936:
    case 949:
    case 950: return c >= 0x81 && c <= 0xFE;
    default: return false;
  }
}

bool IsUnreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
         c == '.' || c == '/' || c == ':' || c == '@' || c == '_';
}

}  // namespace

uint32_t ThreadCodePage() { return ThreadState().codePage; }

std::u16string DecodeBytes(std::string_view bytes, uint32_t codePage) {
  if (codePage == com::CP_ACP || codePage == com::CP_UTF8) return com::Utf8ToUtf16(bytes);
  std::optional<std::u16string> text = com::DecodeCodePage(codePage, bytes);
  return text ? std::move(*text) : com::Utf8ToUtf16(bytes);
}

std::string EncodeText(std::u16string_view text, uint32_t codePage) {
  if (codePage == com::CP_ACP || codePage == com::CP_UTF8) return com::Utf16ToUtf8(text);
  std::optional<std::string> bytes = com::EncodeCodePage(codePage, text);
  return bytes ? std::move(*bytes) : com::Utf16ToUtf8(text);
}

std::u16string UrlDecodeBytes(std::string_view in, uint32_t codePage) {
  std::u16string out;
  std::string pending;
  auto flush = [&] {
    if (pending.empty()) return;
    out += DecodeBytes(pending, codePage);
    pending.clear();
  };
  for (size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    if (c == '+') {
      pending.push_back(' ');
      continue;
    }
    if (c == '%') {
      if (i + 2 < in.size() && HexValue(in[i + 1]) >= 0 && HexValue(in[i + 2]) >= 0) {
        pending.push_back(static_cast<char>(HexValue(in[i + 1]) * 16 + HexValue(in[i + 2])));
        i += 2;
        continue;
      }
      if (i + 5 < in.size() && (in[i + 1] == 'u' || in[i + 1] == 'U') && HexValue(in[i + 2]) >= 0 &&
          HexValue(in[i + 3]) >= 0 && HexValue(in[i + 4]) >= 0 && HexValue(in[i + 5]) >= 0) {
        flush();
        out.push_back(static_cast<char16_t>((HexValue(in[i + 2]) << 12) | (HexValue(in[i + 3]) << 8) |
                                            (HexValue(in[i + 4]) << 4) | HexValue(in[i + 5])));
        i += 5;
        continue;
      }
    }
    pending.push_back(c);
  }
  flush();
  return out;
}

std::string UrlEncodeBytes(std::string_view in, uint32_t codePage) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(in[i]);
    if (IsLeadByte(codePage, c) && i + 1 < in.size()) {
      out.push_back(static_cast<char>(c));
      out.push_back(in[++i]);
    } else if (IsUnreserved(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

}  // namespace library
