#pragma once

#include <functional>
#include <memory>

// The main thread is the thread that runs the default GLib main context (GTK's). Work for it is
// posted from any thread and runs in a later main-loop iteration, never inside the caller.
namespace kanvel::platform::MainThread {

void post(std::function<void()> task);

// Posts `task(target)` holding the target weakly.
template <class T, class F>
void postWeak(const std::shared_ptr<T>& target, F task) {
  post([weak = std::weak_ptr<T>(target), task = std::move(task)]() mutable {
    if (auto strong = weak.lock()) task(*strong);
  });
}

// Runs main-context iterations until `done` answers true (for tests and for shutdown paths that
// must drain posted work); the caller must be on the main thread.
void runUntil(const std::function<bool()>& done);

}  // namespace kanvel::platform::MainThread
