// The fixed tables of the HTML filter: the 64 tags it knows (flags, class
// and relations towards every other tag), the attributes it keeps and the
// style properties it keeps.
#pragma once

#include <cstdint>
#include <string_view>

namespace library::html {

// Tag flags.
constexpr uint8_t kTagDropped = 0x01;       // the tag and the text right after it go
constexpr uint8_t kTagContainer = 0x02;     // kept on the open-tag stack, gets an end tag
constexpr uint8_t kTagBlock = 0x04;         // line break before; blank after the start tag dropped
constexpr uint8_t kTagBreakAfterStart = 0x08;
constexpr uint8_t kTagBreakAfterEnd = 0x10;
constexpr uint8_t kTagPreformatted = 0x20;

constexpr int kTagCount = 64;

struct TagInfo {
  std::string_view name;  // lower case
  uint8_t flags;
  // Character 0: the tag's class; character 1 + k: its relation ('0'..'3')
  // towards tag k of the table.
  std::string_view rules;

  char tagClass() const { return rules[0]; }
  int RelationTo(int other) const { return rules[static_cast<size_t>(other) + 1] - '0'; }
};

const TagInfo& Tag(int index);
// The tag's index, compared without regard to ASCII case; -1 when unknown.
int FindTag(std::string_view name);

// Whether a lower-cased name is a kept attribute or style property.
bool IsKeptAttribute(std::string_view lowerName);
bool IsKeptStyleProperty(std::string_view lowerName);

}  // namespace library::html
