// The encoding object (IEncoding): the process's one instance, which
// scripts reach as Velmar.Encoding and by the ProgID "Velmar.Encoding".
// It holds no state; every member returns a new value.
//
// Byte arguments are read with BytesOf; byte results are byte arrays, and a
// result longer than a byte array or a string holds is E_OUTOFMEMORY.
// Code page -1 means the UTF-16 code units are the bytes; 0 the calling
// thread's code page; any other number goes through iconv.
#pragma once

#include "library/call_args.h"
#include "library/library_object.h"

namespace library {

class Encoding final : public LibraryObject {
 public:
  static const InterfaceRegistration& Interface();

  Encoding();

  com::HRESULT Base32Decode(const CallArgs& args, com::VARIANT* result);
  com::HRESULT Base32Encode(const CallArgs& args, com::VARIANT* result);
  com::HRESULT Base64Decode(const CallArgs& args, com::VARIANT* result);
  com::HRESULT Base64Encode(const CallArgs& args, com::VARIANT* result);
  com::HRESULT BinToStr(const CallArgs& args, com::VARIANT* result);
  com::HRESULT CsvDecode(const CallArgs& args, com::VARIANT* result);
  com::HRESULT CsvEncode(const CallArgs& args, com::VARIANT* result);
  com::HRESULT Deflate(const CallArgs& args, com::VARIANT* result);
  com::HRESULT HexDecode(const CallArgs& args, com::VARIANT* result);
  com::HRESULT HexEncode(const CallArgs& args, com::VARIANT* result);
  com::HRESULT HtmlEncode(const CallArgs& args, com::VARIANT* result);
  com::HRESULT HtmlFormat(const CallArgs& args, com::VARIANT* result);
  com::HRESULT Inflate(const CallArgs& args, com::VARIANT* result);
  com::HRESULT JSEncode(const CallArgs& args, com::VARIANT* result);
  com::HRESULT SQLEncode(const CallArgs& args, com::VARIANT* result);
  com::HRESULT StrToBin(const CallArgs& args, com::VARIANT* result);
  com::HRESULT UrlDecode(const CallArgs& args, com::VARIANT* result);
  com::HRESULT UrlEncode(const CallArgs& args, com::VARIANT* result);
  com::HRESULT XmlEncode(const CallArgs& args, com::VARIANT* result);
  com::HRESULT FormatMessage(const CallArgs& args, com::VARIANT* result);
};

// Makes the process's encoding object and registers it under "Velmar.Encoding".
void RegisterEncodingObject();

}  // namespace library
