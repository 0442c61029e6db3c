// The process's table of objects that other threads may call: our stand-in
// for the Global Interface Table.
//
// An object that lives on the main thread is registered here and named by a
// cookie. Any thread gets it back by that cookie: the main thread gets the
// object itself, every other thread a proxy whose IDispatch calls run on the
// main thread (as main-thread calls, os/main_thread.h) while the caller
// waits. The result, the exception information and the argument-error index
// come back to the caller as the object gave them.
//
// Rules:
//  1. Only the main thread registers: it is the one thread whose queue takes
//     calls from the others. A registration holds one reference to the object
//     until Revoke (or Clear at shutdown), and that reference is released on
//     the main thread.
//  2. A proxy names its object by cookie and holds no reference to it: after
//     Revoke its calls fail with CO_E_OBJNOTCONNECTED, and once the main loop
//     no longer takes calls with RPC_E_DISCONNECTED; nothing waits for ever.
//  3. The table's map is guarded by its own lock, and no object is called or
//     released while it is held.
#pragma once

#include <cstdint>

#include "com/com_ptr.h"
#include "com/interfaces.h"

namespace os {

constexpr com::HRESULT CO_E_OBJNOTCONNECTED = com::MakeHresult(0x800401FD);
constexpr com::HRESULT RPC_E_DISCONNECTED = com::MakeHresult(0x80010108);

// Registers object (on the main thread only). The cookie, or 0 when refused:
// another thread, a null object, or a table already emptied for shutdown.
uint32_t RegisterInterface(com::IDispatch* object);

// The registered object on the main thread, a proxy elsewhere; null for an
// unknown cookie.
com::ComPtr<com::IDispatch> GetInterface(uint32_t cookie);

// Ends a registration; its reference is released on the main thread (at
// once there, by a main-thread call from elsewhere). Unknown cookies are ignored.
void RevokeInterface(uint32_t cookie);

// Shutdown, on the main thread after its loop: releases every registration
// and refuses new ones.
void ClearInterfaceTable();
// Start-up: accepts registrations again (a process runs one main loop, but
// tests build and tear down several).
void OpenInterfaceTable();

}  // namespace os
