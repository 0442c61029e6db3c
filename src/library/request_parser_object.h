// "Velmar.RequestParser" (IRequestParser): the request collections' parsers
// for scripts that serve HTTP themselves, before Request and Response exist.
// Each member calls one parser operation and nothing more.
#pragma once

#include "library/call_args.h"
#include "library/library_object.h"

namespace library {

class RequestParserObject : public LibraryObject {
 public:
  static const InterfaceRegistration& Interface();

  RequestParserObject();

  com::HRESULT ParseQuery(const CallArgs& args, com::VARIANT* result);
  com::HRESULT ParseMultipart(const CallArgs& args, com::VARIANT* result);
  com::HRESULT ParseCookies(const CallArgs& args, com::VARIANT* result);
  com::HRESULT ResponseCookie(const CallArgs& args, com::VARIANT* result);
  com::HRESULT SetCookieText(const CallArgs& args, com::VARIANT* result);
  com::HRESULT BrowserCap(const CallArgs& args, com::VARIANT* result);
};

}  // namespace library
