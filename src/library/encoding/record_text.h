// CSV records and SQL literal text for script values.
//
// CsvDecode splits one record at commas (CR and LF are ordinary
// characters); a field that begins with a double quote runs to the single
// quote that closes it (two quotes stand for one), and what follows up to
// the next comma is appended as it is. An unclosed quoted field is
// HRESULT_FROM_WIN32(ERROR_NO_MORE_ITEMS).
//
// CsvEncode writes each element of a one-dimensional, zero-based variant
// array: strings as they are, in double quotes (quotes doubled) when they
// hold a quote, comma, CR or LF; other values converted with
// VARIANT_ALPHABOOL and never quoted.
//
// SqlText: Null is "NULL"; a string has its apostrophes doubled (no quotes
// added); a date is yyyy-mm-dd and/or hh:mm:ss, whichever parts are not
// zero; anything else as VariantChangeType writes it. An object stands for
// its default value (a null object DISP_E_UNKNOWNINTERFACE; a default value
// that is again an object DISP_E_BADVARTYPE).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "com/interfaces.h"

namespace library {

com::HRESULT CsvDecodeText(std::u16string_view text, std::vector<std::u16string>* fields);
com::HRESULT CsvEncodeValue(const com::VARIANT& values, std::u16string* text);
com::HRESULT SqlText(const com::VARIANT& value, std::u16string* text);

}  // namespace library
