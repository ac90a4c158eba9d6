#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <sigc++/signal.h>
#include <string>
#include <vector>

namespace kanvel::platform {

enum class DefaultsError { none, writeFailed, readOnly };

// A typed key-value domain kept as one JSON object in <directory>/<name>.json.
//
// Reads answer a value only when the key holds one of the asked type, so that a setting of the wrong
// type reads as its default; reads never write. Every write replaces the file atomically. A file that
// cannot be parsed is moved aside (and logged) before the domain starts empty; a file that exists but
// cannot be read makes the domain read-only in memory, so it is never overwritten.
//
// Thread-safe: the lock is a leaf and is released before `signalChanged` is emitted on the writer's thread.
class DefaultsDomain {
 public:
  DefaultsDomain(std::string name, std::filesystem::path directory);
  DefaultsDomain(const DefaultsDomain&) = delete;
  DefaultsDomain& operator=(const DefaultsDomain&) = delete;

  // The application's standard domain, named after the application identifier, in configDirectory().
  static DefaultsDomain& standard();

  const std::string& name() const { return name_; }
  std::filesystem::path filePath() const;

  bool contains(const std::string& key) const;
  std::optional<nlohmann::json> value(const std::string& key) const;
  std::optional<std::string> string(const std::string& key) const;
  std::optional<bool> boolean(const std::string& key) const;
  std::optional<double> real(const std::string& key) const;        // integers read as doubles too
  std::optional<int64_t> integer(const std::string& key) const;    // only values stored without a fraction
  std::optional<std::vector<uint8_t>> data(const std::string& key) const;
  std::optional<nlohmann::json> array(const std::string& key) const;
  std::optional<nlohmann::json> dictionary(const std::string& key) const;  // a JSON object (never a data value)
  std::vector<std::string> keys() const;

  void setString(const std::string& key, const std::string& value);
  void setBool(const std::string& key, bool value);
  void setDouble(const std::string& key, double value);
  void setInteger(const std::string& key, int64_t value);
  void setData(const std::string& key, const std::vector<uint8_t>& value);
  void setArray(const std::string& key, const nlohmann::json& value);
  void setDictionary(const std::string& key, const nlohmann::json& value);
  void remove(const std::string& key);

  // Reads the file again (another process may have written it).
  void reload();

  DefaultsError lastError() const;
  bool isReadOnly() const;

  // Emitted with the key after every write or removal, on the writing thread.
  sigc::signal<void(const std::string&)> signalChanged;

 private:
  void load();
  void store(const std::string& key, std::optional<nlohmann::json> value);

  std::string name_;
  std::filesystem::path directory_;
  mutable std::mutex mutex_;
  nlohmann::json values_ = nlohmann::json::object();
  bool readOnly_ = false;
  DefaultsError lastError_ = DefaultsError::none;
};

}  // namespace kanvel::platform
