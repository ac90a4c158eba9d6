#pragma once

namespace kanvel {

// A debounced boolean: the output follows the input only after `onCount` equal true inputs or
// `offCount` equal false inputs in a row.
class CounterBoolState {
 public:
  static constexpr int onCount = 3;
  static constexpr int offCount = 20;

  void set(bool input);
  void reset() { *this = CounterBoolState(); }

  bool value() const { return value_; }
  bool latestSetValue() const { return latestSetValue_; }

 private:
  bool targetValue_ = false;
  int currentCount_ = offCount;
  bool value_ = false;
  bool latestSetValue_ = false;
};

}  // namespace kanvel
