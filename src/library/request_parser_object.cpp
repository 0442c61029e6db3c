#include "library/request_parser_object.h"

#include "library/browser_cap.h"
#include "library/browser_definitions.h"
#include "library/library_guids.h"
#include "library/request_parsers.h"
#include "library/url_text.h"
#include "library/value_bytes.h"
#include "com/variant_convert.h"

namespace library {

constexpr MemberDesc kRequestParserMembers[] = {
    Method<&RequestParserObject::ParseQuery>(u"ParseQuery", 1, com::VT_DISPATCH, Arg(com::VT_BSTR)),
    Method<&RequestParserObject::ParseMultipart>(u"ParseMultipart", 2, com::VT_DISPATCH, Arg(com::VT_VARIANT)),
    Method<&RequestParserObject::ParseCookies>(u"ParseCookies", 3, com::VT_DISPATCH, Arg(com::VT_BSTR)),
    Method<&RequestParserObject::ResponseCookie>(u"ResponseCookie", 4, com::VT_VARIANT, Arg(com::VT_VARIANT),
                                                 OptArg(com::VT_VARIANT)),
    Method<&RequestParserObject::SetCookieText>(u"SetCookieText", 5, com::VT_BSTR, Arg(com::VT_VARIANT)),
    Method<&RequestParserObject::BrowserCap>(u"BrowserCap", 6, com::VT_DISPATCH, Arg(com::VT_BSTR)),
};
static_assert(ValidMemberTable(kRequestParserMembers));

namespace {

com::HRESULT Hand(RequestDictionary* dictionary, com::VARIANT* result) {
  *result = com::Variant::Dispatch(dictionary).Detach();
  dictionary->Release();
  return com::S_OK;
}

// The cookie dictionary passed in, or null when the value is anything else.
RequestDictionary* CookieDictionaryOf(const com::VARIANT& value) {
  if (value.vt != com::VT_DISPATCH && value.vt != com::VT_UNKNOWN) return nullptr;
  if (!value.punkVal) return nullptr;
  auto* dictionary = LibraryObject::ImplementationOf<RequestDictionary>(value.punkVal);
  return dictionary && dictionary->kind() == RequestKind::Cookies ? dictionary : nullptr;
}

}  // namespace

const InterfaceRegistration& RequestParserObject::Interface() {
  static const InterfaceRegistration registration(IID_IRequestParser, u"IRequestParser", kRequestParserMembers);
  return registration;
}

RequestParserObject::RequestParserObject() : LibraryObject(Interface(), CLSID_RequestParser) {}

com::HRESULT RequestParserObject::ParseQuery(const CallArgs& args, com::VARIANT* result) {
  const uint32_t codePage = ThreadCodePage();
  auto* dictionary = new RequestDictionary();
  ParseUrlEncoded(dictionary, EncodeText(args.Str(0), codePage), codePage);
  return Hand(dictionary, result);
}

com::HRESULT RequestParserObject::ParseMultipart(const CallArgs& args, com::VARIANT* result) {
  const uint32_t codePage = ThreadCodePage();
  std::string bytes;
  const com::VARIANT& data = args[0];
  if (data.vt == com::VT_BSTR) {
    bytes = EncodeText(com::BstrView(data.bstrVal), codePage);
  } else {
    std::vector<uint8_t> raw;
    com::HRESULT hr = BytesOf(data, &raw);
    if (com::FAILED(hr)) return hr;
    bytes.assign(raw.begin(), raw.end());
  }
  auto* dictionary = new RequestDictionary();
  com::HRESULT hr = library::ParseMultipart(dictionary, bytes, codePage);
  if (com::FAILED(hr)) {
    dictionary->Release();
    return hr;
  }
  return Hand(dictionary, result);
}

com::HRESULT RequestParserObject::ParseCookies(const CallArgs& args, com::VARIANT* result) {
  const uint32_t codePage = ThreadCodePage();
  auto* dictionary = new RequestDictionary();
  library::ParseCookies(dictionary, EncodeText(args.Str(0), codePage), codePage);
  return Hand(dictionary, result);
}

com::HRESULT RequestParserObject::ResponseCookie(const CallArgs& args, com::VARIANT* result) {
  RequestDictionary* cookies = CookieDictionaryOf(args[0]);
  if (!cookies) return com::TYPE_E_TYPEMISMATCH;
  if (args.IsMissing(1)) {
    *result = com::Variant::Str(cookies->rawText()).Detach();
    return com::S_OK;
  }
  com::Variant name;
  com::HRESULT hr = com::VariantChangeType(name.ptr(), &args[1], 0, com::VT_BSTR);
  if (com::FAILED(hr)) return hr;
  com::IDispatch* writer = nullptr;
  hr = library::ResponseCookie(cookies, com::BstrView(name.bstrVal), &writer);
  if (com::FAILED(hr)) return hr;
  result->vt = com::VT_DISPATCH;
  result->pdispVal = writer;
  return com::S_OK;
}

com::HRESULT RequestParserObject::SetCookieText(const CallArgs& args, com::VARIANT* result) {
  RequestDictionary* cookies = CookieDictionaryOf(args[0]);
  if (!cookies) return com::TYPE_E_TYPEMISMATCH;
  const uint32_t codePage = ThreadCodePage();
  *result = com::Variant::Str(DecodeBytes(library::SetCookieText(*cookies, codePage), codePage)).Detach();
  return com::S_OK;
}

com::HRESULT RequestParserObject::BrowserCap(const CallArgs& args, com::VARIANT* result) {
  const uint32_t codePage = ThreadCodePage();
  std::string userAgent = EncodeText(args.Str(0), codePage);
  const BrowserDefinition* definition = ProcessBrowserDefinitions().Find(userAgent);
  auto* object = new library::BrowserCap(std::move(userAgent), definition);
  *result = com::Variant::Dispatch(object).Detach();
  object->Release();
  return com::S_OK;
}

}  // namespace library
