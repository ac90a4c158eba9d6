#include "platform/cf/Value.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace kanvel::cf {

void retain(const Value* value) {
  if (value == nullptr || value->immortal_) return;
  value->references_.fetch_add(1, std::memory_order_relaxed);
}

void release(const Value* value) {
  if (value == nullptr || value->immortal_) return;
  if (value->references_.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  // Destroyed by type tag rather than a virtual destructor, so that the code that runs is always
  // this side's own (see the header).
  auto* mutableValue = const_cast<Value*>(value);
  switch (value->type()) {
    case Type::string: delete static_cast<String*>(mutableValue); break;
    case Type::number: delete static_cast<Number*>(mutableValue); break;
    case Type::boolean: delete static_cast<Boolean*>(mutableValue); break;
    case Type::data: delete static_cast<Data*>(mutableValue); break;
    case Type::array: delete static_cast<Array*>(mutableValue); break;
    case Type::dictionary: delete static_cast<Dictionary*>(mutableValue); break;
    case Type::callback: delete static_cast<Callback*>(mutableValue); break;
    case Type::opaque: delete static_cast<Opaque*>(mutableValue); break;
  }
}

Ref<String> String::make(std::string_view text) { return Ref<String>::adopt(new String(text)); }

Ref<Number> Number::makeInteger(std::int64_t value) {
  return Ref<Number>::adopt(new Number(NumberKind::signedInteger, value, 0, static_cast<double>(value)));
}
Ref<Number> Number::makeUnsigned(std::uint64_t value) {
  return Ref<Number>::adopt(new Number(NumberKind::unsignedInteger, 0, value, static_cast<double>(value)));
}
Ref<Number> Number::makeFloat(float value) {
  return Ref<Number>::adopt(new Number(NumberKind::float32, 0, 0, static_cast<double>(value)));
}
Ref<Number> Number::makeDouble(double value) {
  return Ref<Number>::adopt(new Number(NumberKind::float64, 0, 0, value));
}

double Number::doubleValue() const { return double_; }

std::optional<std::int64_t> Number::exactInt64() const {
  switch (kind_) {
    case NumberKind::signedInteger: return signed_;
    case NumberKind::unsignedInteger:
      if (unsigned_ > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
      return static_cast<std::int64_t>(unsigned_);
    case NumberKind::float32:
    case NumberKind::float64:
      // 2^63 itself is out of range; every double below it in magnitude that is whole converts.
      if (!std::isfinite(double_) || std::trunc(double_) != double_) return std::nullopt;
      if (double_ < -9223372036854775808.0 || double_ >= 9223372036854775808.0) return std::nullopt;
      return static_cast<std::int64_t>(double_);
  }
  return std::nullopt;
}

std::optional<std::uint64_t> Number::exactUInt64() const {
  switch (kind_) {
    case NumberKind::signedInteger:
      if (signed_ < 0) return std::nullopt;
      return static_cast<std::uint64_t>(signed_);
    case NumberKind::unsignedInteger: return unsigned_;
    case NumberKind::float32:
    case NumberKind::float64:
      if (!std::isfinite(double_) || std::trunc(double_) != double_) return std::nullopt;
      if (double_ < 0 || double_ >= 18446744073709551616.0) return std::nullopt;
      return static_cast<std::uint64_t>(double_);
  }
  return std::nullopt;
}

Ref<Boolean> Boolean::make(bool value) { return Ref<Boolean>::adopt(new Boolean(value)); }

Ref<Data> Data::make(std::span<const std::uint8_t> bytes) {
  return Ref<Data>::adopt(new Data(std::vector<std::uint8_t>(bytes.begin(), bytes.end())));
}
Ref<Data> Data::make(const void* bytes, std::size_t length) {
  std::vector<std::uint8_t> copy(length);
  if (length > 0) std::memcpy(copy.data(), bytes, length);
  return Ref<Data>::adopt(new Data(std::move(copy)));
}

Ref<Array> Array::make() { return Ref<Array>::adopt(new Array()); }
Value* Array::at(std::size_t index) const { return index < elements_.size() ? elements_[index].get() : nullptr; }
void Array::append(Ref<Value> element) {
  if (element) elements_.push_back(std::move(element));
}

Ref<Dictionary> Dictionary::make() { return Ref<Dictionary>::adopt(new Dictionary()); }
Ref<Dictionary> Dictionary::copy(const Dictionary& other) {
  auto result = make();
  result->entries_ = other.entries_;
  return result;
}

Value* Dictionary::find(std::string_view key) const {
  for (const auto& [name, value] : entries_) {
    if (name == key) return value.get();
  }
  return nullptr;
}

void Dictionary::set(std::string_view key, Ref<Value> value) {
  if (!value) return;
  for (auto& [name, existing] : entries_) {
    if (name == key) {
      existing = std::move(value);
      return;
    }
  }
  entries_.emplace_back(std::string(key), std::move(value));
}

Ref<Callback> Callback::make(Function function, void* context, ReleaseContext releaseContext) {
  return Ref<Callback>::adopt(new Callback(function, context, releaseContext));
}
Callback::~Callback() {
  if (releaseContext_ != nullptr) releaseContext_(context_);
}

Ref<Opaque> Opaque::make(std::uint32_t typeCode, void* pointer, Destroy destroy) {
  return Ref<Opaque>::adopt(new Opaque(typeCode, pointer, destroy));
}
Opaque::~Opaque() {
  if (destroy_ != nullptr) destroy_(pointer_);
}

}  // namespace kanvel::cf
