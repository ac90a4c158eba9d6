#pragma once

#include <glib.h>

#include <utility>

namespace kanvel::gobject {

// A source attached to a main context (a timeout, an idle, a file-descriptor or child watch, a
// bus watch), destroyed when the holder goes. It keeps the GSource itself rather than its id: a
// source that ended on its own (its callback answered G_SOURCE_REMOVE, a child watch fired) is
// then simply let go, where g_source_remove of the stale id would warn, or remove another source
// that was given the same id since. Destroying it is safe from any thread and from its own callback.
class MainLoopSource {
 public:
  MainLoopSource() = default;
  // The source that g_timeout_add, g_idle_add, g_unix_fd_add, g_child_watch_add … returned the
  // id of, in `context` (null: the global default context, which those calls attach to). Call it
  // on the thread that runs the context, before the source could have ended.
  explicit MainLoopSource(guint id, GMainContext* context = nullptr)
      : source_(id != 0 ? g_main_context_find_source_by_id(context, id) : nullptr) {
    if (source_ != nullptr) g_source_ref(source_);
  }
  // Attaches a source the caller made (g_timeout_source_new, g_source_new …) to `context` (null:
  // the global default) and keeps the caller's reference.
  static MainLoopSource attach(GSource* created, GMainContext* context = nullptr) {
    MainLoopSource held;
    held.source_ = created;
    if (created != nullptr) g_source_attach(created, context);
    return held;
  }
  MainLoopSource(MainLoopSource&& other) noexcept : source_(std::exchange(other.source_, nullptr)) {}
  MainLoopSource& operator=(MainLoopSource&& other) noexcept {
    if (this != &other) {
      reset();
      source_ = std::exchange(other.source_, nullptr);
    }
    return *this;
  }
  MainLoopSource(const MainLoopSource&) = delete;
  MainLoopSource& operator=(const MainLoopSource&) = delete;
  ~MainLoopSource() { reset(); }

  GSource* get() const { return source_; }
  // Held and not yet destroyed: its callback may still run.
  bool active() const { return source_ != nullptr && !g_source_is_destroyed(source_); }

  void reset() {
    if (GSource* source = std::exchange(source_, nullptr)) {
      g_source_destroy(source);
      g_source_unref(source);
    }
  }

 private:
  GSource* source_ = nullptr;
};

}  // namespace kanvel::gobject
