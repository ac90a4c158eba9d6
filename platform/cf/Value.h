#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A small reference-counted value tree: the currency between the face-tracking bridge and the
// face engine, which is a separately loaded shared library. Both sides link their own copy of this
// code, so a value carries no virtual functions: whichever side drops the last reference destroys it
// with its own code, and a value built by the engine stays valid after the engine is closed (only
// `Opaque` values run a destructor the creator supplies).
namespace kanvel::cf {

enum class Type : std::uint8_t { string, number, boolean, data, array, dictionary, callback, opaque };

class Value {
 public:
  Type type() const { return type_; }
  Value(const Value&) = delete;
  Value& operator=(const Value&) = delete;

 protected:
  explicit Value(Type type, bool immortal = false) : type_(type), immortal_(immortal) {}
  ~Value() = default;

 private:
  friend void retain(const Value*);
  friend void release(const Value*);
  mutable std::atomic<std::int32_t> references_{1};
  Type type_;
  bool immortal_;
};

// Both accept null. Immortal values (the engine's key constants) ignore them.
void retain(const Value* value);
void release(const Value* value);

// An owning reference. `adopt` takes over a reference the caller already holds (a fresh object or
// the result of a "copy" call); `retained` adds one.
template <typename T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  static Ref adopt(T* value) { Ref ref; ref.value_ = value; return ref; }
  static Ref retained(T* value) { retain(value); return adopt(value); }
  Ref(const Ref& other) : value_(other.value_) { retain(value_); }
  Ref(Ref&& other) noexcept : value_(std::exchange(other.value_, nullptr)) {}
  template <typename U>
  Ref(Ref<U> other) : value_(other.detach()) {}
  Ref& operator=(Ref other) noexcept { std::swap(value_, other.value_); return *this; }
  ~Ref() { release(value_); }

  T* get() const { return value_; }
  T* operator->() const { return value_; }
  T& operator*() const { return *value_; }
  explicit operator bool() const { return value_ != nullptr; }
  // Hands the reference to the caller (for an out-parameter of the engine interface).
  T* detach() { return std::exchange(value_, nullptr); }

 private:
  T* value_ = nullptr;
};

class String final : public Value {
 public:
  static Ref<String> make(std::string_view text);
  // A string whose reference count is never touched: for constants with static storage.
  struct Immortal {};
  String(Immortal, std::string_view text) : Value(Type::string, true), text_(text) {}
  const std::string& text() const { return text_; }

 private:
  friend void release(const Value*);
  explicit String(std::string_view text) : Value(Type::string), text_(text) {}
  std::string text_;
};

// A number remembers how it was made, so that a reader can ask for an exact integer and be told when
// a fractional or out-of-range value would not convert without loss.
enum class NumberKind : std::uint8_t { signedInteger, unsignedInteger, float32, float64 };

class Number final : public Value {
 public:
  static Ref<Number> makeInteger(std::int64_t value);
  static Ref<Number> makeUnsigned(std::uint64_t value);
  static Ref<Number> makeFloat(float value);
  static Ref<Number> makeDouble(double value);
  NumberKind kind() const { return kind_; }
  // Every number reads as a double (large integers round as a double does).
  double doubleValue() const;
  // The value as a signed 64-bit integer, only when it converts without loss.
  std::optional<std::int64_t> exactInt64() const;
  std::optional<std::uint64_t> exactUInt64() const;

 private:
  friend void release(const Value*);
  Number(NumberKind kind, std::int64_t i, std::uint64_t u, double d)
      : Value(Type::number), kind_(kind), signed_(i), unsigned_(u), double_(d) {}
  NumberKind kind_;
  std::int64_t signed_;
  std::uint64_t unsigned_;
  double double_;
};

class Boolean final : public Value {
 public:
  static Ref<Boolean> make(bool value);
  bool value() const { return value_; }

 private:
  friend void release(const Value*);
  explicit Boolean(bool value) : Value(Type::boolean), value_(value) {}
  bool value_;
};

class Data final : public Value {
 public:
  static Ref<Data> make(std::span<const std::uint8_t> bytes);
  static Ref<Data> make(const void* bytes, std::size_t length);
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  std::size_t size() const { return bytes_.size(); }

 private:
  friend void release(const Value*);
  explicit Data(std::vector<std::uint8_t> bytes) : Value(Type::data), bytes_(std::move(bytes)) {}
  std::vector<std::uint8_t> bytes_;
};

class Array final : public Value {
 public:
  static Ref<Array> make();
  std::size_t count() const { return elements_.size(); }
  // Null for an index out of range.
  Value* at(std::size_t index) const;
  void append(Ref<Value> element);

 private:
  friend void release(const Value*);
  Array() : Value(Type::array) {}
  std::vector<Ref<Value>> elements_;
};

// Keys are copied into the dictionary, so a key constant need not outlive it. Entries keep their
// insertion order; setting an existing key replaces its value in place.
class Dictionary final : public Value {
 public:
  static Ref<Dictionary> make();
  static Ref<Dictionary> copy(const Dictionary& other);
  std::size_t count() const { return entries_.size(); }
  Value* find(std::string_view key) const;
  void set(std::string_view key, Ref<Value> value);
  const std::vector<std::pair<std::string, Ref<Value>>>& entries() const { return entries_; }

 private:
  friend void release(const Value*);
  Dictionary() : Value(Type::dictionary) {}
  std::vector<std::pair<std::string, Ref<Value>>> entries_;
};

// A function value: the engine reports each frame's result by invoking it. The context belongs to
// the creator; `releaseContext` runs when the last reference goes, on whichever thread drops it.
class Callback final : public Value {
 public:
  using Function = void (*)(void* context, Dictionary* result);
  using ReleaseContext = void (*)(void* context);
  static Ref<Callback> make(Function function, void* context, ReleaseContext releaseContext);
  void invoke(Dictionary* result) const { function_(context_, result); }

 private:
  friend void release(const Value*);
  Callback(Function function, void* context, ReleaseContext releaseContext)
      : Value(Type::callback), function_(function), context_(context), releaseContext_(releaseContext) {}
  ~Callback();
  Function function_;
  void* context_;
  ReleaseContext releaseContext_;
};

// A pointer the tree carries without looking inside (a tracker object, an image description),
// told apart by a four-character type code.
class Opaque final : public Value {
 public:
  using Destroy = void (*)(void* pointer);
  static Ref<Opaque> make(std::uint32_t typeCode, void* pointer, Destroy destroy);
  std::uint32_t typeCode() const { return typeCode_; }
  void* pointer() const { return pointer_; }

 private:
  friend void release(const Value*);
  Opaque(std::uint32_t typeCode, void* pointer, Destroy destroy)
      : Value(Type::opaque), typeCode_(typeCode), pointer_(pointer), destroy_(destroy) {}
  ~Opaque();
  std::uint32_t typeCode_;
  void* pointer_;
  Destroy destroy_;
};

// Typed views: the value when it is of that type, else null.
template <typename T>
T* as(Value* value);
template <> inline String* as<String>(Value* v) { return v && v->type() == Type::string ? static_cast<String*>(v) : nullptr; }
template <> inline Number* as<Number>(Value* v) { return v && v->type() == Type::number ? static_cast<Number*>(v) : nullptr; }
template <> inline Boolean* as<Boolean>(Value* v) { return v && v->type() == Type::boolean ? static_cast<Boolean*>(v) : nullptr; }
template <> inline Data* as<Data>(Value* v) { return v && v->type() == Type::data ? static_cast<Data*>(v) : nullptr; }
template <> inline Array* as<Array>(Value* v) { return v && v->type() == Type::array ? static_cast<Array*>(v) : nullptr; }
template <> inline Dictionary* as<Dictionary>(Value* v) { return v && v->type() == Type::dictionary ? static_cast<Dictionary*>(v) : nullptr; }
template <> inline Callback* as<Callback>(Value* v) { return v && v->type() == Type::callback ? static_cast<Callback*>(v) : nullptr; }
template <> inline Opaque* as<Opaque>(Value* v) { return v && v->type() == Type::opaque ? static_cast<Opaque*>(v) : nullptr; }

constexpr std::uint32_t fourCharCode(const char (&code)[5]) {
  return (std::uint32_t(std::uint8_t(code[0])) << 24) | (std::uint32_t(std::uint8_t(code[1])) << 16) |
         (std::uint32_t(std::uint8_t(code[2])) << 8) | std::uint32_t(std::uint8_t(code[3]));
}

}  // namespace kanvel::cf
