#include "library/browser_cap.h"

#include "library/library_guids.h"
#include "library/url_text.h"

namespace library {

constexpr MemberDesc kBrowserCapMembers[] = {
    Get<&BrowserCap::Flag<kBrowserActiveXControls>>(u"ActiveXControls", 1, com::VT_BOOL),
    Get<&BrowserCap::Flag<kBrowserAOL>>(u"AOL", 2, com::VT_BOOL),
    Get<&BrowserCap::Flag<kBrowserBackgroundSounds>>(u"BackgroundSounds", 3, com::VT_BOOL),
    Get<&BrowserCap::Flag<kBrowserBeta>>(u"Beta", 4, com::VT_BOOL),
    Get<&BrowserCap::Flag<kBrowserCDF>>(u"CDF", 5, com::VT_BOOL),
    Get<&BrowserCap::Flag<kBrowserCookies>>(u"Cookies", 6, com::VT_BOOL),
    Get<&BrowserCap::Flag<kBrowserCrawler>>(u"Crawler", 7, com::VT_BOOL),
    Get<&BrowserCap::CSSVersion>(u"CSSVersion", 8, com::VT_I2),
    Get<&BrowserCap::Flag<kBrowserFrames>>(u"Frames", 9, com::VT_BOOL),
    Get<&BrowserCap::Flag<kBrowserIFrames>>(u"IFrames", 10, com::VT_BOOL),
    Get<&BrowserCap::Flag<kBrowserJavaApplets>>(u"JavaApplets", 11, com::VT_BOOL),
    Get<&BrowserCap::Flag<kBrowserJavaScript>>(u"JavaScript", 12, com::VT_BOOL),
    Get<&BrowserCap::MajorVersion>(u"MajorVersion", 13, com::VT_BSTR),
    Get<&BrowserCap::MinorVersion>(u"MinorVersion", 14, com::VT_BSTR),
    Get<&BrowserCap::Name>(u"Name", 15, com::VT_BSTR),
    Get<&BrowserCap::Flag<kBrowserNetCLR>>(u"NetCLR", 16, com::VT_BOOL),
    Get<&BrowserCap::Platform>(u"Platform", 17, com::VT_BSTR),
    Get<&BrowserCap::Flag<kBrowserTables>>(u"Tables", 18, com::VT_BOOL),
    Get<&BrowserCap::Type>(u"Type", 19, com::VT_BSTR),
    Get<&BrowserCap::Flag<kBrowserVBScript>>(u"VBScript", 20, com::VT_BOOL),
    Get<&BrowserCap::Version>(u"Version", 21, com::VT_BSTR),
    Get<&BrowserCap::Flag<kBrowserWAP>>(u"WAP", 22, com::VT_BOOL),
    Get<&BrowserCap::Flag<kBrowserWin16>>(u"Win16", 23, com::VT_BOOL),
    Get<&BrowserCap::UserAgent>(u"UserAgent", 24, com::VT_BSTR),
};
static_assert(ValidMemberTable(kBrowserCapMembers));

namespace {
com::HRESULT Text(const std::string& bytes, com::VARIANT* result) {
  *result = com::Variant::Str(DecodeBytes(bytes, ThreadCodePage())).Detach();
  return com::S_OK;
}
}  // namespace

const InterfaceRegistration& BrowserCap::Interface() {
  static const InterfaceRegistration registration(IID_IBrowserCap, u"IBrowserCap", kBrowserCapMembers);
  return registration;
}

BrowserCap::BrowserCap(std::string userAgent, const BrowserDefinition* definition)
    : LibraryObject(Interface(), CLSID_BrowserCap), userAgent_(std::move(userAgent)), definition_(definition) {}

com::HRESULT BrowserCap::CSSVersion(const CallArgs&, com::VARIANT* result) {
  *result = com::Variant::I2(definition_->cssVersion).Detach();
  return com::S_OK;
}
com::HRESULT BrowserCap::MajorVersion(const CallArgs&, com::VARIANT* r) { return Text(definition_->majorVersion, r); }
com::HRESULT BrowserCap::MinorVersion(const CallArgs&, com::VARIANT* r) { return Text(definition_->minorVersion, r); }
com::HRESULT BrowserCap::Name(const CallArgs&, com::VARIANT* r) { return Text(definition_->browser, r); }
com::HRESULT BrowserCap::Platform(const CallArgs&, com::VARIANT* r) { return Text(definition_->platform, r); }
com::HRESULT BrowserCap::Type(const CallArgs&, com::VARIANT* r) { return Text(definition_->type, r); }
com::HRESULT BrowserCap::Version(const CallArgs&, com::VARIANT* r) { return Text(definition_->version, r); }
com::HRESULT BrowserCap::UserAgent(const CallArgs&, com::VARIANT* r) { return Text(userAgent_, r); }

}  // namespace library
