#include "platform/cf/Geometry.h"

#include <cmath>

namespace kanvel::cf {

Ref<Dictionary> makeRectDictionary(const Rect& rect) {
  auto dictionary = Dictionary::make();
  dictionary->set("X", Number::makeDouble(rect.x));
  dictionary->set("Y", Number::makeDouble(rect.y));
  dictionary->set("Width", Number::makeDouble(rect.width));
  dictionary->set("Height", Number::makeDouble(rect.height));
  return dictionary;
}

bool rectFromDictionary(Dictionary* dictionary, Rect& rect) {
  if (dictionary == nullptr) return false;
  auto* x = as<Number>(dictionary->find("X"));
  auto* y = as<Number>(dictionary->find("Y"));
  auto* width = as<Number>(dictionary->find("Width"));
  auto* height = as<Number>(dictionary->find("Height"));
  if (!x || !y || !width || !height) return false;
  rect = {x->doubleValue(), y->doubleValue(), width->doubleValue(), height->doubleValue()};
  return true;
}

Ref<Dictionary> makeTimeDictionary(double seconds, std::int32_t timescale) {
  const bool valid = std::isfinite(seconds) && timescale > 0;
  auto dictionary = Dictionary::make();
  dictionary->set("value", Number::makeInteger(valid ? static_cast<std::int64_t>(std::llround(seconds * timescale)) : 0));
  dictionary->set("timescale", Number::makeInteger(valid ? timescale : 0));
  dictionary->set("flags", Number::makeUnsigned(valid ? 1 : 0));
  dictionary->set("epoch", Number::makeInteger(0));
  return dictionary;
}

bool secondsFromTimeDictionary(Dictionary* dictionary, double& seconds) {
  if (dictionary == nullptr) return false;
  auto* value = as<Number>(dictionary->find("value"));
  auto* timescale = as<Number>(dictionary->find("timescale"));
  auto* flags = as<Number>(dictionary->find("flags"));
  if (!value || !timescale || !flags) return false;
  const auto ticks = value->exactInt64();
  const auto scale = timescale->exactInt64();
  const auto bits = flags->exactUInt64();
  if (!ticks || !scale || !bits || *scale <= 0 || (*bits & 1u) == 0) return false;
  seconds = static_cast<double>(*ticks) / static_cast<double>(*scale);
  return true;
}

}  // namespace kanvel::cf
