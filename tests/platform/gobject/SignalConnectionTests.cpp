/*
 * Connects a counting handler to the "activate" signal of a GSimpleAction and checks when
 * SignalConnection disconnects it. The handler's data shares an integer with the test: its value
 * tells how often the handler ran, and its use count tells whether the data is still held. The
 * cases cover a connection that goes first, an action that goes first, and connections that are
 * moved or replaced.
 */
#include "platform/gobject/CallbackData.h"
#include "platform/gobject/SignalConnection.h"

#include "support/GLibWarnings.h"

#include <gtest/gtest.h>

#include <gio/gio.h>

#include <memory>

namespace kanvel::gobject {
namespace {

// What a handler's data sees: how often the handler ran, and (through the shared count) whether
// the data itself has been freed.
struct Handler {
  std::shared_ptr<int> calls;
  static void onActivate(GSimpleAction*, GVariant*, gpointer data) { ++*CallbackData<Handler>::of(data).calls; }
};

SignalConnection connectCounting(GSimpleAction* action, const std::shared_ptr<int>& calls) {
  // The data belongs to the signal closure, which frees it through destroyClosure, so neither the
  // caller nor the handler deletes it.
  return SignalConnection(action, "activate", G_CALLBACK(&Handler::onActivate), CallbackData<Handler>::make({calls}),
                          &CallbackData<Handler>::destroyClosure);
}

// The parameter is null because these actions are created without a parameter type.
void activate(GSimpleAction* action) { g_action_activate(G_ACTION(action), nullptr); }

TEST(SignalConnection, DisconnectsAndFreesItsDataWhenItGoes) {
  GSimpleAction* action = g_simple_action_new("ping", nullptr);
  auto calls = std::make_shared<int>(0);
  {
    SignalConnection connection = connectCounting(action, calls);
    EXPECT_TRUE(connection.connected());
    activate(action);
    EXPECT_EQ(*calls, 1);
    // One owner is the test, the other the handler's data; the count falls back to 1 when the
    // connection goes.
    EXPECT_EQ(calls.use_count(), 2);
  }
  EXPECT_EQ(calls.use_count(), 1);
  activate(action);
  EXPECT_EQ(*calls, 1);
  g_object_unref(action);
}

TEST(SignalConnection, AnObjectFinalizedFirstLeavesNothingToDisconnect) {
  testing::GLibWarnings warnings;
  auto calls = std::make_shared<int>(0);
  GSimpleAction* action = g_simple_action_new("ping", nullptr);
  SignalConnection connection = connectCounting(action, calls);
  // Drops the only reference, so the action is finalized while the connection still exists.
  g_object_unref(action);
  // GObject dropped the handler, and its data, with the object.
  EXPECT_EQ(calls.use_count(), 1);
  EXPECT_FALSE(connection.connected());
  connection.disconnect();
  for (const auto& message : warnings.messages()) ADD_FAILURE() << message;
}

TEST(SignalConnection, AMovedConnectionIsDisconnectedOnceByItsLastHolder) {
  testing::GLibWarnings warnings;
  GSimpleAction* action = g_simple_action_new("ping", nullptr);
  auto calls = std::make_shared<int>(0);
  auto second = std::make_shared<int>(0);
  SignalConnection outer;
  {
    SignalConnection inner = connectCounting(action, calls);
    outer = std::move(inner);
    // The emptied source must not disconnect when its scope ends, or the activation below would
    // not be counted.
    EXPECT_FALSE(inner.connected());
  }
  activate(action);
  EXPECT_EQ(*calls, 1);
  // Replacing a connection disconnects the one it held.
  outer = connectCounting(action, second);
  EXPECT_EQ(calls.use_count(), 1);
  activate(action);
  // Still 1, since only the new handler answers this activation.
  EXPECT_EQ(*calls, 1);
  EXPECT_EQ(*second, 1);
  outer.disconnect();
  EXPECT_FALSE(outer.connected());
  EXPECT_EQ(second.use_count(), 1);
  // A repeated disconnect has to do nothing; GLib would warn about a handler id that is no longer
  // connected, and the loop below would report it.
  outer.disconnect();
  g_object_unref(action);
  for (const auto& message : warnings.messages()) ADD_FAILURE() << message;
}

}  // namespace
}  // namespace kanvel::gobject
