#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <sigc++/signal.h>
#include <string>
#include <vector>

namespace kanvel::platform {

enum class DefaultsError { none, writeFailed, readOnly, notEncodable, tooLarge };

struct DefaultsWriteResult {
  DefaultsError error = DefaultsError::none;
  std::string message;  // the reason in English (errno text and path), for logs and messages
  bool ok() const { return error == DefaultsError::none; }
  bool operator==(const DefaultsWriteResult&) const = default;
};

// A key left out of the file at load because its value broke the bounds.
struct DroppedSetting {
  std::string key;
  std::string reason;  // in English
  bool operator==(const DroppedSetting&) const = default;
};

// What went wrong with the file when the domain was loaded.
struct DefaultsLoadProblem {
  // movedAside: not a JSON object, or too large to read: set aside, the domain starts empty.
  // unreadable: could not be read at all (left alone; the domain is not written).
  // corruptKept: as movedAside, but it could not be moved (left alone; not written).
  // repaired: a JSON object followed by bytes that are no part of it (NUL bytes left by a crash), or
  //   holding values over the bounds: the rest is kept, the file as it was read is copied aside and the
  //   file rewritten without them.
  enum class Kind { movedAside, unreadable, corruptKept, repaired };
  Kind kind = Kind::movedAside;
  std::filesystem::path file;
  std::filesystem::path asidePath;  // where the file, or its copy as read, went (movedAside, repaired)
  // In English, without the file's path; for repaired, what followed the object (empty when nothing did).
  std::string reason;
  // The keys whose values broke the bounds and were left out (repaired, or corruptKept when the copy
  // could not be kept; their values then stay in the file, which is not written).
  std::vector<DroppedSetting> dropped;
  bool operator==(const DefaultsLoadProblem&) const = default;
};

// A typed key-value domain kept as one JSON object in <directory>/<name>.json.
//
// What it reads is bounded: a file over kMaxFileBytes is set aside as a corrupt one is. A key whose
// value nests deeper than our documents, or the largest keys while the file holds more than
// kMaxElements values, are left out alone: the file as it was read is kept beside it and the rest
// read. What it writes is bounded by the same numbers, and written one member a line with each value
// compact, so a document is never written much larger than it was read (a pretty-printed rewrite of
// deep nesting grew with its depth).
//
// Reads answer a value only when the key holds one of the asked type, so that a setting of the wrong
// type reads as its default; reads never write. Every write replaces the file atomically. A file that
// cannot be parsed as one JSON object is moved aside (and logged) before the domain starts empty; a
// file that exists but cannot be read makes the domain read-only in memory, so it is never overwritten.
//
// A write that cannot be encoded (text that is not UTF-8) is refused and changes nothing. A write whose
// file replacement fails is undone in memory too, so that memory keeps matching the file the next start
// reads; only a read-only domain keeps values in memory that are not saved.
//
// Thread-safe: the lock is a leaf. The signals are emitted on the main thread only: a write from another
// thread posts its notification there.
class DefaultsDomain {
 public:
  static constexpr std::size_t kMaxFileBytes = 4 * 1024 * 1024;
  static constexpr std::size_t kMaxElements = 100000;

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

  DefaultsWriteResult setString(const std::string& key, const std::string& value);
  DefaultsWriteResult setBool(const std::string& key, bool value);
  DefaultsWriteResult setDouble(const std::string& key, double value);
  DefaultsWriteResult setInteger(const std::string& key, int64_t value);
  DefaultsWriteResult setData(const std::string& key, const std::vector<uint8_t>& value);
  DefaultsWriteResult setArray(const std::string& key, const nlohmann::json& value);
  DefaultsWriteResult setDictionary(const std::string& key, const nlohmann::json& value);
  DefaultsWriteResult remove(const std::string& key);

  // One change of a write that several keys make together: a value, or none to remove the key.
  struct Change {
    std::string key;
    std::optional<nlohmann::json> value;
  };
  // The stored form of a data value, for a `Change`.
  static nlohmann::json dataValue(const std::vector<uint8_t>& bytes);
  // Writes every change in one replacement of the file: either all of them are saved or none is (and
  // memory keeps the previous values). Keys that belong together, such as a file and the keys that
  // name it, never disagree after a failed write.
  DefaultsWriteResult setAll(const std::vector<Change>& changes);

  // Reads the file again (another process may have written it).
  void reload();

  DefaultsError lastError() const;
  std::string lastErrorMessage() const;
  bool isReadOnly() const;

  // The problem the last load met, answered once: a later call answers none until the next load meets one.
  std::optional<DefaultsLoadProblem> takeLoadProblem();

  // Copies the file as the last load read it beside it ("<name>.json.replaced-<date>-<time>"), before
  // a caller replaces values it read from it (a setting of the wrong type). None when the load read no
  // file or the copy could not be written.
  std::optional<std::filesystem::path> keepAsReadCopy() const;

  // Emitted with the key after every write or removal that changed the stored values.
  sigc::signal<void(const std::string&)> signalChanged;
  // Emitted with the key and the result after every write that did not reach the file.
  sigc::signal<void(const std::string&, const DefaultsWriteResult&)> signalWriteFailed;

 private:
  void load();
  void setAsideLocked(const std::filesystem::path& path, const std::string& reason);
  void repairLocked(const std::filesystem::path& path, std::size_t droppedBytes, std::vector<DroppedSetting> dropped);
  DefaultsWriteResult store(const std::string& key, std::optional<nlohmann::json> value);
  DefaultsWriteResult storeLocked(const std::vector<Change>& changes, bool& changed);
  void notify(const std::vector<std::string>& keys, bool changed, const DefaultsWriteResult& result);

  std::string name_;
  std::filesystem::path directory_;
  mutable std::mutex mutex_;
  nlohmann::json values_ = nlohmann::json::object();
  bool readOnly_ = false;
  std::string readOnlyReason_;
  DefaultsError lastError_ = DefaultsError::none;
  std::string lastErrorMessage_;
  std::optional<DefaultsLoadProblem> loadProblem_;
  std::optional<std::string> asRead_;  // the file's bytes as the last load read them
  // Notifications posted from other threads hold the domain through this, weakly; the last member, so
  // it is released before anything they would touch.
  std::shared_ptr<DefaultsDomain*> weakSelf_ = std::make_shared<DefaultsDomain*>(this);
};

}  // namespace kanvel::platform
