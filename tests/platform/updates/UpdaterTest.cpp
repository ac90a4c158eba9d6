/*
 * Checks build-number parsing, feed decoding and the updater's check cycle without a network or
 * real dialogs. The updater tests connect an Updater to a queueing fetcher, a scripted dialog
 * driver, a FakeClock and a recording delegate. A check leaves a request in fetcher.pending, the
 * test answers it through done, and the outcome is read from the dialogs, the delegate or the
 * updater. Answered requests are cleared from the queue, because the tests judge the next check by
 * the queue's size.
 */
#include "platform/time/FakeClock.h"
#include "platform/updates/BuildNumber.h"
#include "platform/updates/UpdateFeed.h"
#include "platform/updates/Updater.h"
#include "updates/UpdaterFakes.h"

#include <gtest/gtest.h>

using namespace kanvel;
using namespace kanvel::updates;

TEST(BuildNumber, ParsesSignedAndDottedNumbers) {
  struct Case {
    const char* text;
    int64_t build;
  };
  // At most one sign is accepted, then digit groups joined by single dots, and the first group is
  // the result: 12.3.4 gives 12. Malformed text, blanks included, and a number too large for
  // int64_t give 0, not the part that could be read.
  const Case cases[] = {{"42", 42},      {"+42", 42},   {"-5", -5},  {"12.3.4", 12}, {"1.2.3", 1},
                        {"", 0},         {"abc", 0},    {" 7", 0},   {"7 ", 0},      {"12.", 0},
                        {"1..2", 0},     {"1.x", 0},    {"+-3", 0},  {"++3", 0},     {"99999999999999999999", 0}};
  for (const Case& c : cases) EXPECT_EQ(parseBuildNumber(c.text), c.build) << c.text;
}

TEST(UpdateFeed, StrictDecodingAndNewestItem) {
  auto feed = UpdateFeed::decode(R"({"items": [{"version": "11", "releasePage": "https://e.org/11"},
                                               {"version": "13.1", "displayVersion": "0.3", "critical": true,
                                                "releasePage": "https://e.org/13"},
                                               {"version": "12", "releasePage": "https://e.org/12"}]})");
  ASSERT_TRUE(feed) << feed.error();
  EXPECT_EQ(feed->newestAbove(10)->version, "13.1");
  EXPECT_TRUE(feed->newestAbove(10)->critical);
  // The second argument names a version to pass over: without 13.1, both 11 and 12 are above 10
  // and the higher one wins.
  EXPECT_EQ(feed->newestAbove(10, "13.1")->version, "12");
  // The bound is exclusive and 13.1 counts as build 13, so nothing is left.
  EXPECT_FALSE(feed->newestAbove(13).has_value());
  // One bad value refuses the whole feed, with no conversion between types: the number 1 is no
  // version and the string "yes" is no flag.
  for (const char* bad : {R"({"items": [{"version": "1", "releasePage": "http://e.org"}]})",
                          R"({"items": [{"version": 1, "releasePage": "https://e.org"}]})",
                          R"({"items": [{"version": "1", "critical": "yes", "releasePage": "https://e.org"}]})",
                          R"({"items": {}})", "[]", "nope"}) {
    EXPECT_FALSE(UpdateFeed::decode(bad)) << bad;
  }
}

namespace {

struct Recorder : UpdaterDelegate {
  void updaterDidAbort(const UpdateError& error) override { aborted.push_back(error.code); }
  std::vector<UpdateErrorCode> aborted;
};

}  // namespace

// Background checks run once per interval while automatic checks are on and the updater has started;
// a feed address that is not https refuses to start.
TEST(Updater, ScheduledChecksFollowTheAutomaticFlag) {
  kanvel::testing::QueuedFetcher fetcher;
  kanvel::testing::ScriptedUserDriver dialogs;
  time::FakeClock clock;
  Recorder delegate;
  Updater insecure({"http://e.org/feed.json", 10, time::Seconds(100), {}}, fetcher, dialogs, clock, delegate);
  EXPECT_FALSE(insecure.start());

  Updater updater({"https://e.org/feed.json", 10, time::Seconds(100), {}}, fetcher, dialogs, clock, delegate);
  updater.setAutomaticallyChecksForUpdates(true);
  clock.advance(time::Seconds(250));
  EXPECT_TRUE(fetcher.pending.empty()) << "not started yet";
  ASSERT_TRUE(updater.start());
  // The interval counts from start, so the 250 s that passed before it bring no extra request.
  clock.advance(time::Seconds(100));
  ASSERT_EQ(fetcher.pending.size(), 1u);
  // A background check that finds nothing shows no dialog.
  fetcher.pending.front().done(HttpResult::success({200, R"({"items": []})"}));
  fetcher.pending.clear();
  EXPECT_EQ(dialogs.upToDateShown, 0);
  EXPECT_EQ(delegate.aborted, std::vector<UpdateErrorCode>{UpdateErrorCode::noUpdateFound});
  updater.setAutomaticallyChecksForUpdates(false);
  clock.advance(time::Seconds(500));
  EXPECT_TRUE(fetcher.pending.empty());
}

// A skipped release is not offered again by a background check, but a user-initiated one shows it.
TEST(Updater, SkippedReleaseStaysQuietInTheBackground) {
  kanvel::testing::QueuedFetcher fetcher;
  kanvel::testing::ScriptedUserDriver dialogs;
  time::FakeClock clock;
  Recorder delegate;
  Updater updater({"https://e.org/feed.json", 10, time::Seconds(100), {}}, fetcher, dialogs, clock, delegate);
  ASSERT_TRUE(updater.start());
  const std::string feed = R"({"items": [{"version": "11", "releasePage": "https://e.org/11"}]})";
  auto answer = [&] {
    ASSERT_EQ(fetcher.pending.size(), 1u);
    // The request leaves the queue before it is answered, so a request added by the callback
    // itself would not be cleared with it.
    auto pending = std::move(fetcher.pending.front());
    fetcher.pending.clear();
    pending.done(HttpResult::success({200, feed}));
  };
  dialogs.nextChoice = UpdateChoice::skip;
  updater.checkForUpdates();
  answer();
  EXPECT_EQ(updater.skippedVersion(), "11");
  updater.checkForUpdatesInBackground();
  answer();
  EXPECT_EQ(dialogs.offered.size(), 1u);
  updater.checkForUpdates();
  answer();
  EXPECT_EQ(dialogs.offered.size(), 2u);
  EXPECT_TRUE(dialogs.openedPages.empty()) << "nothing opens without an install choice";
}
