// The interface table: main-thread objects called from other threads through
// proxies, their answers carried back, and calls that can no longer reach the
// main thread failing instead of waiting.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "com/bstr.h"
#include "com/com_object.h"
#include "os/interface_table.h"
#include "os/main_thread.h"

namespace os {
namespace {

// Answers Invoke with the thread it ran on; DISPID 2 fails with exception
// information and an argument index, as a script error would.
class Recorder final : public com::ComObject<Recorder, com::IDispatch> {
 public:
  explicit Recorder(std::atomic<int>* destroyedOffMain) : destroyedOffMain_(destroyedOffMain) {}
  ~Recorder() {
    if (!IsMainThread()) ++*destroyedOffMain_;
  }
  com::HRESULT GetTypeInfoCount(uint32_t* count) override {
    *count = 0;
    return com::S_OK;
  }
  com::HRESULT GetTypeInfo(uint32_t, com::LCID, com::ITypeInfo**) override { return com::E_NOTIMPL; }
  com::HRESULT GetIDsOfNames(com::REFIID, com::LPCOLESTR*, uint32_t, com::LCID, com::DISPID* ids) override {
    ids[0] = 7;
    return com::S_OK;
  }
  com::HRESULT Invoke(com::DISPID id, com::REFIID, com::LCID, uint16_t, com::DISPPARAMS* params,
                      com::VARIANT* result, com::EXCEPINFO* info, uint32_t* argErr) override {
    if (id == 2) {
      info->scode = com::MakeHresult(0x800A000B);
      info->bstrDescription = com::SysAllocString(std::u16string_view(u"Division by zero"));
      *argErr = 1;
      return com::DISP_E_EXCEPTION;
    }
    result->vt = com::VT_I4;
    result->lVal = (IsMainThread() ? 1000 : 0) + static_cast<int32_t>(params->cArgs);
    return com::S_OK;
  }

 private:
  std::atomic<int>* destroyedOffMain_;
};

TEST(InterfaceTable, ProxiesRunCallsOnTheMainThreadAndCarryAnswersBack) {
  BecomeMainThread();
  OpenInterfaceTable();
  std::atomic<int> destroyedOffMain{0};
  uint32_t cookie;
  {
    auto object = com::MakeObject<Recorder>(&destroyedOffMain);
    cookie = RegisterInterface(object.get());
    ASSERT_NE(cookie, 0u);
    EXPECT_EQ(GetInterface(cookie).get(), object.get());  // the main thread gets the object itself
  }
  std::thread caller([&] {
    EXPECT_EQ(RegisterInterface(GetInterface(cookie).get()), 0u);  // only the main thread registers
    com::ComPtr<com::IDispatch> proxy = GetInterface(cookie);
    ASSERT_TRUE(proxy);
    com::DISPID id = 0;
    com::LPCOLESTR name = u"x";
    EXPECT_EQ(proxy->GetIDsOfNames(com::IID_NULL, &name, 1, 0, &id), com::S_OK);
    EXPECT_EQ(id, 7);
    com::Variant args[2];
    com::DISPPARAMS params{args[0].ptr(), nullptr, 2, 0};
    com::Variant result;
    EXPECT_EQ(proxy->Invoke(1, com::IID_NULL, 0, com::DISPATCH_METHOD, &params, result.ptr(), nullptr, nullptr),
              com::S_OK);
    EXPECT_EQ(result.lVal, 1002);  // ran on the main thread, saw both arguments

    com::EXCEPINFO info{};
    uint32_t argErr = 0;
    EXPECT_EQ(proxy->Invoke(2, com::IID_NULL, 0, com::DISPATCH_METHOD, &params, result.ptr(), &info, &argErr),
              com::DISP_E_EXCEPTION);
    EXPECT_EQ(info.scode, com::MakeHresult(0x800A000B));
    EXPECT_EQ(com::BstrView(info.bstrDescription), u"Division by zero");
    EXPECT_EQ(argErr, 1u);
    com::ClearExcepInfo(&info);

    // Revoked from this thread: the reference goes on the main thread, and
    // the proxy that outlives it answers without reaching anything.
    RevokeInterface(cookie);
    EXPECT_EQ(proxy->Invoke(1, com::IID_NULL, 0, com::DISPATCH_METHOD, &params, result.ptr(), nullptr, nullptr),
              CO_E_OBJNOTCONNECTED);
    EXPECT_FALSE(GetInterface(cookie));
    PostQuitToMainThread();
  });
  RunMainLoop();
  caller.join();
  EXPECT_EQ(destroyedOffMain.load(), 0);
}

TEST(InterfaceTable, CallsAfterTheMainLoopFailInsteadOfWaiting) {
  BecomeMainThread();
  OpenInterfaceTable();
  std::atomic<int> destroyedOffMain{0};
  auto object = com::MakeObject<Recorder>(&destroyedOffMain);
  uint32_t cookie = RegisterInterface(object.get());
  com::ComPtr<com::IDispatch> proxy;
  std::thread([&] { proxy = GetInterface(cookie); }).join();
  ASSERT_TRUE(proxy);
  PostQuitToMainThread();
  RunMainLoop();  // the queue is closed from here on
  std::thread([&] {
    com::DISPPARAMS none{nullptr, nullptr, 0, 0};
    com::Variant result;
    EXPECT_EQ(proxy->Invoke(1, com::IID_NULL, 0, com::DISPATCH_METHOD, &none, result.ptr(), nullptr, nullptr),
              RPC_E_DISCONNECTED);
  }).join();
  ClearInterfaceTable();
  EXPECT_EQ(RegisterInterface(object.get()), 0u);  // emptied for shutdown: no new registrations
  OpenInterfaceTable();
  proxy = nullptr;
  object = nullptr;
  EXPECT_EQ(destroyedOffMain.load(), 0);
}

}  // namespace
}  // namespace os
