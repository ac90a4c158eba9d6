/*
 * Tests a guard that runs an operation and returns true when it completes. A PlatformException
 * makes it return false and fill the optional error slot, whereas other exception types pass
 * through to the caller. With nested guards the innermost one handles the exception.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "tracking/records/PlatformExceptionCatcher.h"

namespace kanvel {
namespace {

TEST(PlatformExceptionCatcher, CompletedOperationLeavesTheErrorSlotAlone) {
  // Filled beforehand, so that a guard which cleared the slot on success would be noticed.
  PlatformError error{"previous", 7, "kept", std::nullopt};
  bool ran = false;
  EXPECT_TRUE(PlatformExceptionCatcher([&] { ran = true; }, &error));
  EXPECT_TRUE(ran);
  EXPECT_EQ(error, (PlatformError{"previous", 7, "kept", std::nullopt}));
}

TEST(PlatformExceptionCatcher, CaughtExceptionBecomesAnErrorValue) {
  struct Case {
    const char* label;
    std::optional<std::string> name;
    std::optional<std::string> reason;
    std::string description;
  };
  // The description is the reason when there is one, and otherwise the fixed text "NSException",
  // even if a name was given. The name goes into the failure reason instead and stays absent when
  // it was absent.
  const Case cases[] = {
      {"name and reason", "NSInvalidArgumentException", "device is busy", "device is busy"},
      {"no reason", "NSGenericException", std::nullopt, "NSException"},
      {"neither", std::nullopt, std::nullopt, "NSException"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    PlatformError error;
    bool after = false;
    const bool completed = PlatformExceptionCatcher(
        [&] {
          throw PlatformException(c.name, c.reason);
          // Stays unreached; the flag shows that the throw really left the operation.
          after = true;
        },
        &error);
    EXPECT_FALSE(completed);
    EXPECT_FALSE(after);
    EXPECT_EQ(error.domain, PlatformError::kDomain);
    EXPECT_EQ(error.code, 1);
    EXPECT_EQ(error.localizedDescription, c.description);
    EXPECT_EQ(error.localizedFailureReason, c.name);
  }
}

TEST(PlatformExceptionCatcher, WithoutAnErrorSlotItStillReportsFailure) {
  EXPECT_FALSE(PlatformExceptionCatcher([] { throw PlatformException("N", "R"); }));
}

TEST(PlatformExceptionCatcher, OtherExceptionsPropagate) {
  PlatformError error;
  EXPECT_THROW(PlatformExceptionCatcher([] { throw std::runtime_error("not ours"); }, &error), std::runtime_error);
  // An exception that passes through must not leave a half-filled error behind.
  EXPECT_EQ(error, PlatformError{});
}

TEST(PlatformExceptionCatcher, NestedGuardsCatchAtTheInnermostLevel) {
  PlatformError inner;
  PlatformError outer;
  // Starts as true, so the false seen later can only come from the inner guard.
  bool innerResult = true;
  const bool outerResult = PlatformExceptionCatcher(
      [&] { innerResult = PlatformExceptionCatcher([] { throw PlatformException("In", "inner"); }, &inner); },
      &outer);
  // To the outer guard the operation finished normally, because the exception ended one level
  // below.
  EXPECT_TRUE(outerResult);
  EXPECT_FALSE(innerResult);
  EXPECT_EQ(inner.localizedDescription, "inner");
  EXPECT_EQ(outer, PlatformError{});
}

}  // namespace
}  // namespace kanvel
