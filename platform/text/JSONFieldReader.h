#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace kanvel::json_text {

// Reads optional keys of one JSON object. An absent or null key leaves the field as it was; so does
// a value of the wrong type, which is remembered (the first such key only) so that a decoder reads
// on and checks once at the end.
class JSONFieldReader {
 public:
  explicit JSONFieldReader(const nlohmann::json& object) : object_(object) {}

  // The value under `key`, or nullptr when absent or null.
  const nlohmann::json* find(const char* key) const;

  void read(const char* key, bool& field);
  void read(const char* key, float& field);
  std::optional<std::string> text(const char* key);

  // The first key whose value had the wrong type; none while every value read fitted.
  const std::optional<std::string>& wrongTypeKey() const { return wrongTypeKey_; }

 private:
  void wrongType(const char* key);

  const nlohmann::json& object_;
  std::optional<std::string> wrongTypeKey_;
};

}  // namespace kanvel::json_text
