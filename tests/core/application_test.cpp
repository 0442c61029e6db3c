// Named locks and the ASP Application object over the library dictionary.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "core/kel_application.h"
#include "core/named_locks.h"
#include "dispatch_helpers.h"
#include "library/library_classes.h"

using namespace core;
using namespace core::testing;
using namespace std::chrono_literals;

TEST(NamedLocks, ReentrantAndCaseInsensitive) {
  NamedLockTable locks;
  locks.Lock("A");
  locks.Lock("a");
  locks.Unlock("A");
  std::atomic<bool> other{false};
  std::thread t([&] { other = locks.TryLock("a"); });
  t.join();
  EXPECT_FALSE(other);  // still held once
  locks.Unlock("a");
  EXPECT_EQ(locks.TEST_ActiveCount(), 0u);
  EXPECT_EQ(locks.TEST_PoolCount(), 1u);
  locks.Unlock("nobody-holds-this");  // ignored
}

TEST(NamedLocks, WaiterGetsTheLockOnlyAfterFullReleaseOrThreadEnd) {
  NamedLockTable locks;
  locks.Lock("x");
  locks.Lock("x");
  std::atomic<bool> acquired{false};
  std::thread waiter([&] {
    locks.Lock("x");
    acquired = true;
    locks.Unlock("x");
  });
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(acquired);
  EXPECT_FALSE(std::async(std::launch::async, [&] { return locks.TryLock("x"); }).get());
  locks.Unlock("x");
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(acquired);
  locks.ReleaseAllHeldByThisThread();  // the script ends: everything goes, whatever the depth
  waiter.join();
  EXPECT_TRUE(acquired);
  EXPECT_EQ(locks.TEST_ActiveCount(), 0u);
}

TEST(NamedLocks, UnlockFromAnotherThreadDoesNothing) {
  NamedLockTable locks;
  locks.Lock("y");
  std::thread([&] { locks.Unlock("y"); }).join();
  EXPECT_EQ(locks.TEST_ActiveCount(), 1u);
  locks.Unlock("y");
  EXPECT_EQ(locks.TEST_ActiveCount(), 0u);
}

TEST(NamedLocks, ALetGoNameIsFreeForEveryThread) {
  NamedLockTable locks;
  locks.Lock("z");
  locks.Unlock("z");
  std::atomic<bool> tried{false};
  std::thread([&] {
    tried = locks.TryLock("Z");
    locks.Unlock("z");
  }).join();
  EXPECT_TRUE(tried);
  std::thread([&] { locks.Lock("z"); }).join();  // its thread ends without letting go
  EXPECT_FALSE(locks.TryLock("z"));
  EXPECT_EQ(locks.TEST_ActiveCount(), 1u);
}

TEST(NamedLocks, PoolKeepsAtMost33Records) {
  NamedLockTable locks;
  for (int i = 0; i < 50; ++i) locks.Lock("n" + std::to_string(i));
  locks.ReleaseAllHeldByThisThread();
  EXPECT_EQ(locks.TEST_ActiveCount(), 0u);
  EXPECT_EQ(locks.TEST_PoolCount(), 33u);
}

TEST(Application, ValuesLiveInTheLibraryDictionary) {
  library::RegisterLibraryClasses();
  auto* app = new CKelApplication;
  app->SetApplicationId("site1");
  CallResult r;
  Call(app, com::DISPID_VALUE, com::DISPATCH_PROPERTYPUT, {com::Variant::Utf8("Name"), com::Variant::I4(7)}, &r);
  ASSERT_EQ(r.hr, com::S_OK);
  CallResult read;
  Call(app, 0, com::DISPATCH_PROPERTYGET, {com::Variant::Utf8("NAME")}, &read);
  ASSERT_EQ(read.hr, com::S_OK);
  EXPECT_EQ(read.value.vt, com::VT_I4);
  EXPECT_EQ(read.value.lVal, 7);

  CallResult id;
  Call(app, IdOf(app, u"ApplicationID"), com::DISPATCH_PROPERTYGET, {}, &id);
  EXPECT_EQ(Text(id.value), u"site1");

  CallResult contents;
  Call(app, IdOf(app, u"Contents"), com::DISPATCH_PROPERTYGET, {}, &contents);
  ASSERT_EQ(contents.value.vt, com::VT_DISPATCH);
  EXPECT_EQ(contents.value.pdispVal, app->values().get());
  app->Release();
}

TEST(Application, LockSerialisesScriptsOnTheApplicationId) {
  auto* app = new CKelApplication;
  app->SetApplicationId("shared-app");
  const com::DISPID lockId = IdOf(app, u"Lock"), unlockId = IdOf(app, u"Unlock");
  CallResult r;
  Call(app, lockId, com::DISPATCH_METHOD, {}, &r);
  Call(app, lockId, com::DISPATCH_METHOD, {}, &r);
  Call(app, unlockId, com::DISPATCH_METHOD, {}, &r);
  std::atomic<bool> entered{false};
  std::thread other([&] {
    CallResult o;
    Call(app, lockId, com::DISPATCH_METHOD, {}, &o);
    entered = true;
    Call(app, unlockId, com::DISPATCH_METHOD, {}, &o);
  });
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(entered);  // one level is still held
  Call(app, unlockId, com::DISPATCH_METHOD, {}, &r);
  other.join();
  EXPECT_TRUE(entered);
  app->Release();
}
