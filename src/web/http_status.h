// The status line texts of the server, by code.
//
// The table has one row per code of each hundreds group the server knows,
// in order, so a code's row is its group's first row plus the code's last
// two digits. Codes outside 100..599, and codes past the end of their group,
// are sent as "500 Internal Server Error". 431, which the table predates, is
// answered from a row of its own.
#pragma once

#include <cstdint>
#include <string_view>

namespace web {

// The whole status line text for code, e.g. "404 File Not Found".
std::string_view StatusText(int32_t code);

// The code a status text begins with, or 0 when it begins with no number.
int32_t StatusCodeOf(std::string_view text);

}  // namespace web
