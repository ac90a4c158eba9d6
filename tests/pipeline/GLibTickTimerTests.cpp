#include "pipeline/GLibTickTimer.h"

#include <glib.h>
#include <gtest/gtest.h>

using namespace kanvel;

// The real main-loop timer: it ticks on the default context and stop() from inside a tick ends it.
// The loop is bounded by a guard timeout so a broken timer fails instead of hanging.
TEST(GLibTickTimerTest, TicksUntilStoppedFromItsOwnCallback) {
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  GLibTickTimer timer;
  int ticks = 0;
  timer.start(1.0 / 60, [&] {
    if (++ticks == 3) {
      timer.stop();
      g_main_loop_quit(loop);
    }
  });
  EXPECT_TRUE(timer.isRunning());
  const guint guard = g_timeout_add_seconds(
      5, [](gpointer data) { g_main_loop_quit(static_cast<GMainLoop*>(data)); return G_SOURCE_REMOVE; }, loop);
  g_main_loop_run(loop);
  g_source_remove(guard);
  EXPECT_EQ(ticks, 3);
  EXPECT_FALSE(timer.isRunning());

  // Nothing fires once stopped.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_EQ(ticks, 3);
  g_main_loop_unref(loop);
}
