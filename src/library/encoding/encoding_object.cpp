/*
 * Implements the script's encoding object, a singleton whose members convert between bytes and
 * text: radix forms, code pages, URL and CSV forms, HTML, XML, JavaScript and SQL escapes, raw
 * deflate, and message formatting. Most members read their arguments from CallArgs, pass the work
 * to a helper, and wrap the result as a BSTR or byte array in *result. Byte inputs come through
 * ViewBytes, so strings and byte arrays are not copied. Byte outputs are built in a
 * ByteArrayOutput, which Finish turns into the returned array. The member table fixes each
 * member's dispatch id, result type, argument types and defaults.
 */
#include "library/encoding/encoding_object.h"

#include <array>
#include <vector>

#include "com/codepage.h"
#include "com/safearray.h"
#include "com/win32_error.h"
#include "library/encoding/byte_output.h"
#include "library/encoding/radix_text.h"
#include "library/encoding/raw_deflate.h"
#include "library/encoding/record_text.h"
#include "library/encoding/text_escapes.h"
#include "library/encoding/url_text.h"
#include "library/html_filter.h"
#include "library/library_guids.h"
#include "library/singleton_class.h"
#include "library/thread_state.h"
#include "library/value_bytes.h"

namespace library {
namespace {

using com::VT_BSTR;
using com::VT_VARIANT;

// Each entry binds a member function to its script name, dispatch id, result type and argument
// types. The Default entries make trailing arguments optional with the given value.
constexpr MemberDesc kEncodingMembers[] = {
    Method<&Encoding::Base32Decode>(u"Base32Decode", 1, VT_VARIANT, Arg(VT_BSTR)),
    Method<&Encoding::Base32Encode>(u"Base32Encode", 2, VT_BSTR, Arg(VT_VARIANT), DefaultI2(0)),
    Method<&Encoding::Base64Decode>(u"Base64Decode", 3, VT_VARIANT, Arg(VT_BSTR)),
    Method<&Encoding::Base64Encode>(u"Base64Encode", 4, VT_BSTR, Arg(VT_VARIANT), DefaultI2(0)),
    Method<&Encoding::BinToStr>(u"BinToStr", 5, VT_BSTR, Arg(VT_VARIANT), DefaultI4(0)),
    Method<&Encoding::CsvDecode>(u"CsvDecode", 6, VT_VARIANT, Arg(VT_BSTR)),
    Method<&Encoding::CsvEncode>(u"CsvEncode", 7, VT_BSTR, Arg(VT_VARIANT)),
    Method<&Encoding::Deflate>(u"Deflate", 8, VT_VARIANT, Arg(VT_VARIANT)),
    Method<&Encoding::HexDecode>(u"HexDecode", 9, VT_VARIANT, Arg(VT_BSTR)),
    Method<&Encoding::HexEncode>(u"HexEncode", 10, VT_BSTR, Arg(VT_VARIANT), DefaultI2(0)),
    Method<&Encoding::HtmlEncode>(u"HtmlEncode", 11, VT_BSTR, Arg(VT_BSTR)),
    Method<&Encoding::HtmlFormat>(u"HtmlFormat", 12, VT_BSTR, Arg(VT_BSTR)),
    Method<&Encoding::Inflate>(u"Inflate", 13, VT_VARIANT, Arg(VT_VARIANT)),
    Method<&Encoding::JSEncode>(u"JSEncode", 14, VT_BSTR, Arg(VT_BSTR)),
    Method<&Encoding::SQLEncode>(u"SQLEncode", 15, VT_BSTR, Arg(VT_VARIANT)),
    Method<&Encoding::StrToBin>(u"StrToBin", 16, VT_VARIANT, Arg(VT_BSTR), DefaultI4(0)),
    Method<&Encoding::UrlDecode>(u"UrlDecode", 17, VT_BSTR, Arg(VT_BSTR)),
    Method<&Encoding::UrlEncode>(u"UrlEncode", 18, VT_BSTR, Arg(VT_BSTR)),
    Method<&Encoding::XmlEncode>(u"xmlEncode", 19, VT_BSTR, Arg(VT_BSTR)),
    Method<&Encoding::FormatMessage>(u"FormatMessage", 20, VT_BSTR, Arg(VT_BSTR), DefaultStr(u""), DefaultStr(u""),
                                     DefaultStr(u""), DefaultStr(u""), DefaultStr(u""), DefaultStr(u""),
                                     DefaultStr(u""), DefaultStr(u"")),
};
// The table is checked at compile time, so a failing check stops the build.
static_assert(ValidMemberTable(kEncodingMembers));

// A code page of -1 given to BinToStr or StrToBin means no conversion: the string's raw UTF-16
// memory is used as the bytes, and the bytes as the string.
constexpr int32_t kNoConversion = -1;

// The code page a member's argument names: 0 is the thread's, whose own 0
// is the runtime's 8-bit page.
uint32_t EffectiveCodePage(int32_t requested) {
  if (requested != 0) return static_cast<uint32_t>(requested);
  // BinToStr and StrToBin test for -1 before calling, so -1 never arrives here from them. For
  // example, requested 0 with a thread page of 1252 gives 1252, and with a thread page of 0 gives
  // CP_ACP.
  return ThreadState().codePage ? ThreadState().codePage : com::CP_ACP;
}

// An empty optional from a code-page conversion is reported as an invalid parameter.
com::HRESULT BadCodePage() { return com::HRESULT_FROM_WIN32(com::ERROR_INVALID_PARAMETER); }

// Copies text into a new BSTR owned by *result, and returns E_OUTOFMEMORY if the allocation fails.
com::HRESULT Text(std::u16string_view text, com::VARIANT* result) {
  com::BSTR s = com::SysAllocString(text);
  if (!s) return com::E_OUTOFMEMORY;
  *result = com::Variant::AttachBstr(s).Detach();
  return com::S_OK;
}

// Passes a failing hr through without using text. Otherwise *result takes ownership of text.
com::HRESULT AttachText(com::HRESULT hr, com::BSTR text, com::VARIANT* result) {
  if (com::FAILED(hr)) return hr;
  *result = com::Variant::AttachBstr(text).Detach();
  return com::S_OK;
}

}  // namespace

const InterfaceRegistration& Encoding::Interface() {
  static const InterfaceRegistration registration(IID_IEncoding, u"IEncoding", kEncodingMembers);
  return registration;
}

Encoding::Encoding() : LibraryObject(Interface(), CLSID_Encoding) {}

// ---- Radix texts -----------------------------------------------------------------

com::HRESULT Encoding::Base32Decode(const CallArgs& args, com::VARIANT* result) {
  // The decoders write straight into a byte array, and size is the count of bytes written, to
  // which Finish trims the array. On failure the partial array is freed with output.
  ByteArrayOutput output;
  uint64_t size = 0;
  com::HRESULT hr = DecodeRadix(Radix::Base32, args.Str(0), output, &size);
  return com::FAILED(hr) ? hr : output.Finish(size, result);
}

com::HRESULT Encoding::Base64Decode(const CallArgs& args, com::VARIANT* result) {
  ByteArrayOutput output;
  uint64_t size = 0;
  com::HRESULT hr = DecodeRadix(Radix::Base64, args.Str(0), output, &size);
  return com::FAILED(hr) ? hr : output.Finish(size, result);
}

com::HRESULT Encoding::HexDecode(const CallArgs& args, com::VARIANT* result) {
  ByteArrayOutput output;
  uint64_t size = 0;
  com::HRESULT hr = DecodeHex(args.Str(0), output, &size);
  return com::FAILED(hr) ? hr : output.Finish(size, result);
}

com::HRESULT Encoding::Base32Encode(const CallArgs& args, com::VARIANT* result) {
  // storage stays empty unless the argument is neither a string nor a one-dimensional byte array,
  // so bytes may point into args[0] itself. The I2 argument, which defaults to 0, goes through
  // RadixLineLength.
  std::vector<uint8_t> storage;
  std::span<const uint8_t> bytes;
  com::HRESULT hr = ViewBytes(args[0], &storage, &bytes);
  if (com::FAILED(hr)) return hr;
  com::BSTR text = nullptr;
  hr = EncodeRadix(Radix::Base32, bytes, RadixLineLength(args.I2(1)), &text);
  return AttachText(hr, text, result);
}

com::HRESULT Encoding::Base64Encode(const CallArgs& args, com::VARIANT* result) {
  std::vector<uint8_t> storage;
  std::span<const uint8_t> bytes;
  com::HRESULT hr = ViewBytes(args[0], &storage, &bytes);
  if (com::FAILED(hr)) return hr;
  com::BSTR text = nullptr;
  hr = EncodeRadix(Radix::Base64, bytes, RadixLineLength(args.I2(1)), &text);
  return AttachText(hr, text, result);
}

com::HRESULT Encoding::HexEncode(const CallArgs& args, com::VARIANT* result) {
  std::vector<uint8_t> storage;
  std::span<const uint8_t> bytes;
  com::HRESULT hr = ViewBytes(args[0], &storage, &bytes);
  if (com::FAILED(hr)) return hr;
  com::BSTR text = nullptr;
  hr = EncodeHex(bytes, HexLineLength(args.I2(1)), &text);
  return AttachText(hr, text, result);
}

// ---- Code pages --------------------------------------------------------------------

com::HRESULT Encoding::BinToStr(const CallArgs& args, com::VARIANT* result) {
  std::vector<uint8_t> storage;
  std::span<const uint8_t> bytes;
  com::HRESULT hr = ViewBytes(args[0], &storage, &bytes);
  if (com::FAILED(hr)) return hr;
  // With -1 the bytes are copied unchanged into a byte-length BSTR, so 4 bytes become two UTF-16
  // characters.
  if (args.I4(1) == kNoConversion) {
    // Larger lengths are refused as E_OUTOFMEMORY, which also keeps the uint32_t cast below
    // lossless.
    if (bytes.size() > 0xFFFFFFF0u) return com::E_OUTOFMEMORY;
    com::BSTR text = com::SysAllocStringByteLen(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<uint32_t>(bytes.size()));
    return AttachText(text ? com::S_OK : com::E_OUTOFMEMORY, text, result);
  }
  std::optional<std::u16string> text =
      com::DecodeCodePage(EffectiveCodePage(args.I4(1)), {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
  return text ? Text(*text, result) : BadCodePage();
}

com::HRESULT Encoding::StrToBin(const CallArgs& args, com::VARIANT* result) {
  std::u16string_view text = args.Str(0);
  // With -1 the UTF-16 code units are returned as bytes, two per character, so "ab" gives 4 bytes.
  if (args.I4(1) == kNoConversion) return ByteArray(text.data(), text.size() * sizeof(char16_t), result);
  std::optional<std::string> bytes = com::EncodeCodePage(EffectiveCodePage(args.I4(1)), text);
  return bytes ? ByteArray(bytes->data(), bytes->size(), result) : BadCodePage();
}

com::HRESULT Encoding::UrlEncode(const CallArgs& args, com::VARIANT* result) {
  com::BSTR text = nullptr;
  // URL encoding and decoding take no code-page argument and always use the thread's page through
  // EffectiveCodePage(0).
  com::HRESULT hr = UrlEncodeToString(EffectiveCodePage(0), args.Str(0), &text);
  return AttachText(hr, text, result);
}

com::HRESULT Encoding::UrlDecode(const CallArgs& args, com::VARIANT* result) {
  std::u16string text;
  com::HRESULT hr = UrlDecodeText(EffectiveCodePage(0), args.Str(0), &text);
  return com::FAILED(hr) ? hr : Text(text, result);
}

// ---- Compression ---------------------------------------------------------------------

com::HRESULT Encoding::Deflate(const CallArgs& args, com::VARIANT* result) {
  // ViewBytes and DeflateRaw share one hr, so a failure in either skips Finish, and output's
  // destructor frees the partial array.
  std::vector<uint8_t> storage;
  std::span<const uint8_t> bytes;
  ByteArrayOutput output;
  uint64_t size = 0;
  com::HRESULT hr = ViewBytes(args[0], &storage, &bytes);
  if (com::SUCCEEDED(hr)) hr = DeflateRaw(bytes, output, &size);
  return com::FAILED(hr) ? hr : output.Finish(size, result);
}

com::HRESULT Encoding::Inflate(const CallArgs& args, com::VARIANT* result) {
  std::vector<uint8_t> storage;
  std::span<const uint8_t> bytes;
  ByteArrayOutput output;
  uint64_t size = 0;
  com::HRESULT hr = ViewBytes(args[0], &storage, &bytes);
  if (com::SUCCEEDED(hr)) hr = InflateRaw(bytes, output, &size);
  return com::FAILED(hr) ? hr : output.Finish(size, result);
}

// ---- Escapes ---------------------------------------------------------------------------

com::HRESULT Encoding::HtmlEncode(const CallArgs& args, com::VARIANT* result) {
  // The three escape members differ only in the TextEscape mode passed to EscapeText.
  com::BSTR text = nullptr;
  com::HRESULT hr = EscapeText(TextEscape::Html, args.Str(0), &text);
  return AttachText(hr, text, result);
}

com::HRESULT Encoding::XmlEncode(const CallArgs& args, com::VARIANT* result) {
  com::BSTR text = nullptr;
  com::HRESULT hr = EscapeText(TextEscape::Xml, args.Str(0), &text);
  return AttachText(hr, text, result);
}

com::HRESULT Encoding::JSEncode(const CallArgs& args, com::VARIANT* result) {
  com::BSTR text = nullptr;
  com::HRESULT hr = EscapeText(TextEscape::JavaScript, args.Str(0), &text);
  return AttachText(hr, text, result);
}

com::HRESULT Encoding::HtmlFormat(const CallArgs& args, com::VARIANT* result) {
  std::u16string text;
  // The qualified name calls the free HtmlFormat function, not this member of the same name.
  com::HRESULT hr = library::HtmlFormat(args.Str(0), &text);
  return com::FAILED(hr) ? hr : Text(text, result);
}

com::HRESULT Encoding::SQLEncode(const CallArgs& args, com::VARIANT* result) {
  std::u16string text;
  // Unlike the other escapes, this member passes the argument to SqlText as a VARIANT, not as a
  // string.
  com::HRESULT hr = SqlText(args[0], &text);
  return com::FAILED(hr) ? hr : Text(text, result);
}

com::HRESULT Encoding::FormatMessage(const CallArgs& args, com::VARIANT* result) {
  std::array<std::u16string_view, 8> arguments;
  // Arguments 1 to 8 fill the insertion array, and omitted ones take the table's empty-string
  // default.
  for (size_t i = 0; i < arguments.size(); ++i) arguments[i] = args.Str(i + 1);
  // FormatMessageText returns its text directly, so only the BSTR allocation can fail here.
  return Text(FormatMessageText(args.Str(0), arguments), result);
}

// ---- CSV -------------------------------------------------------------------------------

com::HRESULT Encoding::CsvDecode(const CallArgs& args, com::VARIANT* result) {
  std::vector<std::u16string> fields;
  com::HRESULT hr = CsvDecodeText(args.Str(0), &fields);
  if (com::FAILED(hr)) return hr;
  // One string element per field, in order; no fields gives an empty array.
  com::SAFEARRAY* array = com::SafeArrayCreateVector(com::VT_VARIANT, 0, static_cast<uint32_t>(fields.size()));
  if (!array) return com::E_OUTOFMEMORY;
  auto* elements = static_cast<com::VARIANT*>(array->pvData);
  // Each element is written directly into the new array's memory, taking ownership of a fresh
  // string.
  for (size_t i = 0; i < fields.size(); ++i) elements[i] = com::Variant::Str(fields[i]).Detach();
  *result = com::Variant::AttachArray(array, com::VT_VARIANT).Detach();
  return com::S_OK;
}

com::HRESULT Encoding::CsvEncode(const CallArgs& args, com::VARIANT* result) {
  std::u16string text;
  com::HRESULT hr = CsvEncodeValue(args[0], &text);
  return com::FAILED(hr) ? hr : Text(text, result);
}

void RegisterEncodingObject() {
  // Creates the Encoding instance and registers its identity as the singleton object for the class
  // name.
  auto encoding = com::ComPtr<Encoding>::Attach(new Encoding);
  RegisterSingletonClass(u"Velmar.Encoding", encoding->identity());
}

}  // namespace library
