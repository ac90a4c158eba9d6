#pragma once

#include "platform/keychain/Keychain.h"

#include <map>
#include <mutex>
#include <optional>
#include <utility>

namespace kanvel::platform::keychain {

// A keychain for logic tests only: items in a map, with a status that the next calls answer
// instead of touching the map, so callers' failure paths can be driven. Never linked into the
// application; the application has no secret storage other than the Secret Service.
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

  void failLoads(std::optional<KeychainStatus> status) { std::lock_guard lock(mutex_); failLoads_ = status; }
  void failSaves(std::optional<KeychainStatus> status) { std::lock_guard lock(mutex_); failSaves_ = status; }
  void failRemoves(std::optional<KeychainStatus> status) { std::lock_guard lock(mutex_); failRemoves_ = status; }
  std::map<Key, std::string> items() const { std::lock_guard lock(mutex_); return items_; }

 private:
  static Key key(std::string_view service, std::string_view account) { return {std::string(service), std::string(account)}; }

  mutable std::mutex mutex_;
  std::map<Key, std::string> items_;
  std::optional<KeychainStatus> failLoads_;
  std::optional<KeychainStatus> failSaves_;
  std::optional<KeychainStatus> failRemoves_;
};

}  // namespace kanvel::platform::keychain
