/*
 * Registers the network and server script classes with the COM class registry, each under its
 * ProgID and fixed class identifier. Register wraps a class's runtime create function in a factory
 * that makes a new object for every request and hands back the interface asked for.
 */
#include "net/net_classes.h"

#include "com/class_registry.h"
#include "net/job_server.h"
#include "net/kel_smtp.h"
#include "net/kel_socket.h"
#include "net/kel_tcp_server.h"

namespace net {

namespace {

// Class identifiers spell their classes' names.
constexpr com::CLSID CLSID_Socket{0x6b656c00, 0x5357, 0x636b, {'S', 'o', 'c', 'k', 'e', 't', 0, 0}};
constexpr com::CLSID CLSID_Smtp{0x6b656c00, 0x5357, 0x636b, {'S', 'm', 't', 'p', 0, 0, 0, 0}};
constexpr com::CLSID CLSID_JobServer{0x6b656c00, 0x5357, 0x636b, {'J', 'o', 'b', 'S', 'r', 'v', 0, 0}};
constexpr com::CLSID CLSID_TcpServer{0x6b656c00, 0x5357, 0x636b, {'T', 'c', 'p', 'S', 'r', 'v', 0, 0}};

void Register(std::u16string_view progId, const com::CLSID& clsid, const core::RuntimeClass& runtimeClass) {
  auto create = runtimeClass.create;
  com::RegisterClass(progId, clsid, [create](const com::IID& riid, void** out) -> com::HRESULT {
    if (!out) return com::E_POINTER;
    *out = nullptr;
    core::CKelSafeObject* object = create();
    if (!object) return com::E_OUTOFMEMORY;
    // The creator's own reference is released after the query, so on success out holds the only
    // reference handed back, and on failure nothing stays held.
    com::HRESULT hr = object->QueryInterface(riid, out);
    object->Release();
    return hr;
  });
}

}  // namespace

void RegisterNetClasses() {
  Register(u"Velmar.Socket", CLSID_Socket, CKelSocket::kRuntimeClass);
  Register(u"Velmar.Smtp", CLSID_Smtp, CKelSmtp::kRuntimeClass);
}

void RegisterServerClasses() {
  Register(u"Velmar.JobServer", CLSID_JobServer, CKelJobServer::kRuntimeClass);
  Register(u"Velmar.TcpServer", CLSID_TcpServer, CKelTcpServer::kRuntimeClass);
}

}  // namespace net
