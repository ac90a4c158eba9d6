/*
 * Runs real GLib sources to check that a MainLoopSource removes its source on destruction, reset
 * or replacement, and stays quiet when the source has already ended. Callbacks are Step functions
 * kept on the heap by CallbackData and freed by the source's destroy notification, so captured
 * counters show both how often a callback ran and whether its data is gone. Sources go to the
 * default context, except in the test that attaches to its own.
 */
#include "platform/gobject/CallbackData.h"
#include "platform/gobject/MainLoopSource.h"

#include "support/GLibWarnings.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace kanvel::gobject {
namespace {

// Runs what is ready in `context` without waiting.
void runReady(GMainContext* context = nullptr) {
  // Goes on until an iteration dispatches nothing, so it would never return while an idle source
  // that answers G_SOURCE_CONTINUE is attached. A null context means the global default one.
  while (g_main_context_iteration(context, FALSE)) {
  }
}

// A source callback that runs a step and answers whether the source stays.
using Step = std::function<gboolean()>;
gboolean runStep(gpointer data) { return CallbackData<Step>::of(data)(); }

guint addIdle(Step step) {
  return g_idle_add_full(G_PRIORITY_DEFAULT, &runStep, CallbackData<Step>::make(std::move(step)),
                         &CallbackData<Step>::destroy);
}

TEST(MainLoopSource, RemovesItsSourceWhenItGoes) {
  int calls = 0;
  auto data = std::make_shared<int>(0);
  {
    MainLoopSource source(addIdle([&calls, data] {
      ++calls;
      return G_SOURCE_CONTINUE;
    }));
    EXPECT_TRUE(source.active());
    // A single iteration, because this callback always asks to stay.
    g_main_context_iteration(nullptr, FALSE);
    EXPECT_EQ(calls, 1);
  }
  // The callback held a second copy of the pointer; a count of 1 shows that its data was freed
  // with the source.
  EXPECT_EQ(data.use_count(), 1);
  runReady();
  EXPECT_EQ(calls, 1);
}

TEST(MainLoopSource, ASourceThatEndedOnItsOwnIsLetGoQuietly) {
  testing::GLibWarnings warnings;
  int calls = 0;
  MainLoopSource source(addIdle([&calls] {
    ++calls;
    return G_SOURCE_REMOVE;
  }));
  runReady();
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(source.active());
  source.reset();
  for (const auto& message : warnings.messages()) ADD_FAILURE() << message;
}

TEST(MainLoopSource, ACallbackMayDestroyItsOwnSource) {
  testing::GLibWarnings warnings;
  int calls = 0;
  MainLoopSource source;
  source = MainLoopSource(addIdle([&] {
    ++calls;
    // GLib keeps the callback data alive until the running callback returns, so the captures stay
    // usable after this. Answering G_SOURCE_CONTINUE does not bring a destroyed source back.
    source.reset();
    return G_SOURCE_CONTINUE;
  }));
  runReady();
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(source.active());
  for (const auto& message : warnings.messages()) ADD_FAILURE() << message;
}

TEST(MainLoopSource, AttachesToTheContextItIsGivenAndMovesWithItsHolder) {
  GMainContext* context = g_main_context_new();
  int calls = 0;
  // An interval of 0 makes it ready at once, so the blocking iteration further down returns
  // promptly.
  GSource* timeout = g_timeout_source_new(0);
  g_source_set_callback(timeout, &runStep, CallbackData<Step>::make([&calls] {
                          ++calls;
                          return G_SOURCE_CONTINUE;
                        }),
                        &CallbackData<Step>::destroy);
  MainLoopSource moved;
  {
    MainLoopSource attached = MainLoopSource::attach(timeout, context);
    EXPECT_EQ(g_source_get_context(timeout), context);
    moved = std::move(attached);
    EXPECT_FALSE(attached.active());
  }
  EXPECT_TRUE(moved.active());
  // The global default context does not run it.
  runReady();
  EXPECT_EQ(calls, 0);
  while (calls == 0) g_main_context_iteration(context, TRUE);
  moved.reset();
  runReady(context);
  EXPECT_EQ(calls, 1);
  g_main_context_unref(context);
}

TEST(MainLoopSource, AnIdOfNoSourceHoldsNothing) {
  // GLib never gives out 0 as a source id.
  MainLoopSource none(0);
  EXPECT_FALSE(none.active());
  EXPECT_EQ(none.get(), nullptr);
}

}  // namespace
}  // namespace kanvel::gobject
