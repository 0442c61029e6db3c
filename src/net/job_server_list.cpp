/*
 * Keeps created servers in a locked vector and runs the tick over a pinned copy of it. Each
 * server's pin count is raised under the lock and lowered after its CheckWorkers call, and
 * unlinking waits for the pins to drop.
 */
#include "net/job_server_list.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "core/time_cache.h"
#include "net/job_server.h"

namespace net {

namespace {

std::mutex g_listLock;
std::vector<CKelJobServer*> g_servers;  // guarded by g_listLock; newest first
// Records the server this thread's tick is checking, so an unlink made from inside its
// CheckWorkers does not wait on its own pin.
thread_local CKelJobServer* t_ticking = nullptr;

}  // namespace

void LinkCreatedServer(CKelJobServer& server) {
  core::TimeCache::SetTick(&TickCreatedServers);
  std::lock_guard<std::mutex> guard(g_listLock);
  g_servers.insert(g_servers.begin(), &server);
  server.listed.store(true);
}

void UnlinkCreatedServer(CKelJobServer& server) {
  {
    std::lock_guard<std::mutex> guard(g_listLock);
    auto found = std::find(g_servers.begin(), g_servers.end(), &server);
    if (found != g_servers.end()) g_servers.erase(found);
    server.listed.store(false);
  }
  int32_t own = t_ticking == &server ? 1 : 0;
  while (server.tickPins.load() > own) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void TickCreatedServers(uint64_t now) {
  std::vector<CKelJobServer*> pinned;
  {
    std::lock_guard<std::mutex> guard(g_listLock);
    pinned = g_servers;
    for (CKelJobServer* server : pinned) server->tickPins.fetch_add(1);
  }
  for (CKelJobServer* server : pinned) {
    // A server unlinked after the copy was taken is skipped, but its pin is still dropped.
    if (server->listed.load()) {
      t_ticking = server;
      server->CheckWorkers(now);
      t_ticking = nullptr;
    }
    server->tickPins.fetch_sub(1);
  }
}

}  // namespace net
