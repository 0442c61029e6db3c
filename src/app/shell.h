// The Shell object: the application object as scripts see it (named item
// "Shell"). It lives as long as the process, so its reference count is
// not kept. It publishes its members through a dispatch table, numbered by
// order, and answers IObjectSafety like every runtime object.
//
// Desktop facilities this platform does not have (COM server registration,
// machine shutdown, network pop-ups, file and folder dialogs) fail with
// E_NOTIMPL rather than pretend to succeed; AppActivate finds no window.
// MsgBox with a choice of buttons asks on the terminal; LoadPrivateKey
// fills the process's server TLS context (os/server_tls.h).
#pragma once

#include <string>

#include "com/com_ptr.h"
#include "com/interfaces.h"
#include "com/variant.h"
#include "core/dispatch_table.h"

namespace core {

class Shell final : public DispatchTarget, public com::IDispatch, public com::IObjectSafety {
 public:
  static Shell& Instance();
  com::IDispatch* dispatch() { return this; }

  static const DispatchRow kRows[];
  static const DispatchTable kDispatchTable;

  // IUnknown
  com::HRESULT QueryInterface(com::REFIID riid, void** object) override;
  com::ULONG AddRef() override { return 2; }
  com::ULONG Release() override { return 1; }
  // IDispatch
  com::HRESULT GetTypeInfoCount(uint32_t* count) override;
  com::HRESULT GetTypeInfo(uint32_t index, com::LCID lcid, com::ITypeInfo** info) override;
  com::HRESULT GetIDsOfNames(com::REFIID riid, com::LPCOLESTR* names, uint32_t count, com::LCID lcid,
                             com::DISPID* ids) override;
  com::HRESULT Invoke(com::DISPID id, com::REFIID riid, com::LCID lcid, uint16_t flags, com::DISPPARAMS* params,
                      com::VARIANT* result, com::EXCEPINFO* excepInfo, uint32_t* argErr) override;
  // IObjectSafety
  com::HRESULT GetInterfaceSafetyOptions(com::REFIID riid, uint32_t* supported, uint32_t* enabled) override;
  com::HRESULT SetInterfaceSafetyOptions(com::REFIID riid, uint32_t mask, uint32_t enabled) override;

  // Starts command (program and arguments) with the show state and wait bit
  // of style; the exit code when waiting, 0 when not, -1 when it could not
  // be started.
  static int32_t ExecuteCommand(const std::string& command, int32_t style);

 private:
  Shell() = default;

  com::ComPtr<com::IDispatch> Console();
  com::ComPtr<com::IDispatch> Service();
  // The Arguments object; with an index, that item of it (Shell.Arguments(1)).
  com::Variant Arguments(const com::VARIANT& index);
  void Beep();
  void Quit(int32_t code);
  void Halt(int32_t code);
  int32_t MsgBox(const std::string& text, const std::string& caption, const com::VARIANT& type);
  void RegisterServer(const std::string& path);
  void UnregisterServer(const std::string& path);
  int32_t Execute(const std::string& command, const com::VARIANT& style);
  void Shutdown(bool reboot);
  void SendMessage(const std::string& to, const std::string& text);
  void Command();
  void AppActivate(const std::string& title);
  std::string OpenFileDialog(const com::VARIANT& fileName, const com::VARIANT& folder, const com::VARIANT& filter,
                             const com::VARIANT& title);
  std::string SaveFileDialog(const com::VARIANT& fileName, const com::VARIANT& folder, const com::VARIANT& filter,
                             const com::VARIANT& title);
  std::string BrowseForFolder(const com::VARIANT& folder, const com::VARIANT& caption, const com::VARIANT& prompt,
                              const com::VARIANT& newStyle);
  void DoEvents();
  int32_t LoadPrivateKey(const std::string& keyFile, const std::string& certificateFile);
};

}  // namespace core
