/*
 * Pins down the numeric, ownership and container rules of reference-counted values, and the
 * conversion of rectangles and times to dictionaries and back. Values come from static factories
 * as counted references, can be held by arrays and dictionaries, and are read back through as<T>,
 * which yields null when the type does not match. Each test builds its own values, so the tests
 * need no order among themselves.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/cf/Geometry.h"
#include "platform/cf/Value.h"

namespace kanvel::cf {
namespace {

TEST(CfNumber, ExactIntegerReadsRefuseLoss) {
  // An empty optional means the read has to refuse, not round or wrap.
  struct Case { Ref<Number> number; std::optional<std::int64_t> signedValue; std::optional<std::uint64_t> unsignedValue; };
  // 2^63 as a double is one past the largest int64, so only the unsigned read takes it; -2^63 is
  // exactly the int64 minimum, so only the signed read does.
  const Case cases[] = {
      {Number::makeInteger(-3), -3, std::nullopt},
      {Number::makeUnsigned(7), 7, 7},
      {Number::makeUnsigned(~0ull), std::nullopt, ~0ull},
      {Number::makeDouble(42.0), 42, 42},
      {Number::makeDouble(42.5), std::nullopt, std::nullopt},
      {Number::makeDouble(9223372036854775808.0), std::nullopt, 9223372036854775808ull},
      {Number::makeDouble(-9223372036854775808.0), std::numeric_limits<std::int64_t>::min(), std::nullopt},
      {Number::makeDouble(std::numeric_limits<double>::quiet_NaN()), std::nullopt, std::nullopt},
      {Number::makeDouble(std::numeric_limits<double>::infinity()), std::nullopt, std::nullopt},
      {Number::makeFloat(0.5f), std::nullopt, std::nullopt},
      {Number::makeFloat(3.0f), 3, 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.number->exactInt64(), c.signedValue) << c.number->doubleValue();
    EXPECT_EQ(c.number->exactUInt64(), c.unsignedValue) << c.number->doubleValue();
  }
  // Widening 0.1f gives a different double from the literal 0.1, so the expected value is widened
  // the same way.
  EXPECT_EQ(Number::makeFloat(0.1f)->doubleValue(), double(0.1f));
  EXPECT_EQ(Number::makeInteger(5)->kind(), NumberKind::signedInteger);
}

TEST(CfValue, CallbackContextIsReleasedWithTheLastReference) {
  static int released = 0;
  static int invoked = 0;
  // Statics outlive the test, so a repeated run in one process would otherwise start from old
  // totals.
  released = invoked = 0;
  auto callback = Callback::make([](void*, Dictionary*) { ++invoked; }, nullptr, [](void*) { ++released; });
  auto array = Array::make();
  array->append(callback);
  callback->invoke(nullptr);
  callback = nullptr;
  EXPECT_EQ(released, 0);  // the array still holds it
  array = nullptr;
  EXPECT_EQ(released, 1);
  EXPECT_EQ(invoked, 1);
}

TEST(CfValue, ImmortalStringsIgnoreReferenceCounting) {
  static const String constant(String::Immortal{}, "key");
  // Three releases without a retain would take an ordinary count below zero.
  for (int i = 0; i < 3; ++i) release(&constant);
  retain(&constant);
  EXPECT_EQ(constant.text(), "key");
}

TEST(CfDictionary, SettingAKeyAgainReplacesInPlaceAndCopiesAreIndependent) {
  auto d = Dictionary::make();
  d->set("a", Number::makeInteger(1));
  d->set("b", Number::makeInteger(2));
  d->set("a", String::make("again"));
  ASSERT_EQ(d->count(), 2u);
  EXPECT_EQ(d->entries()[0].first, "a");
  EXPECT_EQ(as<String>(d->find("a"))->text(), "again");
  EXPECT_EQ(as<Number>(d->find("a")), nullptr);
  auto copy = Dictionary::copy(*d);
  copy->set("c", Boolean::make(true));
  EXPECT_EQ(d->count(), 2u);
  EXPECT_EQ(copy->count(), 3u);
  // Storing null under a new key adds no entry.
  d->set("null", nullptr);
  EXPECT_EQ(d->count(), 2u);
}

TEST(CfGeometry, RectAndTimeRoundTrip) {
  Rect rect;
  ASSERT_TRUE(rectFromDictionary(makeRectDictionary({0.1, 0.2, 0.3, 0.4}).get(), rect));
  EXPECT_EQ(rect, (Rect{0.1, 0.2, 0.3, 0.4}));
  auto partial = Dictionary::make();
  partial->set("X", Number::makeDouble(1));
  // The nines show that a failed conversion leaves the output whole, not half filled with X.
  Rect untouched{9, 9, 9, 9};
  EXPECT_FALSE(rectFromDictionary(partial.get(), untouched));
  EXPECT_EQ(untouched, (Rect{9, 9, 9, 9}));

  auto time = makeTimeDictionary(2.5, 600);
  // 2.5 seconds at a timescale of 600 is 1500 units.
  EXPECT_EQ(as<Number>(time->find("value"))->exactInt64(), 1500);
  double seconds = 0;
  ASSERT_TRUE(secondsFromTimeDictionary(time.get(), seconds));
  EXPECT_EQ(seconds, 2.5);
  EXPECT_FALSE(secondsFromTimeDictionary(makeTimeDictionary(std::nan(""), 600).get(), seconds));
}

}  // namespace
}  // namespace kanvel::cf
