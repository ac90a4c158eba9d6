/*
 * Checks the validation behind an endpoint's port and host fields. Port text is judged at once. A
 * host name goes to a resolver that answers later through a callback, while blank text, over-long
 * text and address literals of the accepted family are settled without one. Most tests hold the
 * callbacks back to choose when answers arrive; the last uses the system's resolver and runs the
 * main thread until the check has its answer.
 */
#include "preferences/EndpointFieldCheck.h"
#include "preferences/SystemHostResolver.h"
#include "platform/dispatch/MainThread.h"
#include "settings/L10n.h"

#include <gtest/gtest.h>
#include <map>

using namespace kanvel;

namespace {

// Answers when told, so a test decides the order in which lookups come back.
class HeldResolver final : public HostResolver {
 public:
  // Never calls back from inside resolve. Both lists grow together, so an index names the same
  // lookup in each.
  void resolve(const std::string& host, Family, std::function<void(bool)> done) override {
    asked.push_back(host);
    pending.emplace_back(host, std::move(done));
  }
  void answer(size_t index, bool resolves) { pending.at(index).second(resolves); }
  std::vector<std::string> asked;
  std::vector<std::pair<std::string, std::function<void(bool)>>> pending;
};

}  // namespace

TEST(EndpointFieldCheck, PortsAreWholeNumbersFromOneTo65535) {
  struct Case {
    std::string text;
    std::optional<int64_t> port;
  };
  // Surrounding whitespace is ignored, and 65536 is one past the end. "000080" is refused although
  // its value is 80, and the twenty-digit number does not fit in int64_t, so it must not wrap into
  // the valid range.
  const Case cases[] = {
      {"1", 1},        {"65535", 65535}, {" 8001 ", 8001}, {"\t8001\r\n", 8001}, {"0", std::nullopt},     {"65536", std::nullopt},
      {"-1", std::nullopt}, {"", std::nullopt}, {"80a", std::nullopt}, {"8,001", std::nullopt},
      {"1e3", std::nullopt}, {"000080", std::nullopt}, {"99999999999999999999", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    HeldResolver resolver;
    EndpointFieldCheck check(resolver, HostResolver::Family::any);
    EXPECT_EQ(check.checkPort(c.text), c.port);
    EXPECT_EQ(check.portMessage().has_value(), !c.port.has_value());
  }
}

TEST(EndpointFieldCheck, LiteralsNeedNoLookupAndNamesWaitForTheirAnswer) {
  HeldResolver resolver;
  EndpointFieldCheck check(resolver, HostResolver::Family::ipv4);
  check.checkHost("192.168.0.10");
  check.checkHost("::1");  // not an IPv4 literal: looked up as a name for an IPv4-only output
  EXPECT_EQ(resolver.asked, std::vector<std::string>{"::1"});

  check.checkHost(" ");
  EXPECT_EQ(check.hostMessage(), L10n::t("settings.endpoint.host_empty"));

  EndpointFieldCheck any(resolver, HostResolver::Family::any);
  any.checkHost("fe80::1");
  // Still the single lookup of "::1": neither the blank text nor the IPv6 literal, accepted when
  // any family will do, reached the resolver.
  EXPECT_EQ(resolver.asked.size(), 1u);
  EXPECT_EQ(any.hostMessage(), std::nullopt);
}

TEST(EndpointFieldCheck, OnlyTheAnswerForTheLatestTextCounts) {
  HeldResolver resolver;
  EndpointFieldCheck check(resolver, HostResolver::Family::any);
  check.checkHost("studio-pc");
  check.checkHost(" studio-pc.local ");
  EXPECT_TRUE(check.isResolving());
  EXPECT_EQ(resolver.asked, (std::vector<std::string>{"studio-pc", "studio-pc.local"}));

  // Index 1 is the later text, so its answer arrives first and settles the check.
  resolver.answer(1, false);
  EXPECT_EQ(check.hostMessage(), L10n::t("settings.endpoint.host_unresolved", "studio-pc.local"));
  EXPECT_FALSE(check.isResolving());
  resolver.answer(0, true);  // late, for text no longer in the field
  EXPECT_EQ(check.hostMessage(), L10n::t("settings.endpoint.host_unresolved", "studio-pc.local"));
}

// A name longer than a DNS name can be is told at once and never looked up; one of the longest a
// name can be still is.
TEST(EndpointFieldCheck, ANameLongerThanAnyNameIsToldWithoutALookup) {
  HeldResolver resolver;
  EndpointFieldCheck check(resolver, HostResolver::Family::any);
  const std::string longest(EndpointFieldCheck::kMaxHostLength, 'a');
  check.checkHost(longest);
  EXPECT_TRUE(check.isResolving());
  check.checkHost(longest + "a");
  // The over-long text ends the wait at once, even though the lookup of the longest name is still
  // unanswered.
  EXPECT_FALSE(check.isResolving());
  EXPECT_EQ(check.hostMessage(), L10n::t("settings.endpoint.host_too_long", "253"));
  check.checkHost(std::string(10000, 'a'));
  EXPECT_EQ(resolver.asked, std::vector<std::string>{longest});
  resolver.answer(0, true);  // the answer for the longest name comes after the text changed
  EXPECT_EQ(check.hostMessage(), L10n::t("settings.endpoint.host_too_long", "253"));
}

TEST(EndpointFieldCheck, SystemResolverAnswersOnTheMainThread) {
  SystemHostResolver resolver;
  EndpointFieldCheck check(resolver, HostResolver::Family::any);
  check.checkHost("localhost");
  // Holds only if the resolver does not answer within checkHost itself.
  ASSERT_TRUE(check.isResolving());
  platform::MainThread::runUntil([&] { return !check.isResolving(); });
  EXPECT_EQ(check.hostMessage(), std::nullopt);

  // The .invalid domain is reserved, so no real host can have this name.
  check.checkHost("no-such-host.invalid");
  platform::MainThread::runUntil([&] { return !check.isResolving(); });
  EXPECT_EQ(check.hostMessage(), L10n::t("settings.endpoint.host_unresolved", "no-such-host.invalid"));
}
