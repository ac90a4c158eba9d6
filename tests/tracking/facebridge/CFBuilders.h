/*
 * Turns plain C++ values into the engine's value tree, so that a test can write a nested
 * dictionary as one expression: the scalar helpers make the leaves, and arr and dict gather them
 * into containers that can be nested in turn.
 */
#pragma once

#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "platform/cf/Geometry.h"
#include "platform/cf/Value.h"

// Terse builders for engine dictionaries in tests.
namespace kanvel::test {

using Val = cf::Ref<cf::Value>;

inline Val num(double v) { return cf::Number::makeDouble(v); }
inline Val integer(std::int64_t v) { return cf::Number::makeInteger(v); }
inline Val str(const std::string& v) { return cf::String::make(v); }
inline Val boolean(bool v) { return cf::Boolean::make(v); }

inline cf::Ref<cf::Array> arr(std::initializer_list<Val> values) {
  auto array = cf::Array::make();
  for (const auto& v : values) array->append(v);
  return array;
}

inline cf::Ref<cf::Dictionary> dict(std::initializer_list<std::pair<std::string, Val>> entries) {
  auto d = cf::Dictionary::make();
  for (const auto& [key, value] : entries) d->set(key, value);
  return d;
}

inline cf::Ref<cf::Data> floats(const std::vector<float>& values) { return cf::Data::make(values.data(), values.size() * sizeof(float)); }
// Every byte is the same, for tests where just the length matters: bytes(3) is too short for one
// float.
inline cf::Ref<cf::Data> bytes(std::size_t count) { return cf::Data::make(std::vector<std::uint8_t>(count, 0x42)); }
inline cf::Ref<cf::Dictionary> rect(double x, double y, double w, double h) { return cf::makeRectDictionary({x, y, w, h}); }

// Element i holds i, so the last value of a capped copy shows where it was cut.
inline std::vector<float> iota(std::size_t count) {
  std::vector<float> v(count);
  for (std::size_t i = 0; i < count; ++i) v[i] = float(i);
  return v;
}

}  // namespace kanvel::test
