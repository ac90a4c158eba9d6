#include "platform/dispatch/MainThread.h"

#include "platform/gobject/CallbackData.h"

#include <glib.h>

namespace kanvel::platform::MainThread {

void post(std::function<void()> task) {
  using TaskData = gobject::CallbackData<std::function<void()>>;
  // An idle source rather than g_main_context_invoke: invoke would run the task inline when the
  // caller already owns the context, which turns "later on the main thread" into reentrancy.
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        TaskData::of(data)();
        return G_SOURCE_REMOVE;
      },
      TaskData::make(std::move(task)), &TaskData::destroy);
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
}

void runUntil(const std::function<bool()>& done) {
  while (!done()) g_main_context_iteration(g_main_context_default(), TRUE);
}

}  // namespace kanvel::platform::MainThread
