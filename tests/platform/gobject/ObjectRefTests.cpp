/*
 * Follows reference counts and finalization of plain GObjects to check who owns what in ObjectRef
 * and WeakObjectRef. newObject supplies an object with a count of one, either full or floating;
 * refCount reads the count, and Finalized records the object's end without adding to it. Most
 * tests open an inner scope for the holder, so that the state while it holds can be compared with
 * the state after it has let go.
 */
#include "platform/gobject/ObjectRef.h"
#include "platform/gobject/WeakObjectRef.h"

#include <gtest/gtest.h>

#include <vector>

namespace kanvel::gobject {
namespace {

// Tells when an object is finalized, through GObject's own weak-reference notification.
struct Finalized {
  bool done = false;
  // The object keeps the address of this Finalized, which therefore has to stay in place until the
  // notification has run or the object is no longer used.
  void watch(gpointer object) {
    g_object_weak_ref(G_OBJECT(object), [](gpointer self, GObject*) { static_cast<Finalized*>(self)->done = true; }, this);
  }
};

guint refCount(gpointer object) { return g_atomic_int_get(&G_OBJECT(object)->ref_count); }

// A G_TYPE_INITIALLY_UNOWNED object starts with a count of one that is marked floating: the first
// sink takes that reference over instead of adding one.
GObject* newObject(bool floating) {
  return G_OBJECT(g_object_new(floating ? G_TYPE_INITIALLY_UNOWNED : G_TYPE_OBJECT, nullptr));
}

TEST(ObjectRef, HoldsAndReleasesTheReferenceItWasGiven) {
  struct Case {
    const char* name;
    bool floating;
    bool adopting;
    guint countWhileHeld;
    bool finalizedWithHolder;  // the caller's own reference, when it kept one, is dropped after
  };
  const std::vector<Case> cases = {
      {"adopts a full reference without adding one", false, true, 1, true},
      {"adopts a floating reference by sinking it", true, true, 1, true},
      {"adds a reference of its own", false, false, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GObject* object = newObject(c.floating);
    Finalized finalized;
    finalized.watch(object);
    {
      // adopt takes over the count of 1 that came with the object, while addRef raises it to 2 and
      // leaves the caller's own reference to be dropped below.
      ObjectRef<GObject> held = c.adopting ? ObjectRef<GObject>(object, adopt) : ObjectRef<GObject>(object, addRef);
      EXPECT_EQ(held.get(), object);
      EXPECT_EQ(refCount(object), c.countWhileHeld);
      EXPECT_FALSE(g_object_is_floating(object));
    }
    EXPECT_EQ(finalized.done, c.finalizedWithHolder);
    if (!c.finalizedWithHolder) {
      EXPECT_EQ(refCount(object), 1u);
      g_object_unref(object);
      EXPECT_TRUE(finalized.done);
    }
  }
}

// The fault a floating adoption would have: a container (a GTK widget, a GStreamer bin) sinks the
// floating reference as its own, and the holder's unref then drops the container's.
TEST(ObjectRef, AnAdoptedFloatingObjectStaysOwnedWhenAContainerSinksItToo) {
  Finalized finalized;
  gpointer containersReference = nullptr;
  {
    ObjectRef<GObject> held(newObject(true), adopt);
    finalized.watch(held.get());
    // The holder has already sunk the object, so this adds a reference, 1 to 2. Had it still been
    // floating, the count would have stayed 1 and the holder's unref would have finalized the
    // object.
    containersReference = g_object_ref_sink(held.get());
  }
  EXPECT_FALSE(finalized.done);
  g_object_unref(containersReference);
  EXPECT_TRUE(finalized.done);
}

TEST(ObjectRef, MovingHandsTheReferenceOnAndReplacingDropsTheOldOne) {
  Finalized first, second;
  ObjectRef<GObject> a(newObject(false), adopt);
  first.watch(a.get());
  ObjectRef<GObject> b(std::move(a));
  EXPECT_FALSE(a);
  // Still 1: the move passes the reference on without a ref and unref pair.
  EXPECT_EQ(refCount(b.get()), 1u);
  ObjectRef<GObject> c(newObject(false), adopt);
  second.watch(c.get());
  // The object c held loses its only reference here, while the one from b just changes hands.
  c = std::move(b);
  EXPECT_TRUE(second.done);
  EXPECT_FALSE(first.done);
  c.reset();
  EXPECT_TRUE(first.done);
  EXPECT_FALSE(c);
}

TEST(ObjectRef, ReleaseHandsTheReferenceToTheCaller) {
  Finalized finalized;
  GObject* object = nullptr;
  {
    ObjectRef<GObject> held(newObject(false), adopt);
    finalized.watch(held.get());
    // Ends the holder's claim without an unref, so the caller now owes the one further down.
    object = held.release();
    EXPECT_FALSE(held);
  }
  EXPECT_FALSE(finalized.done);
  EXPECT_EQ(refCount(object), 1u);
  g_object_unref(object);
  EXPECT_TRUE(finalized.done);
}

TEST(WeakObjectRef, LocksWhileTheObjectLivesAndReadsEmptyAfter) {
  GObject* object = newObject(false);
  WeakObjectRef<GObject> weak(object);
  // A copied weak reference follows the object on its own account; both must read empty at the
  // end.
  WeakObjectRef<GObject> copy = weak;
  {
    ObjectRef<GObject> strong = weak.lock();
    EXPECT_EQ(strong.get(), object);
    // One reference from newObject and one from lock, which keeps the object alive as long as
    // strong exists.
    EXPECT_EQ(refCount(object), 2u);
  }
  EXPECT_EQ(refCount(object), 1u);
  g_object_unref(object);
  EXPECT_FALSE(weak.lock());
  EXPECT_FALSE(copy.lock());
}

TEST(WeakObjectRef, LockingAFloatingObjectLeavesItFloating) {
  GObject* object = newObject(true);
  WeakObjectRef<GObject> weak(object);
  {
    ObjectRef<GObject> strong = weak.lock();
    // lock adds a plain reference and does not sink, so a later container can still claim the
    // floating one.
    EXPECT_TRUE(g_object_is_floating(object));
  }
  EXPECT_EQ(refCount(object), 1u);
  // Sinking turns the floating reference into an ordinary one with the count still at 1, and the
  // unref then ends the object.
  g_object_unref(g_object_ref_sink(object));
  EXPECT_FALSE(weak.lock());
}

}  // namespace
}  // namespace kanvel::gobject
