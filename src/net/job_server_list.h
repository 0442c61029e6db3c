// The process's list of created job servers and the tick that the clock
// thread runs over it.
//
// Rules:
//  1. g_listLock guards the list; servers are linked at its head by Create
//     and unlinked by Close.
//  2. The tick copies the list under the lock, pinning each server, and
//     calls CheckWorkers after letting the lock go, skipping servers that
//     were unlinked meanwhile. So an override that is slow, or whose events
//     create or close servers, never holds up Create, Close or itself.
//  3. Unlink returns only when no tick still holds the server pinned (unless
//     it runs inside that very tick).
#pragma once

#include <cstdint>

namespace net {

class CKelJobServer;

void LinkCreatedServer(CKelJobServer& server);
void UnlinkCreatedServer(CKelJobServer& server);

// One pass of the tick (installed on the clock by LinkCreatedServer).
void TickCreatedServers(uint64_t now);

}  // namespace net
