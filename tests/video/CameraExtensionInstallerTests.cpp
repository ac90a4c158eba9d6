/*
 * Drives the camera extension installer without a real system or real waiting. Each call on the
 * installer puts a request into the scripted manager, and the test then answers through the stored
 * delegate with that request's id or moves the fake clock past the time limit. The result comes
 * back through the completion passed to the call. The last test needs none of this and checks how
 * a list of extension records maps to a status.
 */
#include "video/CameraExtensionInstaller.h"

#include "platform/time/FakeClock.h"

#include <gtest/gtest.h>

#include <optional>

namespace kanvel {
namespace {

using sysext::ExtensionProperties;
using sysext::RequestID;
using sysext::RequestKind;

// Keeps the submitted requests; the test answers them (or not) in its own order.
struct ScriptedManager final : sysext::ExtensionManager {
  struct Submitted {
    RequestID id;
    RequestKind kind;
    // Not owned: whatever submitted the request must still be alive when a test answers through
    // this pointer.
    sysext::RequestDelegate* delegate;
  };
  std::vector<Submitted> submitted;
  void submit(RequestID id, RequestKind kind, sysext::RequestDelegate& delegate) override {
    submitted.push_back({id, kind, &delegate});
  }
};

class CameraExtensionInstallerTest : public ::testing::Test {
 protected:
  time::FakeClock clock;
  ScriptedManager manager;
  // Declared after the clock and manager because members are built in declaration order and this
  // one is built from both.
  CameraExtensionInstaller installer{manager, clock};
  using Outcome = std::optional<Result<void, CameraExtensionInstaller::Error>>;
};

TEST_F(CameraExtensionInstallerTest, UnansweredRequestsTimeOutAfter45Seconds) {
  struct Case {
    const char* label;
    std::function<void(CameraExtensionInstaller&, Outcome&)> run;
  };
  for (const Case& c : {Case{"install", [](auto& i, Outcome& o) { i.install([&o](const auto& r) { o = r; }); }},
                        Case{"uninstall", [](auto& i, Outcome& o) { i.uninstall([&o](const auto& r) { o = r; }); }}}) {
    SCOPED_TRACE(c.label);
    Outcome outcome;
    c.run(installer, outcome);
    // 44.9 s and then 0.2 s straddle the 45 s limit. The second row starts with the clock already
    // 45.1 s on, so it passes only if the limit counts from its own request.
    clock.advance(time::Seconds(44.9));
    EXPECT_FALSE(outcome);
    clock.advance(time::Seconds(0.2));
    ASSERT_TRUE(outcome);
    ASSERT_FALSE(outcome->ok());
    EXPECT_EQ(outcome->error(), (CameraExtensionInstaller::Error{
                                    "kanvel.CameraExtension", 2,
                                    std::string("Camera extension ") + c.label +
                                        " timed out. If uninstall is pending, restart your computer and try again."}));
  }
}

TEST_F(CameraExtensionInstallerTest, AnswerCompletesOnceAndCancelsTheTimeLimit) {
  int calls = 0;
  Outcome outcome;
  installer.install([&](const auto& r) {
    ++calls;
    outcome = r;
  });
  ASSERT_EQ(manager.submitted.size(), 1u);
  auto& request = manager.submitted[0];
  // Needing approval is not an answer: the completion must wait for the finish that follows, or
  // the count below would reach 2.
  request.delegate->requestNeedsUserApproval(request.id);
  request.delegate->requestDidFinish(request.id);
  // Goes well past 45 s, so a time limit still running could replace the success with a timeout.
  clock.advance(time::Seconds(60));
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(outcome && outcome->ok());
  EXPECT_EQ(clock.pendingCount(), 0u);
}

TEST_F(CameraExtensionInstallerTest, AnswersAreTiedToTheirRequest) {
  Outcome first, second;
  installer.install([&](const auto& r) { first = r; });
  installer.install([&](const auto& r) { second = r; });
  ASSERT_EQ(manager.submitted.size(), 2u);
  // The system fails the first request; the second one must not take that answer.
  manager.submitted[0].delegate->requestDidFail(manager.submitted[0].id, "refused");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->error().message, "refused");
  EXPECT_FALSE(second);
  manager.submitted[1].delegate->requestDidFinish(manager.submitted[1].id);
  EXPECT_TRUE(second && second->ok());
}

TEST_F(CameraExtensionInstallerTest, AFailedOrLateStatusReadsAsNothingInstalled) {
  std::optional<CameraExtensionInstaller::Status> status;
  installer.status([&](const auto& s) { status = s; });
  // Exactly 45 s already counts as late.
  clock.advance(time::Seconds(45));
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, CameraExtensionInstaller::Status{});
  // The system's answer after the time limit completes nothing.
  manager.submitted[0].delegate->requestFoundProperties(manager.submitted[0].id, {{}});
  EXPECT_EQ(*status, CameraExtensionInstaller::Status{});

  // Cleared so that the timed-out result can't pass for the answer to the second request.
  status.reset();
  installer.status([&](const auto& s) { status = s; });
  manager.submitted[1].delegate->requestDidFail(manager.submitted[1].id, "no");
  // Compares the optional itself, so a completion that never ran fails here too.
  EXPECT_EQ(status, CameraExtensionInstaller::Status{});
}

TEST(CameraExtensionInstallerStatusTest, StatusFromTheRecords) {
  struct Case {
    std::vector<ExtensionProperties> records;
    CameraExtensionInstaller::Status expected;
  };
  const ExtensionProperties active{}, awaiting{true, false}, uninstalling{false, true};
  // An uninstalling record leaves an active one reported, giving {true, false, true}, while an
  // awaiting record hides it, giving {false, true, false}.
  for (const Case& c : {Case{{}, {false, false, false}},
                        Case{{active}, {true, false, false}},
                        Case{{uninstalling}, {false, false, true}},
                        Case{{active, uninstalling}, {true, false, true}},
                        Case{{active, awaiting}, {false, true, false}}}) {
    EXPECT_EQ(CameraExtensionInstaller::statusOf(c.records), c.expected) << c.records.size();
  }
}

}  // namespace
}  // namespace kanvel
