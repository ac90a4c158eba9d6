#pragma once

#include <nlohmann/json.hpp>

#include <initializer_list>

// The one rule for writing single-precision values into JSON: the shortest decimal that reads back
// as the same float (0.2f is written as 0.2, not 0.20000000298023224), never the process locale.
namespace kanvel::json_text {

// How a float without a fractional part is written. Formats that were first written by a typed
// encoder keep integers ("1"); formats read as doubles by their peers keep the fraction ("1.0").
enum class WholeFloat { asInteger, asDouble };

// The JSON number for `value`; null for NaN and infinities, which JSON cannot carry.
nlohmann::json floatNumber(float value, WholeFloat whole);

struct FloatField {
  const char* key;
  float value;
};

// Sets each key to its value's floatNumber, in the order given (which an ordered_json keeps).
template <class Json>
void setFloats(Json& object, std::initializer_list<FloatField> fields, WholeFloat whole) {
  for (const FloatField& field : fields) object[field.key] = floatNumber(field.value, whole);
}

}  // namespace kanvel::json_text
