// The HTML filter behind Encoding.HtmlFormat: turns HTML a visitor typed into
// a restricted fragment that is safe to show. Scripts, comments, unknown
// tags, handlers and attributes outside a fixed list go; kept tags are
// lower-cased, re-quoted and nested by the tag table's rules, missing end
// tags are added, white space collapses and lines break near column 78.
//
// Every call has its own state, so calls run in parallel without a lock.
#pragma once

#include <string>
#include <string_view>

#include "com/hresult.h"

namespace library {

// The filter over UTF-8 bytes (any bytes are accepted). Output lines end in
// CR LF. Throws std::bad_alloc when memory runs out.
std::string FilterHtml(std::string_view input);

// The script-facing form: the text is converted to UTF-8, filtered and
// converted back. E_OUTOFMEMORY when memory runs out.
com::HRESULT HtmlFormat(std::u16string_view text, std::u16string* out);

}  // namespace library
