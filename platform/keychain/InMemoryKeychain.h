#pragma once

#include "platform/keychain/Keychain.h"

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

namespace kanvel::platform::keychain {

// A keychain for logic tests only: items in a map, with a status that the next calls answer
// instead of touching the map, so callers' failure paths can be driven. Never linked into the
// application; the application has no secret storage other than the Secret Service.
//
// The asynchronous calls answer at once, or, while answers are held, only when the test releases
// them: a held call has not reached the items yet (like a request waiting behind an unlock prompt).
class InMemoryKeychain final : public GenericPasswordStore {
 public:
  using Key = std::pair<std::string, std::string>;

  LoadResult load(std::string_view service, std::string_view account) override {
    std::lock_guard lock(mutex_);
    if (failLoads_) return {*failLoads_, {}, "scripted failure"};
    auto found = items_.find(key(service, account));
    if (found == items_.end()) return {KeychainStatus::itemNotFound, {}, {}};
    return {KeychainStatus::success, found->second, {}};
  }

  WriteResult save(std::string_view service, std::string_view account, std::string_view secret) override {
    std::lock_guard lock(mutex_);
    if (failSaves_) return {*failSaves_, "scripted failure"};
    items_[key(service, account)] = std::string(secret);
    return {};
  }

  WriteResult remove(std::string_view service, std::string_view account) override {
    std::lock_guard lock(mutex_);
    if (failRemoves_) return {*failRemoves_, "scripted failure"};
    return items_.erase(key(service, account)) > 0 ? WriteResult{} : WriteResult{KeychainStatus::itemNotFound, {}};
  }

  void loadAsync(std::string_view service, std::string_view account, LoadDone done) override {
    defer([this, service = std::string(service), account = std::string(account), done = std::move(done)] {
      done(load(service, account));
    });
  }

  void saveAsync(std::string_view service, std::string_view account, std::string_view secret,
                 WriteDone done) override {
    defer([this, service = std::string(service), account = std::string(account), secret = std::string(secret),
           done = std::move(done)] { done(save(service, account, secret)); });
  }

  void removeAsync(std::string_view service, std::string_view account, WriteDone done) override {
    defer([this, service = std::string(service), account = std::string(account), done = std::move(done)] {
      done(remove(service, account));
    });
  }

  // While held, asynchronous calls wait in order until released.
  void holdAnswers(bool hold) { holding_ = hold; }
  size_t heldCalls() const { return held_.size(); }
  // Runs the calls held so far, oldest first (calls they make in turn stay held).
  void releaseAnswers() {
    auto calls = std::move(held_);
    held_.clear();
    for (auto& call : calls) call();
  }

  void failLoads(std::optional<KeychainStatus> status) { std::lock_guard lock(mutex_); failLoads_ = status; }
  void failSaves(std::optional<KeychainStatus> status) { std::lock_guard lock(mutex_); failSaves_ = status; }
  void failRemoves(std::optional<KeychainStatus> status) { std::lock_guard lock(mutex_); failRemoves_ = status; }
  std::map<Key, std::string> items() const { std::lock_guard lock(mutex_); return items_; }

 private:
  static Key key(std::string_view service, std::string_view account) { return {std::string(service), std::string(account)}; }

  void defer(std::function<void()> call) {
    if (!holding_) return call();
    held_.push_back(std::move(call));
  }

  mutable std::mutex mutex_;
  std::map<Key, std::string> items_;
  std::optional<KeychainStatus> failLoads_;
  std::optional<KeychainStatus> failSaves_;
  std::optional<KeychainStatus> failRemoves_;
  // Asynchronous calls belong to the caller's thread (its main loop), as with the real service.
  bool holding_ = false;
  std::deque<std::function<void()>> held_;
};

}  // namespace kanvel::platform::keychain
