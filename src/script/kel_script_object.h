// CKelScriptObject: a script component (ProgID "Velmar.ScriptObject").
//
// A component file is XML (read by xml_reader.h) whose `component` element
// names the component (`registration`), lists its public properties and
// methods (`public`) and carries their code (`script`, in a CDATA section).
// Loading it runs the host's usual load (the code goes to the engine of the
// script's language with one line-map entry, so errors name the file's
// lines); Init runs the global code once and resolves every member in the
// engine. From then on the component face, a second IDispatch sharing this
// object's reference count, answers the public members by forwarding each
// call to the script's own variables and functions.
//
// Threads: the object belongs to the thread that made it. Made on the main
// thread, its member entry is registered in the process's interface table
// (os/interface_table.h), so calls from any other thread run on the main
// thread while the caller waits; made on another thread, it answers that
// thread only and refuses others with a clear error. It is destroyed on its
// own thread whoever releases it last: by a main-thread call, or through
// the owner thread's inbox (os/thread_context.h); when the owner is gone it
// is kept rather than destroyed under a foreign thread.
//
// States: created --Load--> loaded (tree kept, code parsed, members built)
//   --Init--> initialised (global code run, face answers)
//   --Load/Close--> reset.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "com/guid.h"
#include "os/task_queue.h"
#include "script/kel_script.h"
#include "script/xml_node.h"

namespace script {

// The error of a component called from a thread that may not reach it.
inline constexpr std::string_view kComponentErrorSource = "Velmar ScriptObject";
inline constexpr std::string_view kCrossThreadText =
    "Cannot use an instance of a script object across the different thread.";
constexpr com::HRESULT kCrossThreadStatus = com::MakeHresult(0x800A000D);

// One public member of a component, in document order.
struct ComponentMember {
  std::u16string name;
  std::u16string internalName;  // empty: none
  std::u16string getter;        // empty: none
  std::u16string setter;        // empty: none
  int32_t parameterCount = -1;  // -1 when the member lists no parameters
};

class CKelScriptObject : public CKelScript {
 public:
  CKelScriptObject();

  static const core::RuntimeClass kRuntimeClass;
  static const core::DispatchRow kRows[];
  static const core::DispatchTable kDispatchTable;
  const core::RuntimeClass& GetRuntimeClass() const override { return kRuntimeClass; }
  const core::DispatchTable& GetDispatchTable() const override { return kDispatchTable; }

  // ---- Script members ------------------------------------------------------------
  std::string ProgID() const { return progId_; }
  std::string ClassID() const { return com::FormatGuid(classId_); }
  // The component face with a new reference.
  com::ComPtr<com::IDispatch> Object();
  // Runs the global code and resolves the members: 0, or 500 with the error
  // fields telling why.
  int32_t Init();
  // Load and Init; the face, or null when either failed (GetLastError says why).
  com::ComPtr<com::IDispatch> LoadObject(const std::string& path);

  // ---- For the runtime ---------------------------------------------------------------
  bool pooled() const { return pooled_; }
  const std::string& progId() const { return progId_; }
  const com::CLSID& classId() const { return classId_; }
  const std::vector<ComponentMember>& members() const { return members_; }
  uint32_t defaultMember() const { return defaultMember_; }
  bool ownedByThisThread() const { return std::this_thread::get_id() == owner_; }

 protected:
  ~CKelScriptObject() override;
  void FinalRelease() override;

  void Prepare() override;
  int32_t Translate(std::string_view bytes, std::string* code, uint32_t fileNumber) override;
  int32_t AfterParse() override;
  void ResetScript() override;

 private:
  class Face;
  class MemberEntry;

  // Releases what Init made and the member records (owner thread).
  void ReleaseComponent();
  // Another thread's way to the entry: a proxy, or null when it has none.
  com::ComPtr<com::IDispatch> MarshalledEntry();
  com::HRESULT CallMember(com::IDispatch& entry, com::DISPID id, com::LCID lcid, uint16_t flags,
                          com::DISPPARAMS* params, com::VARIANT* result, com::EXCEPINFO* excepInfo, uint32_t* argErr);
  com::HRESULT InvokeMember(com::DISPID id, com::LCID lcid, uint16_t flags, com::DISPPARAMS* params,
                            com::VARIANT* result, com::EXCEPINFO* excepInfo, uint32_t* argErr);
  com::HRESULT FindMember(com::LPCOLESTR name, com::DISPID* id) const;

  std::unique_ptr<Face> face_;

  // Fixed at construction.
  const std::thread::id owner_;
  const bool ownerIsMain_;
  std::shared_ptr<os::TaskQueue> ownerInbox_;  // null on a thread without a runtime context

  // Written by Load and Init on the owner thread, read by callers afterwards.
  com::ComPtr<XmlNode> document_;
  XmlNode* component_ = nullptr;  // inside document_
  std::string progId_;
  com::CLSID classId_{};
  bool pooled_ = false;
  uint32_t scriptLine_ = 0;
  std::vector<ComponentMember> members_;
  uint32_t defaultMember_ = 0;  // 1-based; 0: none
  com::ComPtr<com::IDispatch> entry_;                   // the script dispatch, wrapped
  // Owner thread: member calls in progress, and entries released while they
  // ran (a member that loads its own component again), kept until they end.
  uint32_t activeCalls_ = 0;
  std::vector<com::ComPtr<com::IDispatch>> retiredEntries_;
  std::vector<std::array<com::DISPID, 3>> identifiers_;  // internal name, getter, setter

  std::mutex tableLock_;       // serialises fetching the entry from the interface table
  uint32_t tableCookie_ = 0;   // guarded by tableLock_ once Init has made it
};

}  // namespace script
