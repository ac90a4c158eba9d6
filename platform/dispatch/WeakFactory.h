#pragma once

#include <cassert>
#include <memory>
#include <thread>

namespace kanvel {

// A reference that work posted for later (a main-loop callback, a reply, a timer) holds to its
// target instead of the target itself: it answers null once the target is gone. Main thread only,
// like the objects that use it: a reference is checked and used on the thread that made it.
template <class T>
class WeakRef {
 public:
  WeakRef() = default;
  T* get() const {
    assert(!owner_.expired() || thread_ == std::thread::id() || thread_ == std::this_thread::get_id());
    auto target = owner_.lock();
    return target ? *target : nullptr;
  }
  explicit operator bool() const { return get() != nullptr; }
  T* operator->() const { return get(); }

 private:
  template <class>
  friend class WeakFactory;
  explicit WeakRef(std::weak_ptr<T*> owner) : owner_(std::move(owner)), thread_(std::this_thread::get_id()) {}

  std::weak_ptr<T*> owner_;
  std::thread::id thread_;
};

// Hands out WeakRefs to its owner. Make it the owner's last member, so that it is destroyed first and
// every reference reads null before any other member goes away.
template <class T>
class WeakFactory {
 public:
  explicit WeakFactory(T* owner) : target_(std::make_shared<T*>(owner)) {}
  WeakFactory(const WeakFactory&) = delete;
  WeakFactory& operator=(const WeakFactory&) = delete;
  ~WeakFactory() { invalidate(); }

  WeakRef<T> weak() const { return WeakRef<T>(target_); }

  // Every reference handed out so far reads null from now on; later ones work again.
  void invalidate() { target_ = std::make_shared<T*>(*target_); }

 private:
  std::shared_ptr<T*> target_;
};

}  // namespace kanvel
