#include "platform/defaults/DefaultsDomain.h"

#include "platform/files/AppPaths.h"
#include "platform/files/AtomicFile.h"
#include "kanvel/BuildInfo.h"
#include "platform/log/Log.h"

#include <glib.h>

namespace kanvel::platform {
namespace {

constexpr const char* kDataKey = "$data";

bool isDataValue(const nlohmann::json& value) {
  return value.is_object() && value.size() == 1 && value.contains(kDataKey) && value[kDataKey].is_string();
}

std::string base64Encode(const std::vector<uint8_t>& bytes) {
  gchar* text = g_base64_encode(bytes.data(), bytes.size());
  std::string result(text);
  g_free(text);
  return result;
}

std::optional<std::vector<uint8_t>> base64Decode(const std::string& text) {
  for (char c : text) {
    const bool valid = g_ascii_isalnum(c) || c == '+' || c == '/' || c == '=' || c == '\n';
    if (!valid) return std::nullopt;
  }
  gsize length = 0;
  guchar* raw = g_base64_decode(text.c_str(), &length);
  std::vector<uint8_t> bytes(raw, raw + length);
  g_free(raw);
  return bytes;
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
  const auto result = files::readWhole(path, text);
  std::lock_guard lock(mutex_);
  values_ = nlohmann::json::object();
  readOnly_ = false;
  if (result.error == files::FileError::notFound) return;
  if (!result.ok()) {
    readOnly_ = true;
    log::error("defaults", "cannot read " + result.message + "; keeping it and not writing this domain");
    return;
  }
  auto parsed = nlohmann::json::parse(text, nullptr, false);
  if (!parsed.is_discarded() && parsed.is_object()) {
    values_ = std::move(parsed);
    return;
  }
  if (auto aside = files::moveAside(path)) {
    log::error("defaults", path.string() + " is not a JSON object; moved it to " + aside->string() + " and started empty");
  } else {
    readOnly_ = true;
    log::error("defaults", path.string() + " is not a JSON object and cannot be moved aside; not writing this domain");
  }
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

void DefaultsDomain::setString(const std::string& key, const std::string& value) { store(key, nlohmann::json(value)); }
void DefaultsDomain::setBool(const std::string& key, bool value) { store(key, nlohmann::json(value)); }
void DefaultsDomain::setDouble(const std::string& key, double value) { store(key, nlohmann::json(value)); }
void DefaultsDomain::setInteger(const std::string& key, int64_t value) { store(key, nlohmann::json(value)); }
void DefaultsDomain::setData(const std::string& key, const std::vector<uint8_t>& value) {
  store(key, nlohmann::json{{kDataKey, base64Encode(value)}});
}
void DefaultsDomain::setArray(const std::string& key, const nlohmann::json& value) { store(key, value); }
void DefaultsDomain::setDictionary(const std::string& key, const nlohmann::json& value) { store(key, value); }
void DefaultsDomain::remove(const std::string& key) { store(key, std::nullopt); }

void DefaultsDomain::store(const std::string& key, std::optional<nlohmann::json> value) {
  {
    std::lock_guard lock(mutex_);
    if (!value && !values_.contains(key)) return;  // removing an absent key writes nothing
    if (value) {
      values_[key] = std::move(*value);
    } else {
      values_.erase(key);
    }
    if (readOnly_) {
      lastError_ = DefaultsError::readOnly;
    } else {
      // nlohmann keeps integers apart from doubles and prints a double with a fraction ("1.0").
      const auto result = files::writeAtomically(filePath(), values_.dump(2) + "\n");
      lastError_ = result.ok() ? DefaultsError::none : DefaultsError::writeFailed;
      if (!result.ok()) log::error("defaults", "cannot write " + result.message);
    }
  }
  signalChanged.emit(key);
}

DefaultsError DefaultsDomain::lastError() const {
  std::lock_guard lock(mutex_);
  return lastError_;
}

bool DefaultsDomain::isReadOnly() const {
  std::lock_guard lock(mutex_);
  return readOnly_;
}

}  // namespace kanvel::platform
