// Dates in HTTP headers (If-Modified-Since and the like), in the three forms
// clients send: RFC 1123 ("Sun, 06 Nov 1994 08:49:37 GMT"), RFC 850
// ("Sunday, 06-Nov-94 08:49:37 GMT") and C's asctime ("Sun Nov  6 08:49:37
// 1994"). The weekday is not checked and the time is taken as UTC whatever
// zone follows.
#pragma once

#include <string_view>

#include "com/datetime.h"

namespace web {

// The date, or the all-zero record when text is not a valid date in one of
// the three forms (the day checked against its month, leap years included).
com::SYSTEMTIME ParseHttpDate(std::string_view text);

}  // namespace web
