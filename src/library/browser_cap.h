// The browser capabilities object (IBrowserCap): the definition found for a
// user agent in the process's definitions store, read-only.
#pragma once

#include <string>

#include "library/browser_definitions.h"
#include "library/call_args.h"
#include "library/library_object.h"

namespace library {

class BrowserCap : public LibraryObject {
 public:
  static const InterfaceRegistration& Interface();

  // definition: from a store that outlives the object (the process's).
  BrowserCap(std::string userAgent, const BrowserDefinition* definition);

  template <BrowserFlag F>
  com::HRESULT Flag(const CallArgs&, com::VARIANT* result) {
    *result = com::Variant::Bool(definition_->flags[F]).Detach();
    return com::S_OK;
  }
  com::HRESULT CSSVersion(const CallArgs& args, com::VARIANT* result);
  com::HRESULT MajorVersion(const CallArgs& args, com::VARIANT* result);
  com::HRESULT MinorVersion(const CallArgs& args, com::VARIANT* result);
  com::HRESULT Name(const CallArgs& args, com::VARIANT* result);
  com::HRESULT Platform(const CallArgs& args, com::VARIANT* result);
  com::HRESULT Type(const CallArgs& args, com::VARIANT* result);
  com::HRESULT Version(const CallArgs& args, com::VARIANT* result);
  com::HRESULT UserAgent(const CallArgs& args, com::VARIANT* result);

 private:
  const std::string userAgent_;
  const BrowserDefinition* const definition_;
};

}  // namespace library
