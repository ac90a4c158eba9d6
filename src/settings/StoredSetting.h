#pragma once

#include "platform/defaults/DefaultsDomain.h"

#include <sigc++/connection.h>
#include <sigc++/signal.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <type_traits>

namespace kanvel {

// One setting bound to a key of a defaults domain. Reading answers the stored value of the setting's
// type or the default, and never writes; writing stores at once. `signalChanged` fires when the value a
// reader would see really changes, whoever wrote the key, and after a write of this setting that was refused.
template <class T>
class StoredSetting {
  static_assert(std::is_same_v<T, std::string> || std::is_same_v<T, bool> || std::is_same_v<T, double>);

 public:
  StoredSetting(platform::DefaultsDomain& domain, std::string key, T defaultValue)
      : domain_(domain), key_(std::move(key)), default_(std::move(defaultValue)), lastSeen_(get()) {
    connection_ = domain_.signalChanged.connect([this](const std::string& changedKey) {
      if (changedKey == key_) noticeChange();
    });
  }
  ~StoredSetting() { connection_.disconnect(); }
  StoredSetting(const StoredSetting&) = delete;
  StoredSetting& operator=(const StoredSetting&) = delete;

  T get() const {
    if constexpr (std::is_same_v<T, std::string>) return domain_.string(key_).value_or(default_);
    else if constexpr (std::is_same_v<T, bool>) return domain_.boolean(key_).value_or(default_);
    else return domain_.real(key_).value_or(default_);
  }
  operator T() const { return get(); }

  // A refused write leaves the value as it was and sends `signalChanged` with it, so that a view that
  // already shows the refused value goes back to the one a reader sees.
  platform::DefaultsWriteResult set(const T& value) {
    platform::DefaultsWriteResult result;
    if constexpr (std::is_same_v<T, std::string>) result = domain_.setString(key_, value);
    else if constexpr (std::is_same_v<T, bool>) result = domain_.setBool(key_, value);
    else result = domain_.setDouble(key_, value);
    if (!result.ok()) {
      const T now = get();
      if (!(now == value)) signalChanged.emit(now);
    }
    return result;
  }
  StoredSetting& operator=(const T& value) {
    set(value);
    return *this;
  }

  const std::string& key() const { return key_; }
  const T& defaultValue() const { return default_; }

  // The stored value when it is of another type than the setting's, so that it reads as the default;
  // none when the key holds nothing or a value of the setting's type.
  std::optional<nlohmann::json> valueOfAnotherType() const {
    std::optional<nlohmann::json> stored = domain_.value(key_);
    if (!stored) return std::nullopt;
    bool fits = false;
    if constexpr (std::is_same_v<T, std::string>) fits = stored->is_string();
    else if constexpr (std::is_same_v<T, bool>) fits = stored->is_boolean();
    else fits = stored->is_number();
    return fits ? std::nullopt : stored;
  }

  sigc::signal<void(const T&)> signalChanged;

 private:
  void noticeChange() {
    T now = get();
    if (now == lastSeen_) return;
    lastSeen_ = now;
    signalChanged.emit(now);
  }

  platform::DefaultsDomain& domain_;
  std::string key_;
  T default_;
  T lastSeen_;
  sigc::connection connection_;
};

// A field of the store that is not persisted. Assigning it always sends the store-wide signal
// (`announce`), also for an equal value; `signalChanged` fires only on a real change.
template <class T>
class ObservableField {
 public:
  ObservableField(sigc::signal<void()>& announce, T initial) : announce_(announce), value_(std::move(initial)) {}
  ObservableField(const ObservableField&) = delete;
  ObservableField& operator=(const ObservableField&) = delete;

  const T& get() const { return value_; }
  operator const T&() const { return value_; }

  void set(const T& value) {
    const bool changed = !(value == value_);
    value_ = value;
    announce_.emit();
    if (changed) signalChanged.emit(value_);
  }
  ObservableField& operator=(const T& value) {
    set(value);
    return *this;
  }

  sigc::signal<void(const T&)> signalChanged;

 private:
  sigc::signal<void()>& announce_;
  T value_;
};

// An event counter: writers increment it by one to ask for an action; observers react to the change.
class Tick {
 public:
  explicit Tick(sigc::signal<void()>& announce) : announce_(announce) {}
  Tick(const Tick&) = delete;
  Tick& operator=(const Tick&) = delete;

  int64_t get() const { return value_; }
  operator int64_t() const { return value_; }

  void increment() {
    ++value_;
    announce_.emit();
    signalChanged.emit(value_);
  }

  sigc::signal<void(int64_t)> signalChanged;

 private:
  sigc::signal<void()>& announce_;
  int64_t value_ = 0;
};

}  // namespace kanvel
