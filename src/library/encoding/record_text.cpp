/*
 * Converts script values to CSV and SQL text, and splits one CSV record into fields.
 * CsvEncodeValue and SqlText first pass the value through PlainValueOf, so an object is replaced
 * by its default value, and they read by-reference forms through their pointers. Strings are
 * handled character by character; any other value becomes text through VariantChangeType in
 * ConvertedText. CsvDecodeText works on the text alone.
 */
#include "library/encoding/record_text.h"

#include <cstdio>

#include "com/datetime.h"
#include "com/safearray.h"
#include "com/variant.h"
#include "com/variant_convert.h"
#include "com/win32_error.h"
#include "library/object_value.h"

namespace library {
namespace {

// An object is replaced by its default value, which must not be an object.
com::HRESULT PlainValueOf(const com::VARIANT& value, com::Variant* plain) {
  const com::VARIANT* v = com::FollowVariantRef(&value);
  if (!IsObject(*v)) return com::VariantCopy(plain->out(), v);
  com::HRESULT hr = DefaultValueOf(*v, plain->out());
  if (com::FAILED(hr)) return hr;
  // Only one level of default value is taken; a result that is again an object is refused.
  return IsObject(*plain) ? com::DISP_E_BADVARTYPE : com::S_OK;
}

com::HRESULT ConvertedText(const com::VARIANT& value, uint16_t flags, std::u16string* text) {
  com::Variant converted;
  com::HRESULT hr = com::VariantChangeType(converted.ptr(), &value, flags, com::VT_BSTR);
  if (com::FAILED(hr)) return hr;
  *text = com::BstrView(converted.bstrVal);
  return com::S_OK;
}

void AppendCsvField(std::u16string_view field, std::u16string* text) {
  bool hasQuote = field.find(u'"') != std::u16string_view::npos;
  // Quotes are added only when needed: a"b becomes "a""b", a,b becomes "a,b", and ab stays ab.
  bool needsQuotes = hasQuote || field.find_first_of(u",\r\n") != std::u16string_view::npos;
  if (!needsQuotes) {
    *text += field;
    return;
  }
  *text += u'"';
  for (char16_t c : field) {
    if (c == u'"') *text += u'"';
    *text += c;
  }
  *text += u'"';
}

}  // namespace

// Empty text gives one empty field, and a trailing comma adds an empty last field, so "a," gives
// "a" and "". On the ERROR_NO_MORE_ITEMS return, fields keeps the fields already finished.
com::HRESULT CsvDecodeText(std::u16string_view text, std::vector<std::u16string>* fields) {
  fields->clear();
  size_t i = 0;
  for (;;) {
    std::u16string field;
    if (i < text.size() && text[i] == u'"') {
      ++i;
      for (;;) {
        if (i >= text.size()) return com::HRESULT_FROM_WIN32(com::ERROR_NO_MORE_ITEMS);
        if (text[i] == u'"') {
          if (i + 1 < text.size() && text[i + 1] == u'"') {
            field += u'"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        field += text[i++];
      }
    }
    // Text after a closing quote is kept as it is, up to the comma: "a,b"x,c gives a,bx and c.
    size_t comma = text.find(u',', i);
    size_t end = comma == std::u16string_view::npos ? text.size() : comma;
    field.append(text.substr(i, end - i));
    fields->push_back(std::move(field));
    if (comma == std::u16string_view::npos) return com::S_OK;
    i = comma + 1;
  }
}

com::HRESULT CsvEncodeValue(const com::VARIANT& values, std::u16string* text) {
  com::Variant plain;
  com::HRESULT hr = PlainValueOf(values, &plain);
  if (com::FAILED(hr)) return hr;
  const com::VARTYPE type = plain.vt & ~com::VT_BYREF;
  if (type != (com::VT_ARRAY | com::VT_VARIANT)) return com::TYPE_E_TYPEMISMATCH;
  com::SAFEARRAY* array = (plain.vt & com::VT_BYREF) ? *plain.pparray : plain.parray;
  // Only a non-null, one-dimensional array starting at index 0 is accepted.
  if (!array || array->cDims != 1 || array->rgsabound[0].lLbound != 0) return com::TYPE_E_TYPEMISMATCH;
  const auto* elements = static_cast<const com::VARIANT*>(array->pvData);
  text->clear();
  for (uint32_t i = 0; i < array->rgsabound[0].cElements; ++i) {
    if (i) *text += u',';
    const com::VARIANT* element = com::FollowVariantRef(&elements[i]);
    // Strings, by value or by reference, go through AppendCsvField. Any other element is converted
    // and written unquoted, with VARIANT_ALPHABOOL making Booleans True or False.
    if ((element->vt & ~com::VT_BYREF) == com::VT_BSTR) {
      com::BSTR s = (element->vt & com::VT_BYREF) ? *element->pbstrVal : element->bstrVal;
      AppendCsvField(com::BstrView(s), text);
      continue;
    }
    std::u16string converted;
    hr = ConvertedText(*element, com::VARIANT_ALPHABOOL, &converted);
    if (com::FAILED(hr)) return hr;
    *text += converted;
  }
  return com::S_OK;
}

com::HRESULT SqlText(const com::VARIANT& value, std::u16string* text) {
  com::Variant plain;
  com::HRESULT hr = PlainValueOf(value, &plain);
  if (com::FAILED(hr)) return hr;
  const com::VARIANT* v = com::FollowVariantRef(plain.ptr());
  const com::VARTYPE type = v->vt & ~com::VT_BYREF;
  const bool byRef = v->vt & com::VT_BYREF;
  text->clear();
  if (type == com::VT_NULL) {
    *text = u"NULL";
    return com::S_OK;
  }
  // Doubles apostrophes without adding quotes around the result: O'Brien gives O''Brien.
  if (type == com::VT_BSTR) {
    for (char16_t c : com::BstrView(byRef ? *v->pbstrVal : v->bstrVal)) {
      if (c == u'\'') *text += u'\'';
      *text += c;
    }
    return com::S_OK;
  }
  if (type == com::VT_DATE) {
    com::SYSTEMTIME st{};
    if (!com::VariantTimeToSystemTime(byRef ? *v->pdate : v->date, &st)) return com::DISP_E_OVERFLOW;
    char buffer[32];
    // 1899-12-30 is day 0 of variant time and stands for "no date". So 2.5 gives "1900-01-01
    // 12:00:00", 0.25 gives "06:00:00" and 0 gives an empty string; nothing finer than seconds is
    // written.
    const bool zeroDate = st.wYear == 1899 && st.wMonth == 12 && st.wDay == 30;
    if (!zeroDate) {
      std::snprintf(buffer, sizeof buffer, "%04u-%02u-%02u", unsigned{st.wYear}, unsigned{st.wMonth}, unsigned{st.wDay});
      text->append(buffer, buffer + std::char_traits<char>::length(buffer));
    }
    if (st.wHour || st.wMinute || st.wSecond) {
      if (!zeroDate) *text += u' ';
      std::snprintf(buffer, sizeof buffer, "%02u:%02u:%02u", unsigned{st.wHour}, unsigned{st.wMinute}, unsigned{st.wSecond});
      text->append(buffer, buffer + std::char_traits<char>::length(buffer));
    }
    return com::S_OK;
  }
  // Every other type goes through VariantChangeType with no flags.
  return ConvertedText(*v, 0, text);
}

}  // namespace library
