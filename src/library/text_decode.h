// Bytes of a code page as a script string, for the text members of the
// streams. DecodeText has a fast path for the common case (UTF-8 text that
// is all ASCII, where each byte is its own character) and otherwise takes
// DecodeTextPlain, which defines the meaning; tests compare the two.
#pragma once

#include <cstdint>
#include <string_view>

#include "com/variant.h"

namespace library {

// E_INVALIDARG for a code page without a converter.
com::HRESULT DecodeText(uint32_t codePage, std::string_view bytes, com::VARIANT* out);
com::HRESULT DecodeTextPlain(uint32_t codePage, std::string_view bytes, com::VARIANT* out);

}  // namespace library
