// A small script host for the engine tests: a site that records errors and
// hands out named items, and the "Test" object scripts print through.
//
// Test members: Echo(args...) appends one output line (arguments joined by
// spaces); Value (default property, get and put); Prop (get and put);
// Add(a, b); Twice(ByRef x) doubles its argument in place; Fail(n, text)
// fails with an EXCEPINFO; Items() returns a collection of 1, "two", 3.0
// enumerable with For Each; Callback(f, x) calls f(x) back; Quit() runs onQuit
// (as a host's Quit interrupts the engine); its class name is "TestObject"; Bytes(s) is a byte array of the
// low bytes of s's characters (as a library byte array or an upload gives).
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "com/com_ptr.h"
#include "com/interfaces.h"
#include "engines/script_engine.h"

namespace vbs_test {

std::string Utf8(std::u16string_view text);
std::u16string Utf16(std::string_view text);

class TestObject final : public com::IDispatch, public com::IProvideClassName {
 public:
  TestObject() = default;
  std::string output;  // Echo lines, each ended by '\n'
  com::Variant value;
  com::Variant prop;
  std::function<void()> onQuit;

  com::HRESULT QueryInterface(const com::IID& riid, void** object) override;
  com::ULONG AddRef() override { return ++refs_; }
  com::ULONG Release() override;
  com::HRESULT GetTypeInfoCount(uint32_t* count) override;
  // "TestObject", as a runtime object names its class.
  com::HRESULT GetClassName(com::BSTR* name) override {
    *name = com::SysAllocString(u"TestObject");
    return com::S_OK;
  }
  com::HRESULT GetTypeInfo(uint32_t, com::LCID, com::ITypeInfo**) override { return com::E_NOTIMPL; }
  com::HRESULT GetIDsOfNames(const com::IID& riid, com::LPCOLESTR* names, uint32_t count, com::LCID lcid,
                             com::DISPID* ids) override;
  com::HRESULT Invoke(com::DISPID id, const com::IID& riid, com::LCID lcid, uint16_t flags, com::DISPPARAMS* params,
                      com::VARIANT* result, com::EXCEPINFO* excepInfo, uint32_t* argErr) override;

 private:
  ~TestObject() = default;
  std::atomic<com::ULONG> refs_{0};
};

class TestSite final : public engines::ScriptSite {
 public:
  TestSite();
  com::HRESULT GetItemInfo(std::u16string_view name, com::ComPtr<com::IUnknown>* item) override;
  void OnScriptError(const engines::ScriptErrorInfo& error) override;

  com::ComPtr<TestObject> test;
  std::vector<engines::ScriptErrorInfo> errors;
};

// A VBScript engine with the site and the named item "Test", ready to parse.
struct TestEngine {
  // treeOnly runs everything on the tree walker (the engine's compare mode).
  explicit TestEngine(bool treeOnly = false);
  ~TestEngine();
  // Parses and runs; returns the parse/run status.
  com::HRESULT Run(std::u16string_view code);
  std::string Output() const { return site.test->output; }

  TestSite site;
  std::unique_ptr<engines::ScriptEngine> engine;
};

}  // namespace vbs_test
