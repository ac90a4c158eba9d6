/*
 * Drives a repeating callback from a custom GSource on the default main context. start() creates
 * the source with its own heap copy of the callback and a first deadline; each dispatch sets the
 * following deadline and then runs the callback; stop() destroys the source, and its finalizer
 * frees the callback.
 */
#include "pipeline/GLibTickTimer.h"

#include <algorithm>
#include <glib.h>

namespace kanvel {

struct GLibTickTimer::Source {
  GSource base;  // must come first: GLib allocates and frees the whole record as a GSource
  // A raw pointer, because GLib allocates the record as plain memory and runs no C++ constructor
  // or destructor on it.
  std::function<void()>* callback;
  gint64 intervalMicroseconds;
};

namespace {

gboolean dispatchTick(GSource* source, GSourceFunc, gpointer) {
  auto* tick = reinterpret_cast<GLibTickTimer::Source*>(source);
  const gint64 now = g_source_get_time(source);
  gint64 next = g_source_get_ready_time(source) + tick->intervalMicroseconds;
  // With a 10000 µs interval and a deadline of 50000, a dispatch at 53000 schedules 60000, keeping
  // the rhythm; one at 64000 schedules 74000.
  if (next <= now) next = now + tick->intervalMicroseconds;
  g_source_set_ready_time(source, next);
  // Copied: the callback may stop (and so destroy) this very source.
  std::function<void()> callback = *tick->callback;
  callback();
  return G_SOURCE_CONTINUE;
}

void finalizeTick(GSource* source) {
  auto* tick = reinterpret_cast<GLibTickTimer::Source*>(source);
  delete tick->callback;
  tick->callback = nullptr;
}

// With no prepare or check function, the ready time alone decides when a tick is dispatched.
GSourceFuncs kTickFuncs = {nullptr, nullptr, dispatchTick, finalizeTick, nullptr, nullptr};

}  // namespace

GLibTickTimer::~GLibTickTimer() { stop(); }

void GLibTickTimer::start(double intervalSeconds, std::function<void()> callback) {
  stop();
  GSource* base = g_source_new(&kTickFuncs, sizeof(Source));
  auto* tick = reinterpret_cast<Source*>(base);
  tick->callback = new std::function<void()>(std::move(callback));
  // Fractions of a microsecond are cut off (1/60 s gives 16666); the minimum of 1 makes every
  // deadline advance.
  tick->intervalMicroseconds = std::max<gint64>(1, static_cast<gint64>(intervalSeconds * 1e6));
  g_source_set_ready_time(base, g_get_monotonic_time() + tick->intervalMicroseconds);
  g_source_set_name(base, "kanvel tick timer");
  g_source_attach(base, nullptr);
  source_ = tick;
}

void GLibTickTimer::stop() {
  if (!source_) return;
  GSource* base = &source_->base;
  source_ = nullptr;
  g_source_destroy(base);
  // Drops the reference from g_source_new. During a dispatch GLib holds its own, so the record
  // outlives a stop() called from the callback.
  g_source_unref(base);
}

}  // namespace kanvel
