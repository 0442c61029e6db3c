#include "library/text_characters.h"

#include "com/codepage.h"

namespace library {

CharacterRule CharacterRuleOf(uint32_t codePage) {
  switch (codePage) {
    case com::CP_ACP:
    case com::CP_UTF8:
      return CharacterRule::Utf8;
    case com::CP_UTF16LE:
    case com::CP_UTF16BE:
      return CharacterRule::Utf16;
    case 932: case 936: case 949: case 950: case 1361: case 20932: case 51949:
      return CharacterRule::DoubleByte;
    default:
      return CharacterRule::SingleByte;
  }
}

bool IsLeadByte(uint32_t codePage, uint8_t b) {
  switch (codePage) {
    case 932:  // Shift_JIS: 0x81-0x9F and 0xE0-0xFC
      return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    case 936: case 949: case 950:
      return b >= 0x81 && b <= 0xFE;
    case 1361:  // Johab
      return (b >= 0x84 && b <= 0xD3) || (b >= 0xD8 && b <= 0xDE) || (b >= 0xE0 && b <= 0xF9);
    case 20932: case 51949:  // EUC-JP (kana prefix 0x8E included), EUC-KR
      return b == 0x8E || (b >= 0xA1 && b <= 0xFE);
    default:
      return false;
  }
}

size_t Utf8SequenceLength(uint8_t lead) {
  if (lead >= 0xFC && lead <= 0xFD) return 6;
  if (lead >= 0xF8 && lead <= 0xFB) return 5;
  if (lead >= 0xF0 && lead <= 0xF7) return 4;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xC0 && lead <= 0xDF) return 2;
  return 1;
}

}  // namespace library
