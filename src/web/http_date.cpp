/*
 * Parses an HTTP date by dropping the leading weekday token, then trying three fixed-position
 * masks in turn. The first mask that matches gives the offsets of day, month, year and time.
 * Fields are read as digits and the month by its English abbreviation. The whole date is rejected
 * when any field is out of range.
 */
#include "web/http_date.h"

#include <array>

namespace web {

namespace {

// Mask characters: '#' a digit, '@' an upper-case letter, '$' a lower-case
// letter, '&' a hexadecimal digit, '~' a space or a digit, '*' anything from
// here on; any other character stands for itself.
bool MatchesMask(std::string_view text, std::string_view mask) {
  constexpr size_t kMaxCompared = 256;
  for (size_t i = 0; i < mask.size() && i < kMaxCompared; ++i) {
    char m = mask[i];
    if (m == '*') return true;
    if (i >= text.size()) return false;
    char c = text[i];
    bool digit = c >= '0' && c <= '9';
    bool ok;
    switch (m) {
      case '#': ok = digit; break;
      case '@': ok = c >= 'A' && c <= 'Z'; break;
      case '$': ok = c >= 'a' && c <= 'z'; break;
      case '&': ok = digit || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); break;
      case '~': ok = digit || c == ' '; break;
      default: ok = c == m; break;
    }
    if (!ok) return false;
  }
  // Without a '*', text longer than the mask fails; a mask of 256 characters or more is compared
  // only that far.
  return text.size() <= mask.size() || mask.size() >= kMaxCompared;
}

// Digits by their low four bits (a space reads as 0).
int Number(std::string_view text, size_t at, size_t count) {
  int value = 0;
  // Callers read only positions the mask required to be digits or '~', so each byte adds its low
  // four bits and the asctime " 6" reads as 6.
  for (size_t i = 0; i < count; ++i) value = value * 10 + (text[at + i] & 0x0F);
  return value;
}

struct Form {
  std::string_view mask;
  size_t day, month, year, yearDigits, time;
};

// Offsets count from after the weekday: for "Sun, 06 Nov 1994 08:49:37 GMT" the text is "06 Nov
// 1994 ...", so day is at 0, month at 3, year at 7 and time at 12.
constexpr std::array<Form, 3> kForms = {{
    {"## @$$ #### ##:##:## *", 0, 3, 7, 4, 12},  // RFC 1123
    {"##-@$$-## ##:##:## *", 0, 3, 7, 2, 10},    // RFC 850
    {"@$$ ~# ##:##:## ####*", 4, 0, 16, 4, 7},   // asctime
}};

constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

}  // namespace

com::SYSTEMTIME ParseHttpDate(std::string_view text) {
  size_t start = text.find_first_not_of(" \t");
  if (start == std::string_view::npos) return {};
  text.remove_prefix(start);
  size_t space = text.find(' ');
  if (space == std::string_view::npos) return {};
  text.remove_prefix(space + 1);

  for (const Form& form : kForms) {
    if (!MatchesMask(text, form.mask)) continue;
    int day = Number(text, form.day, 2);
    int year = Number(text, form.year, form.yearDigits);
    // Two-digit years pivot at 70: 94 becomes 1994 and 05 becomes 2005.
    if (form.yearDigits == 2) year += year < 70 ? 2000 : 1900;
    int hour = Number(text, form.time, 2), minute = Number(text, form.time + 3, 2),
        second = Number(text, form.time + 6, 2);
    int month = 0;
    for (size_t m = 0; m < kMonths.size(); ++m)
      if (text.substr(form.month, 3) == kMonths[m]) month = static_cast<int>(m) + 1;
    // Seconds up to 61 allow leap seconds; hour and minute need no lower bound since they are
    // built from digits.
    if (month == 0 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 61) return {};
    if (day == 31 && (month == 4 || month == 6 || month == 9 || month == 11)) return {};
    if (month == 2 && (day > 29 || (day == 29 && !IsLeapYear(year)))) return {};
    com::SYSTEMTIME time{};
    time.wYear = static_cast<uint16_t>(year);
    time.wMonth = static_cast<uint16_t>(month);
    time.wDay = static_cast<uint16_t>(day);
    time.wHour = static_cast<uint16_t>(hour);
    time.wMinute = static_cast<uint16_t>(minute);
    time.wSecond = static_cast<uint16_t>(second);
    return time;
  }
  return {};
}

}  // namespace web
