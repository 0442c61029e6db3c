#include "test_host.h"

#include "com/safearray.h"
#include "com/variant_convert.h"
#include "engines/engine_factory.h"
#include "engines/vbscript/vbscript_engine.h"

namespace vbs_test {
namespace {

enum Member : com::DISPID { kValue = 0, kEcho = 1, kProp = 2, kAdd = 3, kTwice = 4, kFail = 5, kItems = 6, kCallback = 7,
                            kQuit = 8, kBytes = 9 };

struct Row {
  const char* name;
  com::DISPID id;
};
constexpr Row kRows[] = {{"value", kValue}, {"echo", kEcho},   {"prop", kProp},   {"add", kAdd},
                         {"twice", kTwice}, {"fail", kFail},   {"items", kItems}, {"callback", kCallback},
                         {"quit", kQuit},   {"bytes", kBytes}};

std::string Text(const com::VARIANT& in) {
  const com::VARIANT* v = com::FollowVariantRef(&in);
  if (v->vt == com::VT_NULL) return "Null";
  if (v->vt == com::VT_DISPATCH) {
    if (!v->pdispVal) return "Nothing";
    // Objects print as their default value, as script hosts do.
    com::Variant value;
    com::DISPPARAMS none{nullptr, nullptr, 0, 0};
    if (com::SUCCEEDED(v->pdispVal->Invoke(com::DISPID_VALUE, com::IID_NULL, 0x400, com::DISPATCH_PROPERTYGET, &none,
                                           &value, nullptr, nullptr)) &&
        value.vt != com::VT_DISPATCH)
      return Text(value);
    return "[object]";
  }
  if (v->vt & com::VT_ARRAY) return "[array]";
  com::Variant s;
  if (com::FAILED(com::VariantChangeTypeEx(&s, v, com::LOCALE_EN_US, com::VARIANT_ALPHABOOL, com::VT_BSTR)))
    return "[?]";
  return Utf8(com::BstrView(s.bstrVal));
}

// An enumerator over a fixed list of values.
class ListEnum final : public com::IEnumVARIANT {
 public:
  explicit ListEnum(std::vector<com::Variant> items) : items_(std::move(items)) {}
  com::HRESULT QueryInterface(const com::IID& riid, void** object) override {
    if (riid == com::IID_IUnknown || riid == com::IID_IEnumVARIANT) {
      *object = static_cast<com::IEnumVARIANT*>(this);
      AddRef();
      return com::S_OK;
    }
    *object = nullptr;
    return com::E_NOINTERFACE;
  }
  com::ULONG AddRef() override { return ++refs_; }
  com::ULONG Release() override {
    com::ULONG left = --refs_;
    if (!left) delete this;
    return left;
  }
  com::HRESULT Next(com::ULONG count, com::VARIANT* out, com::ULONG* fetched) override {
    com::ULONG n = 0;
    while (n < count && pos_ < items_.size()) com::VariantCopy(&out[n++], &items_[pos_++]);
    if (fetched) *fetched = n;
    return n == count ? com::S_OK : com::S_FALSE;
  }
  com::HRESULT Skip(com::ULONG count) override {
    pos_ += count;
    return pos_ <= items_.size() ? com::S_OK : com::S_FALSE;
  }
  com::HRESULT Reset() override {
    pos_ = 0;
    return com::S_OK;
  }
  com::HRESULT Clone(com::IEnumVARIANT**) override { return com::E_NOTIMPL; }

 private:
  ~ListEnum() = default;
  std::atomic<com::ULONG> refs_{0};
  std::vector<com::Variant> items_;
  size_t pos_ = 0;
};

class ListObject final : public com::IDispatch {
 public:
  com::HRESULT QueryInterface(const com::IID& riid, void** object) override {
    if (riid == com::IID_IUnknown || riid == com::IID_IDispatch) {
      *object = static_cast<com::IDispatch*>(this);
      AddRef();
      return com::S_OK;
    }
    *object = nullptr;
    return com::E_NOINTERFACE;
  }
  com::ULONG AddRef() override { return ++refs_; }
  com::ULONG Release() override {
    com::ULONG left = --refs_;
    if (!left) delete this;
    return left;
  }
  com::HRESULT GetTypeInfoCount(uint32_t* count) override {
    *count = 0;
    return com::S_OK;
  }
  com::HRESULT GetTypeInfo(uint32_t, com::LCID, com::ITypeInfo**) override { return com::E_NOTIMPL; }
  com::HRESULT GetIDsOfNames(const com::IID&, com::LPCOLESTR*, uint32_t, com::LCID, com::DISPID* ids) override {
    ids[0] = com::DISPID_UNKNOWN;
    return com::DISP_E_UNKNOWNNAME;
  }
  com::HRESULT Invoke(com::DISPID id, const com::IID&, com::LCID, uint16_t, com::DISPPARAMS*, com::VARIANT* result,
                      com::EXCEPINFO*, uint32_t*) override {
    if (id != com::DISPID_NEWENUM) return com::DISP_E_MEMBERNOTFOUND;
    std::vector<com::Variant> items;
    items.push_back(com::Variant::I4(1));
    items.push_back(com::Variant::Str(u"two"));
    items.push_back(com::Variant::R8(3.5));
    auto* e = new ListEnum(std::move(items));
    e->AddRef();
    result->vt = com::VT_UNKNOWN;
    result->punkVal = e;
    return com::S_OK;
  }

 private:
  ~ListObject() = default;
  std::atomic<com::ULONG> refs_{0};
};

}  // namespace

std::string Utf8(std::u16string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size()) c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    if (c < 0x80) out.push_back(static_cast<char>(c));
    else if (c < 0x800) { out.push_back(static_cast<char>(0xC0 | (c >> 6))); out.push_back(static_cast<char>(0x80 | (c & 0x3F))); }
    else if (c < 0x10000) { out.push_back(static_cast<char>(0xE0 | (c >> 12))); out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F))); out.push_back(static_cast<char>(0x80 | (c & 0x3F))); }
    else { out.push_back(static_cast<char>(0xF0 | (c >> 18))); out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F))); out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F))); out.push_back(static_cast<char>(0x80 | (c & 0x3F))); }
  }
  return out;
}

std::u16string Utf16(std::string_view text) {
  com::BStr b = com::BStr::FromUtf8(text);
  return std::u16string(b.view());
}

com::ULONG TestObject::Release() {
  com::ULONG left = --refs_;
  if (!left) delete this;
  return left;
}

com::HRESULT TestObject::QueryInterface(const com::IID& riid, void** object) {
  if (riid == com::IID_IUnknown || riid == com::IID_IDispatch) {
    *object = static_cast<com::IDispatch*>(this);
    AddRef();
    return com::S_OK;
  }
  if (riid == com::IID_IProvideClassName) {
    *object = static_cast<com::IProvideClassName*>(this);
    AddRef();
    return com::S_OK;
  }
  *object = nullptr;
  return com::E_NOINTERFACE;
}

com::HRESULT TestObject::GetTypeInfoCount(uint32_t* count) {
  *count = 0;
  return com::S_OK;
}

com::HRESULT TestObject::GetIDsOfNames(const com::IID&, com::LPCOLESTR* names, uint32_t, com::LCID,
                                       com::DISPID* ids) {
  std::string name;
  for (const char16_t* p = names[0]; *p; ++p) name.push_back(static_cast<char>(*p >= u'A' && *p <= u'Z' ? *p + 32 : *p));
  for (const auto& row : kRows)
    if (name == row.name) {
      ids[0] = row.id;
      return com::S_OK;
    }
  ids[0] = com::DISPID_UNKNOWN;
  return com::DISP_E_UNKNOWNNAME;
}

com::HRESULT TestObject::Invoke(com::DISPID id, const com::IID&, com::LCID, uint16_t flags, com::DISPPARAMS* params,
                                com::VARIANT* result, com::EXCEPINFO* excepInfo, uint32_t*) {
  uint32_t n = params ? params->cArgs : 0;
  auto arg = [&](uint32_t i) -> const com::VARIANT& { return *com::FollowVariantRef(&params->rgvarg[n - 1 - i]); };
  bool put = flags & (com::DISPATCH_PROPERTYPUT | com::DISPATCH_PROPERTYPUTREF);
  switch (id) {
    case kEcho: {
      std::string line;
      for (uint32_t i = 0; i < n; ++i) {
        if (i) line += ' ';
        line += Text(arg(i));
      }
      output += line + "\n";
      return com::S_OK;
    }
    case kValue:
    case kProp: {
      com::Variant& slot = id == kValue ? value : prop;
      if (put) {
        if (n != 1) return com::DISP_E_BADPARAMCOUNT;
        com::VariantCopyInd(&slot, &params->rgvarg[0]);
        return com::S_OK;
      }
      if (n != 0) return com::DISP_E_BADPARAMCOUNT;
      if (result) com::VariantCopy(result, &slot);
      return com::S_OK;
    }
    case kAdd: {
      if (n != 2) return com::DISP_E_BADPARAMCOUNT;
      int32_t a = 0, b = 0;
      if (com::FAILED(com::VariantToInt32(arg(0), &a)) || com::FAILED(com::VariantToInt32(arg(1), &b)))
        return com::DISP_E_TYPEMISMATCH;
      if (result) *result = com::Variant::I4(a + b).Detach();
      return com::S_OK;
    }
    case kTwice: {
      if (n != 1) return com::DISP_E_BADPARAMCOUNT;
      com::VARIANT& in = params->rgvarg[0];
      if (in.vt != (com::VT_BYREF | com::VT_VARIANT)) return com::S_OK;  // a value: nothing to change
      int32_t x = 0;
      com::VariantToInt32(*in.pvarVal, &x);
      com::VariantClear(in.pvarVal);
      *in.pvarVal = com::Variant::I4(x * 2).Detach();
      return com::S_OK;
    }
    case kFail: {
      int32_t code = 0;
      if (n >= 1) com::VariantToInt32(arg(0), &code);
      if (excepInfo) {
        *excepInfo = com::EXCEPINFO{};
        excepInfo->scode = code;
        excepInfo->bstrSource = com::SysAllocString(u"TestObject");
        excepInfo->bstrDescription = n >= 2 ? com::SysAllocString(com::BstrView(arg(1).bstrVal)) : nullptr;
      }
      return com::DISP_E_EXCEPTION;
    }
    case kItems: {
      auto* list = new ListObject;
      if (result) *result = com::Variant::Dispatch(list).Detach();
      else { list->AddRef(); list->Release(); }
      return com::S_OK;
    }
    case kCallback: {
      if (n != 2 || arg(0).vt != com::VT_DISPATCH || !arg(0).pdispVal) return com::DISP_E_TYPEMISMATCH;
      com::Variant x(arg(1));
      com::DISPPARAMS p{&x, nullptr, 1, 0};
      return arg(0).pdispVal->Invoke(com::DISPID_VALUE, com::IID_NULL, 0x400, com::DISPATCH_METHOD, &p, result,
                                     excepInfo, nullptr);
    }
    case kQuit:
      if (onQuit) onQuit();
      return com::S_OK;
    case kBytes: {
      if (n != 1 || arg(0).vt != com::VT_BSTR) return com::DISP_E_TYPEMISMATCH;
      std::u16string_view text = com::BstrView(arg(0).bstrVal);
      com::SAFEARRAY* a = com::SafeArrayCreateVector(com::VT_UI1, 0, static_cast<uint32_t>(text.size()));
      if (!a) return com::E_OUTOFMEMORY;
      for (size_t i = 0; i < text.size(); ++i) static_cast<uint8_t*>(a->pvData)[i] = static_cast<uint8_t>(text[i]);
      if (result) {
        result->vt = com::VT_ARRAY | com::VT_UI1;
        result->parray = a;
      } else {
        com::SafeArrayDestroy(a);
      }
      return com::S_OK;
    }
    default:
      return com::DISP_E_MEMBERNOTFOUND;
  }
}

TestSite::TestSite() : test(new TestObject) {}

com::HRESULT TestSite::GetItemInfo(std::u16string_view name, com::ComPtr<com::IUnknown>* item) {
  std::u16string lower(name);
  for (auto& c : lower)
    if (c >= u'A' && c <= u'Z') c += 32;
  if (lower != u"test") return com::E_FAIL;
  *item = com::ComPtr<com::IUnknown>(static_cast<com::IDispatch*>(test.get()));
  return com::S_OK;
}

void TestSite::OnScriptError(const engines::ScriptErrorInfo& error) { errors.push_back(error); }

TestEngine::TestEngine(bool treeOnly) {
  vbs::RegisterVbscriptEngine();
  engines::CreateEngine(u"VBScript", &engine);
  if (treeOnly) static_cast<vbs::VbscriptEngine*>(engine.get())->SetTreeOnly(true);
  engine->InitNew();
  engine->SetScriptSite(&site);
  engine->AddNamedItem(u"Test", engines::kItemIsVisible);
}

TestEngine::~TestEngine() {
  if (engine) engine->Close();
}

com::HRESULT TestEngine::Run(std::u16string_view code) {
  com::HRESULT hr = engine->ParseScriptText(code, engines::kTextIsPersistent, nullptr);
  if (com::FAILED(hr)) return hr;
  return engine->SetScriptState(engines::ScriptState::Started);
}

}  // namespace vbs_test
