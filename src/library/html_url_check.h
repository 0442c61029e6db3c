// Whether a URL attribute written by the HTML filter is one a browser will
// only ever navigate to or fetch, never run.
#pragma once

#include <string_view>

namespace library::html {

// The value as written between the attribute's quotes. It is judged as the
// browser will see it: character references decoded, tabs and line breaks
// removed, leading blanks and control characters trimmed. Safe: relative,
// or the scheme http, https, ftp, mailto or tel. A reference that cannot be
// decoded here, met before the scheme is known, makes the value unsafe.
bool IsSafeUrlAttribute(std::string_view value);

}  // namespace library::html
