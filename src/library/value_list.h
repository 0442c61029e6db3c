// The value list of a plain request collection (query string, URL-encoded
// form): the values given for one key, in arrival order. Without an index
// it answers Empty, the only value, or all values joined with ", ".
#pragma once

#include "library/string_list.h"

namespace library {

class ValueList : public StringList {
 public:
  ValueList() = default;

 protected:
  com::HRESULT ItemWithoutIndex(com::VARIANT* result) override;
};

}  // namespace library
