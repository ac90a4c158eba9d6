#include "platform/defaults/DefaultsDomain.h"

#include "platform/dispatch/MainThread.h"
#include "platform/files/AppPaths.h"
#include "platform/files/AtomicFile.h"
#include "kanvel/BuildInfo.h"
#include "platform/log/Log.h"
#include "platform/text/BoundedJSON.h"

#include <glib.h>

#include <algorithm>
#include <unistd.h>

namespace kanvel::platform {
namespace {

constexpr const char* kDataKey = "$data";

bool isDataValue(const nlohmann::json& value) {
  return value.is_object() && value.size() == 1 && value.contains(kDataKey) && value[kDataKey].is_string();
}

std::string base64Encode(const std::vector<uint8_t>& bytes) {
  g_autofree gchar* text = g_base64_encode(bytes.data(), bytes.size());
  return std::string(text);
}

std::optional<std::vector<uint8_t>> base64Decode(const std::string& text) {
  for (char c : text) {
    const bool valid = g_ascii_isalnum(c) || c == '+' || c == '/' || c == '=' || c == '\n';
    if (!valid) return std::nullopt;
  }
  gsize length = 0;
  g_autofree guchar* raw = g_base64_decode(text.c_str(), &length);
  return std::vector<uint8_t>(raw, raw + length);
}

// The main thread is the process's first thread, the one GTK's main loop runs on; its thread id is the
// process id. Unlike owning the GLib context, this also holds before the loop runs (start-up, tests).
bool onMainThread() { return ::gettid() == ::getpid(); }

// Refuses a write up front when the domain could never be written again with it in memory.
std::optional<std::string> encodingProblem(const nlohmann::json& values) {
  try {
    (void)values.dump();
    return std::nullopt;
  } catch (const nlohmann::json::exception& failure) {
    return std::string("the value holds text that is not valid UTF-8 (") + failure.what() + ")";
  }
}

// One member a line, each value compact: the file stays readable by eye, and a value is never written
// much larger than it was read, however deep it nests (pretty-printing indents every level again).
std::string encodedDocument(const nlohmann::json& values) {
  if (values.empty()) return "{}\n";
  std::string text = "{\n";
  for (auto it = values.begin(); it != values.end(); ++it) {
    if (it != values.begin()) text += ",\n";
    text += "  " + nlohmann::json(it.key()).dump() + ": " + it.value().dump();
  }
  return text + "\n}\n";
}

// A file error's text names the file first ("<path>: <reason>"); a notice that names the file itself
// wants the reason alone.
std::string withoutPath(const std::string& message, const std::filesystem::path& path) {
  const std::string prefix = path.string() + ": ";
  return message.starts_with(prefix) ? message.substr(prefix.size()) : message;
}

}  // namespace

DefaultsDomain::DefaultsDomain(std::string name, std::filesystem::path directory)
    : name_(std::move(name)), directory_(std::move(directory)) {
  load();
}

DefaultsDomain& DefaultsDomain::standard() {
  static DefaultsDomain domain(build::kApplicationID, files::configDirectory());
  return domain;
}

std::filesystem::path DefaultsDomain::filePath() const { return directory_ / (name_ + ".json"); }

void DefaultsDomain::load() {
  std::string text;
  const auto path = filePath();
  const auto result = files::readWhole(path, text, kMaxFileBytes);
  std::lock_guard lock(mutex_);
  values_ = nlohmann::json::object();
  readOnly_ = false;
  readOnlyReason_.clear();
  asRead_.reset();
  if (result.error == files::FileError::notFound) return;
  if (result.error == files::FileError::tooLarge) {
    setAsideLocked(path, "larger than the " + std::to_string(kMaxFileBytes) + " bytes a settings file may hold");
    return;
  }
  if (!result.ok()) {
    const std::string reason = withoutPath(result.message, path);
    readOnly_ = true;
    readOnlyReason_ = "cannot read " + result.message;
    loadProblem_ = DefaultsLoadProblem{DefaultsLoadProblem::Kind::unreadable, path, {}, reason, {}};
    log::error("defaults", readOnlyReason_ + "; keeping it and not writing this domain");
    return;
  }
  asRead_ = text;
  // A write the system lost in a crash can leave the file padded with NUL bytes after its end.
  const std::size_t last = text.find_last_not_of('\0');
  const std::size_t end = last == std::string::npos ? 0 : last + 1;
  auto parsed = json_text::parseObjectByMember(std::string_view(text).substr(0, end), json_text::kMaxJSONDepth, kMaxElements);
  if (!parsed.object) {
    setAsideLocked(path, parsed.error);
    return;
  }
  values_ = std::move(*parsed.object);
  if (end == text.size() && parsed.leftOut.empty()) return;
  std::vector<DroppedSetting> dropped;
  for (json_text::LeftOutMember& member : parsed.leftOut) dropped.push_back({std::move(member.key), std::move(member.reason)});
  repairLocked(path, text.size() - end, std::move(dropped));
}

void DefaultsDomain::setAsideLocked(const std::filesystem::path& path, const std::string& reason) {
  if (auto aside = files::moveAside(path)) {
    loadProblem_ = DefaultsLoadProblem{DefaultsLoadProblem::Kind::movedAside, path, *aside, reason, {}};
    log::error("defaults", path.string() + ": " + reason + "; moved it to " + aside->string() + " and started empty");
  } else {
    readOnly_ = true;
    readOnlyReason_ = path.string() + ": " + reason + ", and it cannot be moved aside";
    loadProblem_ = DefaultsLoadProblem{DefaultsLoadProblem::Kind::corruptKept, path, {}, reason, {}};
    log::error("defaults", readOnlyReason_ + "; not writing this domain");
  }
}

void DefaultsDomain::repairLocked(const std::filesystem::path& path, std::size_t droppedBytes,
                                  std::vector<DroppedSetting> dropped) {
  std::string droppedReasons;
  for (const DroppedSetting& setting : dropped) {
    droppedReasons += (droppedReasons.empty() ? "" : ", ") +
                      nlohmann::json(setting.key).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + " " +
                      setting.reason;
  }
  std::string reason = droppedBytes > 0 ? "it ended with " + std::to_string(droppedBytes) + " NUL bytes after the settings" : "";
  const std::string logged = reason + (reason.empty() || droppedReasons.empty() ? "" : "; ") +
                             (droppedReasons.empty() ? "" : "values over the bounds: " + droppedReasons);
  std::optional<std::filesystem::path> aside = files::keepCopyAside(path, *asRead_, "replaced");
  if (!aside) {
    readOnly_ = true;
    readOnlyReason_ = path.string() + ": " + logged + ", and a copy of it as it was read cannot be kept";
    loadProblem_ = DefaultsLoadProblem{DefaultsLoadProblem::Kind::corruptKept, path, {}, logged, std::move(dropped)};
    log::error("defaults", readOnlyReason_ + "; keeping it and not writing this domain");
    return;
  }
  loadProblem_ = DefaultsLoadProblem{DefaultsLoadProblem::Kind::repaired, path, *aside, reason, std::move(dropped)};
  log::warning("defaults", path.string() + ": " + logged + "; kept the file as it was read as " + aside->string() +
                               " and wrote the settings without them");
  // Rewritten now, so that the next start reads a whole file and says nothing again.
  try {
    if (const auto written = files::writeAtomically(path, encodedDocument(values_)); !written.ok()) {
      log::error("defaults", "cannot write " + written.message);
    }
  } catch (const nlohmann::json::exception& failure) {
    log::error("defaults", path.string() + ": cannot be rewritten: " + failure.what());
  }
}

std::optional<std::filesystem::path> DefaultsDomain::keepAsReadCopy() const {
  std::lock_guard lock(mutex_);
  if (!asRead_) return std::nullopt;
  return files::keepCopyAside(filePath(), *asRead_, "replaced");
}

void DefaultsDomain::reload() { load(); }

bool DefaultsDomain::contains(const std::string& key) const {
  std::lock_guard lock(mutex_);
  return values_.contains(key);
}

std::optional<nlohmann::json> DefaultsDomain::value(const std::string& key) const {
  std::lock_guard lock(mutex_);
  auto found = values_.find(key);
  if (found == values_.end()) return std::nullopt;
  return *found;
}

std::optional<std::string> DefaultsDomain::string(const std::string& key) const {
  auto stored = value(key);
  if (!stored || !stored->is_string()) return std::nullopt;
  return stored->get<std::string>();
}

std::optional<bool> DefaultsDomain::boolean(const std::string& key) const {
  auto stored = value(key);
  if (!stored || !stored->is_boolean()) return std::nullopt;
  return stored->get<bool>();
}

std::optional<double> DefaultsDomain::real(const std::string& key) const {
  auto stored = value(key);
  if (!stored || !stored->is_number()) return std::nullopt;
  return stored->get<double>();
}

std::optional<int64_t> DefaultsDomain::integer(const std::string& key) const {
  auto stored = value(key);
  if (!stored || !stored->is_number_integer()) return std::nullopt;
  return stored->get<int64_t>();
}

std::optional<std::vector<uint8_t>> DefaultsDomain::data(const std::string& key) const {
  auto stored = value(key);
  if (!stored || !isDataValue(*stored)) return std::nullopt;
  return base64Decode((*stored)[kDataKey].get<std::string>());
}

std::optional<nlohmann::json> DefaultsDomain::array(const std::string& key) const {
  auto stored = value(key);
  if (!stored || !stored->is_array()) return std::nullopt;
  return stored;
}

std::optional<nlohmann::json> DefaultsDomain::dictionary(const std::string& key) const {
  auto stored = value(key);
  if (!stored || !stored->is_object() || isDataValue(*stored)) return std::nullopt;
  return stored;
}

std::vector<std::string> DefaultsDomain::keys() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> result;
  for (auto it = values_.begin(); it != values_.end(); ++it) result.push_back(it.key());
  return result;
}

DefaultsWriteResult DefaultsDomain::setString(const std::string& key, const std::string& value) {
  return store(key, nlohmann::json(value));
}
DefaultsWriteResult DefaultsDomain::setBool(const std::string& key, bool value) { return store(key, nlohmann::json(value)); }
DefaultsWriteResult DefaultsDomain::setDouble(const std::string& key, double value) { return store(key, nlohmann::json(value)); }
DefaultsWriteResult DefaultsDomain::setInteger(const std::string& key, int64_t value) { return store(key, nlohmann::json(value)); }
DefaultsWriteResult DefaultsDomain::setData(const std::string& key, const std::vector<uint8_t>& value) {
  return store(key, dataValue(value));
}
DefaultsWriteResult DefaultsDomain::setArray(const std::string& key, const nlohmann::json& value) { return store(key, value); }
DefaultsWriteResult DefaultsDomain::setDictionary(const std::string& key, const nlohmann::json& value) {
  return store(key, value);
}
DefaultsWriteResult DefaultsDomain::remove(const std::string& key) { return store(key, std::nullopt); }

nlohmann::json DefaultsDomain::dataValue(const std::vector<uint8_t>& bytes) {
  return nlohmann::json{{kDataKey, base64Encode(bytes)}};
}

DefaultsWriteResult DefaultsDomain::store(const std::string& key, std::optional<nlohmann::json> value) {
  return setAll({Change{key, std::move(value)}});
}

DefaultsWriteResult DefaultsDomain::setAll(const std::vector<Change>& changes) {
  bool changed = false;
  std::vector<std::string> touched;
  DefaultsWriteResult result;
  {
    std::lock_guard lock(mutex_);
    for (const Change& change : changes) {
      // Removing an absent key changes nothing and is not announced.
      if (change.value || values_.contains(change.key)) touched.push_back(change.key);
    }
    // Removing absent keys writes nothing.
    if (!touched.empty()) result = storeLocked(changes, changed);
    lastError_ = result.error;
    lastErrorMessage_ = result.message;
  }
  if (!result.ok()) {
    std::string names;
    for (const Change& change : changes) names += (names.empty() ? "" : ", ") + change.key;
    log::error("defaults", names + ": " + result.message);
  }
  notify(touched, changed, result);
  return result;
}

DefaultsWriteResult DefaultsDomain::storeLocked(const std::vector<Change>& changes, bool& changed) {
  // Checked before anything changes: once in memory, such a value would make every later write fail.
  for (const Change& change : changes) {
    if (!change.value) continue;
    if (auto problem = encodingProblem(nlohmann::json{{change.key, *change.value}})) {
      return {DefaultsError::notEncodable, *problem};
    }
  }
  std::vector<Change> previous;
  previous.reserve(changes.size());
  for (const Change& change : changes) {
    Change before{change.key, std::nullopt};
    if (auto found = values_.find(change.key); found != values_.end()) before.value = *found;
    previous.push_back(std::move(before));
    if (change.value) {
      values_[change.key] = *change.value;
    } else {
      values_.erase(change.key);
    }
  }
  changed = true;
  if (readOnly_) return {DefaultsError::readOnly, readOnlyReason_};
  auto restore = [&] {
    // The file still holds the previous values, and that is what the next start reads. Backwards, so
    // that a key changed twice gets the value it had before the first change.
    for (auto it = previous.rbegin(); it != previous.rend(); ++it) {
      if (it->value) {
        values_[it->key] = std::move(*it->value);
      } else {
        values_.erase(it->key);
      }
    }
    changed = false;
  };
  // The check above covers the new values only; an older one that is no longer text (memory another
  // thread overwrote) must fail this write, not end the process from whichever thread stored.
  std::string text;
  try {
    // nlohmann keeps integers apart from doubles and prints a double with a fraction ("1.0").
    text = encodedDocument(values_);
  } catch (const nlohmann::json::exception& failure) {
    restore();
    return {DefaultsError::notEncodable, std::string("the domain holds text that is not valid UTF-8 (") + failure.what() + ")"};
  }
  // What the next start would set aside is not written: the file keeps its last good state.
  if (text.size() > kMaxFileBytes || json_text::elementCount(text, kMaxElements) > kMaxElements) {
    restore();
    return {DefaultsError::tooLarge, filePath().string() + ": the settings would exceed what a settings file may hold (" +
                                         std::to_string(kMaxFileBytes) + " bytes, " + std::to_string(kMaxElements) +
                                         " values)"};
  }
  const auto written = files::writeAtomically(filePath(), text);
  if (written.ok()) return {};
  restore();
  return {DefaultsError::writeFailed, "cannot write " + written.message};
}

void DefaultsDomain::notify(const std::vector<std::string>& keys, bool changed, const DefaultsWriteResult& result) {
  if (!changed && result.ok()) return;
  auto emit = [keys, changed, result](DefaultsDomain& domain) {
    for (const std::string& key : keys) {
      if (changed) domain.signalChanged.emit(key);
      if (!result.ok()) domain.signalWriteFailed.emit(key, result);
    }
  };
  if (onMainThread()) {
    emit(*this);
    return;
  }
  // Listeners (the stored settings, the views) are main-thread objects, and sigc++ is not thread-safe.
  MainThread::post([weak = std::weak_ptr<DefaultsDomain*>(weakSelf_), emit] {
    if (auto strong = weak.lock()) emit(**strong);
  });
}

DefaultsError DefaultsDomain::lastError() const {
  std::lock_guard lock(mutex_);
  return lastError_;
}

std::string DefaultsDomain::lastErrorMessage() const {
  std::lock_guard lock(mutex_);
  return lastErrorMessage_;
}

std::optional<DefaultsLoadProblem> DefaultsDomain::takeLoadProblem() {
  std::lock_guard lock(mutex_);
  return std::exchange(loadProblem_, std::nullopt);
}

bool DefaultsDomain::isReadOnly() const {
  std::lock_guard lock(mutex_);
  return readOnly_;
}

}  // namespace kanvel::platform
