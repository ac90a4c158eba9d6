#include "platform/text/JSONFieldReader.h"

namespace kanvel::json_text {

const nlohmann::json* JSONFieldReader::find(const char* key) const {
  const auto it = object_.find(key);
  if (it == object_.end() || it->is_null()) return nullptr;
  return &*it;
}

void JSONFieldReader::read(const char* key, bool& field) {
  if (const nlohmann::json* v = find(key)) {
    if (v->is_boolean()) field = v->get<bool>();
    else wrongType(key);
  }
}

void JSONFieldReader::read(const char* key, float& field) {
  if (const nlohmann::json* v = find(key)) {
    if (v->is_number()) field = static_cast<float>(v->get<double>());
    else wrongType(key);
  }
}

std::optional<std::string> JSONFieldReader::text(const char* key) {
  const nlohmann::json* v = find(key);
  if (!v) return std::nullopt;
  if (!v->is_string()) {
    wrongType(key);
    return std::nullopt;
  }
  return v->get<std::string>();
}

void JSONFieldReader::wrongType(const char* key) {
  if (!wrongTypeKey_) wrongTypeKey_ = key;
}

}  // namespace kanvel::json_text
