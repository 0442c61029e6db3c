/*
 * Keeps a process-wide table of cookies for IDispatch objects registered on the main thread, so
 * other threads can reach them. The main thread gets the object itself; other threads get a
 * MainThreadProxy that sends GetIDsOfNames and Invoke through CallOnMainThread, looking the cookie
 * up on every call. Revoking or clearing takes objects out under the lock and drops the references
 * on the main thread. ClearInterfaceTable closes the table to new registrations until
 * OpenInterfaceTable reopens it.
 */
#include "os/interface_table.h"

#include <atomic>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "com/com_object.h"
#include "os/main_thread.h"

namespace os {

namespace {

struct Table {
  std::mutex lock;
  std::unordered_map<uint32_t, com::ComPtr<com::IDispatch>> objects;  // guarded by lock
  uint32_t nextCookie = 1;                                            // guarded by lock
  bool open = true;                                                   // guarded by lock
};

Table& ProcessTable() {
  static Table table;
  return table;
}

com::ComPtr<com::IDispatch> Lookup(uint32_t cookie) {
  Table& table = ProcessTable();
  std::lock_guard<std::mutex> guard(table.lock);
  auto found = table.objects.find(cookie);
  // Returns a ComPtr copy taken under the lock, so the reference outlives a revoke that erases the
  // entry.
  return found == table.objects.end() ? nullptr : found->second;
}

// Runs call on the main thread; the failure when it could not be delivered.
// A reference taken there is also dropped there.
com::HRESULT OnMainThread(uint32_t cookie, const std::function<com::HRESULT(com::IDispatch&)>& call) {
  com::HRESULT hr = RPC_E_DISCONNECTED;
  bool delivered = CallOnMainThread([&] {
    com::ComPtr<com::IDispatch> object = Lookup(cookie);
    // A cookie revoked since the proxy was made gives CO_E_OBJNOTCONNECTED.
    hr = object ? call(*object) : CO_E_OBJNOTCONNECTED;
  });
  return delivered ? hr : RPC_E_DISCONNECTED;
}

// What other threads hold in place of a main-thread object.
class MainThreadProxy final : public com::ComObject<MainThreadProxy, com::IDispatch> {
 public:
  explicit MainThreadProxy(uint32_t cookie) : cookie_(cookie) {}

  com::HRESULT GetTypeInfoCount(uint32_t* count) override {
    if (!count) return com::E_POINTER;
    *count = 0;
    return com::S_OK;
  }
  com::HRESULT GetTypeInfo(uint32_t, com::LCID, com::ITypeInfo**) override { return com::E_NOTIMPL; }
  com::HRESULT GetIDsOfNames(com::REFIID riid, com::LPCOLESTR* names, uint32_t count, com::LCID lcid,
                             com::DISPID* ids) override {
    return OnMainThread(cookie_, [&](com::IDispatch& object) {
      return object.GetIDsOfNames(riid, names, count, lcid, ids);
    });
  }
  com::HRESULT Invoke(com::DISPID id, com::REFIID riid, com::LCID lcid, uint16_t flags, com::DISPPARAMS* params,
                      com::VARIANT* result, com::EXCEPINFO* excepInfo, uint32_t* argErr) override {
    return OnMainThread(cookie_, [&](com::IDispatch& object) {
      return object.Invoke(id, riid, lcid, flags, params, result, excepInfo, argErr);
    });
  }

 private:
  const uint32_t cookie_;
};

// Drops references on the main thread, or keeps them when it is gone: an
// object that must die there is better leaked at exit than destroyed elsewhere.
void ReleaseOnMainThread(std::vector<com::ComPtr<com::IDispatch>> objects) {
  if (objects.empty()) return;
  // On the main thread the references are dropped here at once.
  if (IsMainThread()) return objects.clear();
  auto* held = new std::vector<com::ComPtr<com::IDispatch>>(std::move(objects));
  // When delivery fails, held is never deleted, so its references are kept.
  if (CallOnMainThread([held] { held->clear(); })) delete held;
}

}  // namespace

uint32_t RegisterInterface(com::IDispatch* object) {
  // Zero means failure: null object, not the main thread, or a closed table.
  if (!object || !IsMainThread()) return 0;
  Table& table = ProcessTable();
  std::lock_guard<std::mutex> guard(table.lock);
  if (!table.open) return 0;
  uint32_t cookie = table.nextCookie++;
  // Skips zero when the counter wraps, since zero is the failure value.
  if (cookie == 0) cookie = table.nextCookie++;
  table.objects.emplace(cookie, com::ComPtr<com::IDispatch>(object));
  return cookie;
}

com::ComPtr<com::IDispatch> GetInterface(uint32_t cookie) {
  if (IsMainThread()) return Lookup(cookie);
  {
    Table& table = ProcessTable();
    std::lock_guard<std::mutex> guard(table.lock);
    // Only checks that the cookie exists; each proxy call looks it up again.
    if (!table.objects.count(cookie)) return nullptr;
  }
  return com::MakeObject<MainThreadProxy>(cookie);
}

void RevokeInterface(uint32_t cookie) {
  std::vector<com::ComPtr<com::IDispatch>> revoked;
  {
    Table& table = ProcessTable();
    std::lock_guard<std::mutex> guard(table.lock);
    auto found = table.objects.find(cookie);
    if (found == table.objects.end()) return;
    revoked.push_back(std::move(found->second));
    table.objects.erase(found);
  }
  // The references are dropped outside the lock, so a destructor that reaches the table again does
  // not block on it.
  ReleaseOnMainThread(std::move(revoked));
}

void ClearInterfaceTable() {
  std::vector<com::ComPtr<com::IDispatch>> all;
  {
    Table& table = ProcessTable();
    std::lock_guard<std::mutex> guard(table.lock);
    // Closing first keeps RegisterInterface from adding entries after the table is emptied.
    table.open = false;
    for (auto& entry : table.objects) all.push_back(std::move(entry.second));
    table.objects.clear();
  }
  ReleaseOnMainThread(std::move(all));
}

void OpenInterfaceTable() {
  Table& table = ProcessTable();
  std::lock_guard<std::mutex> guard(table.lock);
  table.open = true;
}

}  // namespace os
