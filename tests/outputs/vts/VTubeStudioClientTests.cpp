/*
 * Drives the VTube Studio client against a mock server over a real loopback socket, from the first
 * permission request to tokens, time-outs, injections and reconnects. Two kinds of time run side
 * by side: advancing the fake clock fires the client's time-outs and output ticks, while pumping
 * the main loop lets socket and keychain answers arrive. A test scripts the server, acts on the
 * client, pumps until the effect shows and then reads the requests the server recorded. That
 * record arrives with a delay, so exact counts need a wait or a sync first. Tests about slow or
 * refusing keychains build their own client on an in-memory one.
 */
#include "outputs/vts/VTubeStudioClient.h"
#include "platform/time/FakeClock.h"

#include "MockVTSServer.h"
#include "platform/defaults/DefaultsDomain.h"
#include "platform/keychain/InMemoryKeychain.h"
#include "settings/KeychainSecretStore.h"
#include "settings/L10n.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cmath>
#include <fstream>

namespace kanvel::vts {
namespace {

using testing::MockVTSServer;
using testing::pumpFor;
using testing::pumpUntil;
using Kind = VTubeStudioClient::Status::Kind;
using nlohmann::json;

// A loopback port that nothing listens on: bound once to learn a free number, then closed.
int closedLoopbackPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // Zeroed, so the port is 0 and bind lets the kernel pick a free one.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  // getsockname reads this as the size of the buffer and writes back the length it used.
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  // The kernel filled in the port in network byte order.
  return ntohs(address.sin_port);
}

// Reads a token from outside the client, through a separate process, to show that the item is
// stored under the service and account attributes other programs would search by. An empty result
// stands for a tool that could not be started as well as for an item that is not there.
std::string secretToolLookup(const std::string& account) {
  gchar* out = nullptr;
  gint status = 0;
  std::string command = "secret-tool lookup service com.tessaforge.kanvel.vts account " + account;
  if (!g_spawn_command_line_sync(command.c_str(), &out, nullptr, &status, nullptr)) return {};
  std::string text = out ? out : "";
  // The buffer belongs to GLib's allocator; the text was copied out above.
  g_free(out);
  return text;
}

// The yaw is the value the smoothing tests follow, as FaceAngleX. The two blendshapes serve the
// filter test, where EyeBlinkLeft is registered with the server and JawOpen is not.
TrackingSnapshot faceSnapshot(float yawDegrees) {
  TrackingSnapshot snapshot;
  snapshot.trackedFaceCount = 1;
  snapshot.angleYaw = yawDegrees;
  snapshot.blendshapes = {{"eyeBlink_L", 0.5f}, {"jawOpen", 0.4f}};
  return snapshot;
}

// Gives a test its own server, settings folder and clock, and a client already pointed at that
// server. The keychain is the one thing shared with the world outside, so tokens are removed from
// it before and after a test.
class VTubeStudioClientTest : public ::testing::Test {
 protected:
  VTubeStudioClientTest() {
    // Has to precede the client, which takes its port from the settings.
    defaults.setInteger("vts.port", server.port());
    client = std::make_unique<VTubeStudioClient>(defaults, secrets, clock);
    // A token left by an earlier run on the same port would skip the permission flow that many
    // tests count on.
    secrets.remove(kTokenService, client->tokenKey());
    // Records the kinds in order, so a test can check the path taken and not just where it ended.
    client->signalStatusChanged().connect([this](const VTubeStudioClient::Status& s) { statuses.push_back(s.kind); });
  }
  ~VTubeStudioClientTest() override {
    // The account name comes from the client, so the token goes before the client does.
    secrets.remove(kTokenService, client->tokenKey());
    client.reset();
    // Lets the closing of the socket play out while the server and the clock still exist.
    pumpFor(0.05);
  }

  // False means that pumpUntil gave up, so callers have to check the result.
  bool waitFor(Kind kind) { return pumpUntil([&] { return client->status().kind == kind; }); }
  // The client reports itself authenticated before the keychain has answered its asynchronous save.
  bool storedTokenBecomes(const std::string& account, const std::string& token) {
    return pumpUntil([&] { return secrets.load(kTokenService, account) == token; });
  }

  // Connects through the whole first-time permission flow.
  void connectAuthenticated() {
    client->connect();
    // A fatal failure in a helper leaves the helper but not the test that called it; the client's
    // message is added to tell why.
    ASSERT_TRUE(waitFor(Kind::authenticated)) << client->status().message;
    // Brings the server's record up to date, so the requests of the sign-in are not mistaken for
    // later ones.
    server.sync();
  }

  // One output tick, then the main loop until the injection it sent was answered.
  void tickAndSettle() {
    // Counted before the clock moves, so an earlier injection cannot satisfy the wait.
    size_t before = server.requests("InjectParameterDataRequest").size();
    clock.advance(time::Seconds(1.0 / 60));
    // Both halves are needed. The count shows that this tick sent something, and the second half
    // that its answer is in; with an injection still in flight the next tick would send nothing.
    ASSERT_TRUE(pumpUntil([&] {
      return server.requests("InjectParameterDataRequest").size() > before && !client->injectionInFlight();
    }));
  }

  // Members are built in this order and destroyed in reverse: the server's port is known when the
  // constructor body runs, and the client goes before the clock, the secrets and the settings it
  // was given.
  MockVTSServer server;
  kanvel::testing::TempDir dir;
  // Settings live in a temporary folder, so the user's own are never touched.
  platform::DefaultsDomain defaults{"com.tessaforge.kanvel", dir.path()};
  KeychainSecretStore secrets;
  time::FakeClock clock;
  std::unique_ptr<VTubeStudioClient> client;
  std::vector<Kind> statuses;
};

TEST_F(VTubeStudioClientTest, FirstConnectionAsksForPermissionAndTheSecondUsesTheStoredToken) {
  connectAuthenticated();
  EXPECT_EQ(statuses, (std::vector<Kind>{Kind::connecting, Kind::waitingForPermission, Kind::authenticated}));
  EXPECT_TRUE(client->preferConnected());

  auto first = server.requests();
  // Guards the three index accesses that follow.
  ASSERT_GE(first.size(), 3u);
  // Numbering starts at 1, so the request at index n of the record carries number n + 1 as long as
  // no number was used up without a send.
  EXPECT_EQ(first[0]["requestID"], "oculet-1");
  EXPECT_EQ(first[0]["messageType"], "AuthenticationTokenRequest");
  EXPECT_EQ(first[0]["data"], (json{{"pluginName", "kanvel"}, {"pluginDeveloper", "corvane"}}));
  EXPECT_EQ(first[1]["messageType"], "AuthenticationRequest");
  EXPECT_EQ(first[1]["data"]["authenticationToken"], "mock-token-1");
  EXPECT_EQ(first[2]["messageType"], "InputParameterListRequest");
  EXPECT_EQ(first[2]["data"], json::object());

  // The token lives in the keychain under the endpoint's account, readable by other Secret Service clients.
  const std::string account = "vts.authToken.127.0.0.1:" + std::to_string(server.port());
  EXPECT_EQ(client->tokenKey(), account);
  // Waits for the save, without which the outside lookup below could run too early and the second
  // connection would have no token to find.
  EXPECT_TRUE(storedTokenBecomes(account, "mock-token-1"));
  EXPECT_EQ(secretToolLookup(account), "mock-token-1");
  EXPECT_FALSE(defaults.contains(account));

  client->disconnect();
  EXPECT_EQ(client->status().kind, Kind::disconnected);
  EXPECT_FALSE(client->preferConnected());
  // The client is disconnected at once, but the close frame still has to reach the server.
  ASSERT_TRUE(pumpUntil([&] { return server.closes().size() == 1; }));
  // 1001 is WebSocket's code for an endpoint that is going away.
  EXPECT_EQ(server.closes()[0]["code"], 1001);

  statuses.clear();
  // The size so far is the index of the next request: with 3 sent, the second connection begins at
  // index 3 with number 4.
  size_t sent = server.requests().size();
  connectAuthenticated();
  // No waitingForPermission in between: the stored token spares the user the question.
  EXPECT_EQ(statuses, (std::vector<Kind>{Kind::connecting, Kind::authenticated}));
  auto second = server.requests();
  ASSERT_GT(second.size(), sent);
  EXPECT_EQ(second[sent]["messageType"], "AuthenticationRequest");
  EXPECT_EQ(second[sent]["connection"], 2);
  // Ids are never reused, not even across connections.
  EXPECT_EQ(second[sent]["requestID"], "oculet-" + std::to_string(sent + 1));
}

TEST_F(VTubeStudioClientTest, AStaleTokenIsDeletedAndTheUserIsAskedAgain) {
  // save returns an error if there was one, so nullopt means that the token was stored.
  ASSERT_EQ(secrets.save(kTokenService, client->tokenKey(), "revoked-token"), std::nullopt);
  server.configure({{"issueToken", "fresh-token"}});
  connectAuthenticated();
  EXPECT_EQ(statuses, (std::vector<Kind>{Kind::connecting, Kind::waitingForPermission, Kind::authenticated}));
  auto auth = server.requests("AuthenticationRequest");
  // The old token is tried once and the new one once; the question to the user lies between them.
  ASSERT_EQ(auth.size(), 2u);
  EXPECT_EQ(auth[0]["data"]["authenticationToken"], "revoked-token");
  EXPECT_EQ(auth[1]["data"]["authenticationToken"], "fresh-token");
  EXPECT_TRUE(storedTokenBecomes(client->tokenKey(), "fresh-token"));
}

TEST_F(VTubeStudioClientTest, ALegacyPlainSettingsTokenMovesIntoTheKeychain) {
  server.configure({{"validTokens", {"legacy-token"}}});
  // The old place for a token is a plain setting under the same name as the keychain account.
  defaults.setString(client->tokenKey(), "legacy-token");
  connectAuthenticated();
  // The user is not asked, since the token found in the settings is still valid.
  EXPECT_EQ(statuses, (std::vector<Kind>{Kind::connecting, Kind::authenticated}));
  EXPECT_EQ(server.requests("AuthenticationRequest")[0]["data"]["authenticationToken"], "legacy-token");
  // The plain copy goes once the keychain has answered the store.
  ASSERT_TRUE(pumpUntil([&] { return !defaults.contains(client->tokenKey()); }));
  EXPECT_EQ(secrets.load(kTokenService, client->tokenKey()), "legacy-token");
}

TEST_F(VTubeStudioClientTest, TheTokenRequestWaitsForTheUsersAnswerLongerThanARequestTimeOut) {
  server.configure({{"tokenAnswer", "wait"}});
  client->connect();
  ASSERT_TRUE(pumpUntil([&] { return server.requests("AuthenticationTokenRequest").size() == 1; }));
  EXPECT_EQ(client->status().kind, Kind::waitingForPermission);
  // Ten times the time-out of an ordinary request. The fake clock runs due timers inside advance,
  // so the status can be checked right after it.
  clock.advance(time::Seconds(300));
  EXPECT_EQ(client->status().kind, Kind::waitingForPermission);
  server.command({{"cmd", "answerToken"}, {"allow", true}});
  EXPECT_TRUE(waitFor(Kind::authenticated));
}

// The text comes from the server's answer and is shown unchanged. A refusal to an explicit connect
// also drops the wish to be connected, so that the user is not asked again by an automatic
// restore.
TEST_F(VTubeStudioClientTest, RefusedPermissionShowsVTubeStudiosMessageAndForgetsTheWish) {
  server.configure({{"tokenAnswer", "deny"}});
  client->connect();
  ASSERT_TRUE(waitFor(Kind::error));
  EXPECT_EQ(client->status().message, "User has denied API access for your plugin.");
  EXPECT_FALSE(client->preferConnected());
  EXPECT_EQ(secrets.load(kTokenService, client->tokenKey()), std::nullopt);
}

TEST_F(VTubeStudioClientTest, ATokenReplyWithoutATokenIsTokenDenied) {
  server.configure({{"tokenResponseWithoutToken", true}});
  // The wish is set by hand, as no earlier connection has left one behind.
  client->setPreferConnected(true);
  client->restoreConnection();
  ASSERT_TRUE(waitFor(Kind::error));
  EXPECT_EQ(client->status().message, "token denied");
  EXPECT_TRUE(client->preferConnected());  // an automatic restore keeps the wish for the next try
}

// An API error fails the one request it answers and leaves the connection authenticated. An answer
// without a text gets APIError as its message, while the id is kept in both cases.
TEST_F(VTubeStudioClientTest, APIErrorsCarryTheirIdAndMessage) {
  connectAuthenticated();
  struct Case {
    json rule;
    std::string message;
    std::optional<int64_t> errorID;
  };
  const std::vector<Case> cases = {
      {{{"action", "error"}, {"errorID", 600}, {"message", "Invalid expression file."}}, "Invalid expression file.", 600},
      {{{"action", "error"}, {"errorID", 601}, {"withoutMessage", true}}, "APIError", 601},
  };
  for (const Case& c : cases) {
    server.rule("ExpressionStateRequest", c.rule);
    std::optional<Result<APIResponse, VTSError>> outcome;
    client->send("ExpressionStateRequest", messages::expressionStateData(), [&](auto r) { outcome = r; });
    // The completion writes to a local of this loop pass, so the wait also keeps that local alive
    // until the answer is in.
    ASSERT_TRUE(pumpUntil([&] { return outcome.has_value(); }));
    ASSERT_FALSE(outcome->ok());
    EXPECT_EQ(outcome->error().kind, VTSError::Kind::api);
    EXPECT_EQ(outcome->error().message, c.message);
    EXPECT_EQ(outcome->error().errorID, c.errorID);
  }
  EXPECT_EQ(client->status().kind, Kind::authenticated);
}

TEST_F(VTubeStudioClientTest, ARequestTimesOutAfterThirtySecondsAndItsLateReplyIsDropped) {
  connectAuthenticated();
  // Hold keeps the answer back for a later release, unlike drop, which loses it.
  server.rule("Live2DParameterListRequest", {{"action", "hold"}});
  int completions = 0;
  std::optional<VTSError> error;
  client->send("Live2DParameterListRequest", json::object(), [&](Result<APIResponse, VTSError> r) {
    ++completions;
    if (!r.ok()) error = r.error();
  });
  // The server must have the request before it can release the answer to it.
  ASSERT_TRUE(pumpUntil([&] { return server.requests("Live2DParameterListRequest").size() == 1; }));
  // 29.9 s is just short of the limit and 30.1 s just past it.
  clock.advance(time::Seconds(29.9));
  EXPECT_EQ(completions, 0);
  clock.advance(time::Seconds(0.2));
  ASSERT_EQ(completions, 1);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->kind, VTSError::Kind::timeout);
  // The time-out text names no endpoint, so the host and port passed here do not show up in it.
  EXPECT_EQ(VTubeStudioClient::friendlyError(*error, "h", 1), L10n::t("vts.error.timeout"));

  server.command({{"cmd", "release"}, {"messageType", "Live2DParameterListRequest"}});
  // A fixed wait, because the point is that nothing happens: a completion that ran twice would
  // raise the count to 2.
  pumpFor(0.2);
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(client->pendingRequestCount(), 0u);
  EXPECT_EQ(client->status().kind, Kind::authenticated);
}

// A timer per request would leave 120 of them in the clock. One is enough, since with equal
// time-outs the requests expire in the order they were sent.
TEST_F(VTubeStudioClientTest, ManyWaitingRequestsShareOneTimer) {
  connectAuthenticated();
  server.rule("ExpressionStateRequest", {{"action", "hold"}});
  int timedOut = 0;
  for (int i = 0; i < 120; ++i) {
    client->send("ExpressionStateRequest", messages::expressionStateData(), [&](Result<APIResponse, VTSError> r) {
      timedOut += !r.ok() && r.error().kind == VTSError::Kind::timeout;
    });
    clock.advance(time::Seconds(1.0 / 60));
  }
  // Sending took 120 steps of 1/60 s, so the clock stands at 2 s and the deadlines lie between 30
  // s and about 31.98 s. The next 28 s reach the first of them without passing it, and 2.1 s more
  // lead past the last.
  EXPECT_EQ(client->pendingRequestCount(), 120u);
  // No tracking was sent, so there is no output tick in the clock that would add to this number.
  EXPECT_EQ(clock.pendingCount(), 1u);
  clock.advance(time::Seconds(28));
  EXPECT_EQ(timedOut, 0);
  clock.advance(time::Seconds(2.1));
  EXPECT_EQ(timedOut, 120);
  // With nothing left waiting the timer must go too, instead of running on idle.
  EXPECT_EQ(clock.pendingCount(), 0u);
}

// Garbage while authenticating ends the attempt (the reconnect tests show it); on an authenticated
// connection every request has a deadline of its own, so garbage there is dropped.
TEST_F(VTubeStudioClientTest, BinaryDuplicatedAndGarbledRepliesAreReadOrDropped) {
  server.rule("AuthenticationTokenRequest", {{"binary", true}, {"duplicate", true}});
  connectAuthenticated();
  // Garbage comes first and the answer twice, so the client has to skip one frame, read the next
  // and ignore a copy whose request is already done.
  server.rule("Live2DParameterListRequest", {{"binary", true}, {"duplicate", true}, {"garbleBefore", true}});
  // Without a model the list is empty, which is a valid answer and not an error.
  server.configure({{"modelLoaded", false}});
  std::optional<Result<APIResponse, VTSError>> outcome;
  client->send("Live2DParameterListRequest", json::object(), [&](auto r) { outcome = r; });
  ASSERT_TRUE(pumpUntil([&] { return outcome.has_value(); }));
  ASSERT_TRUE(outcome->ok());
  EXPECT_TRUE(messages::readLive2DParameterList(outcome->value()).parameters.empty());
  EXPECT_EQ(client->status().kind, Kind::authenticated);
}

// A reader that calls itself for each level would need a million stack frames here, and so would
// the freeing of what it had read. The frame must be turned away before either begins.
TEST_F(VTubeStudioClientTest, AFrameNestedAMillionLevelsDeepIsDroppedAndTheConnectionGoesOn) {
  connectAuthenticated();
  server.rule("ExpressionStateRequest", {{"action", "hold"}});
  std::optional<Result<APIResponse, VTSError>> outcome;
  client->send("ExpressionStateRequest", messages::expressionStateData(), [&](auto r) { outcome = r; });
  ASSERT_TRUE(pumpUntil([&] { return server.requests("ExpressionStateRequest").size() == 1; }));
  // Using the id of a waiting request makes sure that the frame is dropped for its depth and not
  // for being addressed to nobody.
  const std::string waiting = server.requests("ExpressionStateRequest")[0]["requestID"];

  // About 2 MB, well under the frame cap, answering the waiting request's id.
  server.command({{"cmd", "sendNested"}, {"depth", 1'000'000}, {"requestID", waiting}});
  pumpFor(0.2);
  // A dropped frame must not complete the request either, not even with an error; the genuine
  // answer released below still finds it waiting.
  EXPECT_FALSE(outcome.has_value());
  EXPECT_EQ(client->status().kind, Kind::authenticated);

  server.command({{"cmd", "release"}, {"messageType", "ExpressionStateRequest"}});
  ASSERT_TRUE(pumpUntil([&] { return outcome.has_value(); }));
  ASSERT_TRUE(outcome->ok());
  EXPECT_EQ(outcome->value().messageType, "ExpressionStateResponse");
}

// Frames that come while an injection is unanswered are not queued: after the release one tick
// adds one request, making two and not eleven.
TEST_F(VTubeStudioClientTest, AtMostOneInjectionIsInFlight) {
  connectAuthenticated();
  server.rule("InjectParameterDataRequest", {{"action", "hold"}});
  client->sendTracking(faceSnapshot(0), true);
  // Ten ticks take about 0.17 s, well within the injection's time-out of one second, so the held
  // one counts as in flight throughout.
  for (int i = 0; i < 10; ++i) {
    clock.advance(time::Seconds(1.0 / 60));
    client->sendTracking(faceSnapshot(static_cast<float>(i)), true);
  }
  pumpFor(0.2);
  EXPECT_EQ(server.requests("InjectParameterDataRequest").size(), 1u);
  EXPECT_TRUE(client->injectionInFlight());

  // The rule changes before the release, so the next injection is answered and not held as well.
  server.rule("InjectParameterDataRequest", {{"action", "answer"}});
  server.command({{"cmd", "release"}, {"messageType", "InjectParameterDataRequest"}});
  ASSERT_TRUE(pumpUntil([&] { return !client->injectionInFlight(); }));
  tickAndSettle();
  EXPECT_EQ(server.requests("InjectParameterDataRequest").size(), 2u);
  EXPECT_EQ(client->status().kind, Kind::authenticated);
}

TEST_F(VTubeStudioClientTest, OnlyParametersVTubeStudioHasAreInjected) {
  // Has to be set before connecting, because the client asks for the list of parameters as part of
  // the sign-in.
  server.configure({{"customParameters", {{"EyeBlinkLeft", {{"min", 0}, {"max", 1}, {"defaultValue", 0}}}}}});
  connectAuthenticated();
  client->sendTracking(faceSnapshot(10), true);
  tickAndSettle();
  auto injection = server.requests("InjectParameterDataRequest").back();
  std::set<std::string> ids;
  // Collected as a set, since the test is about which names are sent and not about their order.
  for (const auto& value : injection["data"]["parameterValues"]) ids.insert(value["id"].get<std::string>());
  EXPECT_TRUE(ids.contains("FaceAngleX"));
  EXPECT_TRUE(ids.contains("EyeBlinkLeft"));
  EXPECT_FALSE(ids.contains("JawOpen"));  // an ARKit name VTube Studio does not have
  EXPECT_EQ(injection["data"]["faceFound"], true);
  EXPECT_EQ(injection["data"]["mode"], "set");
  EXPECT_EQ(client->status().kind, Kind::authenticated);
}

// Smoothing is exponential: a tick closes the share 1 - exp(-dt / 0.086) of the remaining
// distance. From 0 towards 20 the values are about 3.52, 6.43, 8.82 and 10.79.
TEST_F(VTubeStudioClientTest, AtTheDefaultStrengthAValueMovesAboutEighteenPercentPerTick) {
  connectAuthenticated();
  client->sendTracking(faceSnapshot(0), false);
  // The first value is taken over without smoothing, so this tick sets a known start of 0.
  tickAndSettle();
  client->sendTracking(faceSnapshot(20), false);
  float expected = 0;
  // With dt = 1/60 s the exponent is about -0.194 and the share about 0.176.
  const float step = static_cast<float>(1 - std::exp(-(1.0 / 60) / 0.086));
  EXPECT_NEAR(step, 0.176f, 0.001f);
  for (int i = 0; i < 4; ++i) {
    tickAndSettle();
    expected += step * (20 - expected);
    auto values = server.requests("InjectParameterDataRequest").back()["data"]["parameterValues"];
    EXPECT_NEAR(values[0]["value"].get<double>(), expected, 1e-3) << "tick " << i;
  }
}

TEST_F(VTubeStudioClientTest, OneTimedOutInjectionDoesNotEndTheConnection) {
  connectAuthenticated();
  server.rule("InjectParameterDataRequest", {{"action", "drop"}});
  client->sendTracking(faceSnapshot(5), true);
  clock.advance(time::Seconds(1.0 / 60));
  ASSERT_TRUE(pumpUntil([&] { return server.requests("InjectParameterDataRequest").size() == 1; }));
  server.rule("InjectParameterDataRequest", {{"action", "answer"}});
  // The injection left at the first tick, so it is now 0.95 s old. Ticks went by in the meantime
  // and sent nothing, as it was still in flight.
  clock.advance(time::Seconds(0.95));
  pumpFor(0.05);
  EXPECT_EQ(server.requests("InjectParameterDataRequest").size(), 1u);
  EXPECT_TRUE(client->injectionInFlight());
  clock.advance(time::Seconds(0.06));  // past the injection's own one-second time-out, and the next tick
  ASSERT_TRUE(pumpUntil([&] {
    return server.requests("InjectParameterDataRequest").size() == 2 && !client->injectionInFlight();
  }));
  EXPECT_EQ(client->status().kind, Kind::authenticated);
}

// A refusal is told in the status and does not end the connection or stop the output. The count
// goes up with each refused injection, and the message names the latest reason.
TEST_F(VTubeStudioClientTest, RefusedInjectionsAreCountedAndShownWhileTheOutputGoesOn) {
  // The message is compared word for word further down, so the language has to be fixed.
  L10n::setOverrideLocale("en");
  connectAuthenticated();
  server.rule("InjectParameterDataRequest",
              {{"action", "error"}, {"errorID", 454}, {"message", "Parameter controlled by another plugin."}});
  client->sendTracking(faceSnapshot(5), true);
  tickAndSettle();
  EXPECT_EQ(client->status().kind, Kind::authenticated);
  EXPECT_EQ(client->status().refusedInjections, 1u);
  EXPECT_EQ(client->status().message,
            "Connected. VTube Studio refused 1 parameter updates; the latest: Parameter controlled by another plugin.");

  server.rule("InjectParameterDataRequest", {{"action", "error"}, {"errorID", 453}, {"message", "Not found."}});
  client->sendTracking(faceSnapshot(6), true);
  tickAndSettle();
  EXPECT_EQ(client->status().refusedInjections, 2u);
  EXPECT_NE(client->status().message.find("Not found."), std::string::npos);

  server.rule("InjectParameterDataRequest", {{"action", "answer"}});
  tickAndSettle();
  EXPECT_EQ(client->status().kind, Kind::authenticated);
  EXPECT_EQ(client->status().refusedInjections, 2u);  // the count holds for the connection

  // A new connection starts counting afresh.
  client->closeConnection();
  connectAuthenticated();
  // Compares the whole status, so a leftover message or count would show as well.
  EXPECT_EQ(client->status(), VTubeStudioClient::Status::authenticated());
  L10n::setOverrideLocale(std::nullopt);
}

// Ending a socket fails its waiting token request, and the close itself is reported later through
// the main loop. Both belong to a connection that is no longer the current one, so neither may
// turn disconnected or waitingForPermission into an error.
TEST_F(VTubeStudioClientTest, TheEndOfAnEarlierSocketNeverChangesTheCurrentStatus) {
  server.configure({{"tokenAnswer", "wait"}});
  client->connect();
  ASSERT_TRUE(pumpUntil([&] { return server.requests("AuthenticationTokenRequest").size() == 1; }));
  client->disconnect();  // fails the waiting token request
  EXPECT_EQ(client->status().kind, Kind::disconnected);
  // Time for the late close to come in, which is the moment this test is about.
  pumpFor(0.1);
  EXPECT_EQ(client->status().kind, Kind::disconnected);

  client->connect();
  ASSERT_TRUE(pumpUntil([&] { return server.requests("AuthenticationTokenRequest").size() == 2; }));
  client->connect();  // a reconnect while waiting replaces the socket again
  ASSERT_TRUE(pumpUntil([&] { return server.requests("AuthenticationTokenRequest").size() == 3; }));
  EXPECT_EQ(client->status().kind, Kind::waitingForPermission);
  server.command({{"cmd", "answerToken"}, {"allow", true}});
  ASSERT_TRUE(waitFor(Kind::authenticated));
  // The replaced sockets may report their end after the sign-in, so the status is checked once
  // more.
  pumpFor(0.1);
  EXPECT_EQ(client->status().kind, Kind::authenticated);
}

// closeConnection gives up the socket and keeps the wish to be connected, where disconnect drops
// both. Waiting requests are failed on the way, so no completion is left without an answer.
TEST_F(VTubeStudioClientTest, TeardownFailsTheWaitingRequestWithNotConnected) {
  connectAuthenticated();
  server.rule("ExpressionStateRequest", {{"action", "hold"}});
  std::optional<Result<APIResponse, VTSError>> outcome;
  client->send("ExpressionStateRequest", messages::expressionStateData(), [&](auto r) { outcome = r; });
  client->closeConnection();
  // Makes sure the held request is in the record before its size is used as an index.
  server.sync();
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->error().kind, VTSError::Kind::notConnected);
  EXPECT_TRUE(client->preferConnected());
  EXPECT_EQ(client->status().kind, Kind::disconnected);

  // Without a socket a request fails at once and uses no number.
  size_t sent = server.requests().size();
  outcome.reset();
  client->send("ExpressionStateRequest", json::object(), [&](auto r) { outcome = r; });
  // The completion has run by the time send returns, so there is nothing to pump for.
  EXPECT_EQ(outcome->error().kind, VTSError::Kind::notConnected);
  client->connect();
  ASSERT_TRUE(waitFor(Kind::authenticated));
  server.sync();
  // Sent + 1 shows that no number was skipped: the request that failed without a socket did not
  // take one.
  EXPECT_EQ(server.requests()[sent]["requestID"], "oculet-" + std::to_string(sent + 1));
}

TEST_F(VTubeStudioClientTest, ClearTokenWhileAuthenticatedDisconnectsAndForgetsTheToken) {
  connectAuthenticated();
  client->clearToken();
  EXPECT_EQ(client->status().kind, Kind::disconnected);
  EXPECT_FALSE(client->preferConnected());
  // The keychain removes the token in its own time, so the check repeats the lookup until it comes
  // back empty.
  EXPECT_TRUE(pumpUntil([&] { return !secrets.load(kTokenService, client->tokenKey()); }));
}

// Twelve ticks' worth of time passes while the user is being asked. A frame given in that state
// must not even start the interpolator.
TEST_F(VTubeStudioClientTest, TrackingIsIgnoredUnlessAuthenticated) {
  server.configure({{"tokenAnswer", "wait"}});
  client->connect();
  ASSERT_TRUE(pumpUntil([&] { return client->status().kind == Kind::waitingForPermission; }));
  client->sendTracking(faceSnapshot(5), true);
  clock.advance(time::Seconds(0.2));
  pumpFor(0.1);
  EXPECT_TRUE(server.requests("InjectParameterDataRequest").empty());
  EXPECT_FALSE(client->outputInterpolator().isRunning());
}

// The server closes in an orderly way, with code 1000, but nobody on this side asked for it, so it
// counts as an error. Since the user did not end the connection the wish stays, and a restore can
// pick it up.
TEST_F(VTubeStudioClientTest, VTubeStudioQuittingShowsAnErrorAndKeepsTheWish) {
  connectAuthenticated();
  client->sendTracking(faceSnapshot(1), true);
  server.command({{"cmd", "disconnectAll"}, {"code", 1000}});
  ASSERT_TRUE(waitFor(Kind::error));
  EXPECT_EQ(client->status().message, L10n::t("vts.error.connection_closed"));
  EXPECT_TRUE(client->preferConnected());
  size_t sent = server.requests("InjectParameterDataRequest").size();
  // Enough for 30 ticks, none of which may send now that the connection is gone.
  clock.advance(time::Seconds(0.5));
  pumpFor(0.05);
  EXPECT_EQ(server.requests("InjectParameterDataRequest").size(), sent);
  client->restoreConnection();
  EXPECT_TRUE(waitFor(Kind::authenticated));
}

TEST_F(VTubeStudioClientTest, ARequestThatFailsToEncodeUsesANumber) {
  connectAuthenticated();
  std::optional<Result<APIResponse, VTSError>> outcome;
  // A lone 0xFF byte is not valid UTF-8, and the JSON library refuses to write such a string.
  client->send("ExpressionStateRequest", {{"details", "\xff"}}, [&](auto r) { outcome = r; });
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->error().kind, VTSError::Kind::encode);
  server.sync();  // the authentication's requests may still be on their way to the event log
  size_t sent = server.requests().size();
  outcome.reset();
  client->send("ExpressionStateRequest", messages::expressionStateData(), [&](auto r) { outcome = r; });
  ASSERT_TRUE(pumpUntil([&] { return outcome.has_value(); }));
  server.sync();
  // The request that could not be encoded took the number sent + 1 without reaching the server, so
  // this one carries sent + 2. Compare the request without a socket, which takes none.
  EXPECT_EQ(server.requests()[sent]["requestID"], "oculet-" + std::to_string(sent + 2));
}

// A legacy token whose move fails keeps working from the plain settings, and the log tells of the
// failure without the token. The move is tried again on the next connection.
TEST_F(VTubeStudioClientTest, ARefusedKeychainKeepsTheTokenOutOfTheLogAndTheSettings) {
  platform::keychain::InMemoryKeychain keychain;
  keychain.failSaves(platform::keychain::KeychainStatus::failed);
  VTubeStudioClient refused(defaults, KeychainSecretStore(keychain), clock);
  // The token from the settings is valid, so the server is never asked to issue the other one.
  server.configure({{"validTokens", {"legacy-secret-7"}}, {"issueToken", "issued-secret-8"}});
  defaults.setString(refused.tokenKey(), "legacy-secret-7");

  ::testing::internal::CaptureStderr();
  refused.connect();
  bool authenticated = pumpUntil([&] { return refused.status().kind == Kind::authenticated; });
  // The capture ends before any fatal check, so a failing test does not leave stderr redirected.
  std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(authenticated);
  EXPECT_NE(log.find("VTS Keychain save failed"), std::string::npos);
  EXPECT_EQ(log.find("legacy-secret-7"), std::string::npos);
  // The keychain does not hold it, so the plain copy stays until it does: nothing is lost to tell of.
  EXPECT_EQ(defaults.string(refused.tokenKey()), "legacy-secret-7");
  EXPECT_TRUE(keychain.items().empty());
  EXPECT_EQ(refused.status().tokenNote, "");

  // Once the keychain takes it, the token moves and the plain copy goes.
  keychain.failSaves(std::nullopt);
  refused.closeConnection();
  refused.connect();
  ASSERT_TRUE(pumpUntil([&] { return refused.status().kind == Kind::authenticated; }));
  EXPECT_EQ(keychain.items().begin()->second, "legacy-secret-7");
  EXPECT_FALSE(defaults.contains(refused.tokenKey()));
  std::ifstream file(defaults.filePath());
  std::string contents((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // Both tokens contain this piece of text, so one search covers them. It reads the file itself,
  // to see what was written and not just what the settings object reports.
  EXPECT_EQ(contents.find("secret-"), std::string::npos);
}

// A token VTube Studio grants but the keychain refuses works for this connection only: the status
// says so and why, whether the keychain answers before or after the authentication ends, and a
// connection whose token is kept says nothing of the kind.
TEST_F(VTubeStudioClientTest, ANewTokenTheKeychainRefusesIsToldInTheStatus) {
  using platform::keychain::KeychainStatus;
  struct Case { KeychainStatus status; const char* reasonKey; bool answersLate; };
  // The second case lets the keychain answer after the sign-in is over; in the other two the save
  // is refused without delay.
  const Case cases[] = {
      {KeychainStatus::locked, "vts.token.reason.locked", false},
      {KeychainStatus::userCanceled, "vts.token.reason.unlock_dismissed", true},
      {KeychainStatus::failed, "vts.token.reason.refused", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reasonKey);
    platform::keychain::InMemoryKeychain keychain;
    keychain.failSaves(c.status);
    VTubeStudioClient refused(defaults, KeychainSecretStore(keychain), clock);
    // The reason is translated first and then placed into the translated sentence.
    const std::string note = L10n::t("vts.status.token_not_stored", L10n::t(c.reasonKey));
    auto authenticated = [&] { return refused.status().kind == Kind::authenticated; };
    // Set before connect, so that the lookup is held back already.
    keychain.holdAnswers(c.answersLate);
    refused.connect();
    if (c.answersLate) {
      keychain.releaseAnswers();  // nothing stored: the user is asked and allows the plugin
      ASSERT_TRUE(pumpUntil(authenticated));
      // Says nothing yet, because an unanswered save may still succeed.
      EXPECT_EQ(refused.status().tokenNote, "");  // the save has not been answered yet
      keychain.holdAnswers(false);
      keychain.releaseAnswers();  // the save fails now
    }
    // The note may follow the authenticated status, so this waits for the note and checks the kind
    // after it.
    ASSERT_TRUE(pumpUntil([&] { return refused.status().tokenNote == note; })) << refused.status().tokenNote;
    EXPECT_TRUE(authenticated());
    EXPECT_TRUE(refused.preferConnected());
    EXPECT_NE(refused.status().details().find(note), std::string::npos);
    EXPECT_FALSE(defaults.contains(refused.tokenKey())) << "the token went nowhere else";

    keychain.failSaves(std::nullopt);
    refused.closeConnection();
    refused.connect();
    // The keychain held nothing, so a new token was granted. Waiting for the stored item as well
    // makes sure that its save is done before the status is judged.
    ASSERT_TRUE(pumpUntil([&] { return authenticated() && !keychain.items().empty(); }));
    pumpFor(0.05);
    // Equal to a plain authenticated status, so the note of the previous connection is gone.
    EXPECT_EQ(refused.status(), VTubeStudioClient::Status::authenticated());
    refused.disconnect();
  }
}

// The keychain may take as long as an unlock prompt stays open: the flow waits for its answers
// without holding up the main loop, and continues when they come.
TEST_F(VTubeStudioClientTest, TheFlowWaitsForTheKeychainsAnswersWithoutBlocking) {
  platform::keychain::InMemoryKeychain keychain;
  keychain.holdAnswers(true);
  VTubeStudioClient later(defaults, KeychainSecretStore(keychain), clock);
  // A function object and not a plain lambda, because it is pointed at the second client later on.
  std::function<Kind()> status = [&] { return later.status().kind; };

  later.connect();
  EXPECT_EQ(status(), Kind::connecting);
  EXPECT_EQ(keychain.heldCalls(), 1u);  // the token lookup
  pumpFor(0.1);
  server.sync();
  // Without the lookup's answer the client cannot know which request comes first, so it sends
  // none.
  EXPECT_TRUE(server.requests().empty());

  keychain.releaseAnswers();  // nothing stored: the user is asked
  ASSERT_TRUE(pumpUntil([&] { return status() == Kind::authenticated; }));
  // The sign-in did not wait for this store: a granted token can be used before it is kept.
  EXPECT_EQ(keychain.heldCalls(), 1u);  // the new token's store, still unanswered
  EXPECT_TRUE(keychain.items().empty());
  keychain.releaseAnswers();
  // Releasing runs the held calls at once, so the item is there without pumping.
  ASSERT_EQ(keychain.items().size(), 1u);
  EXPECT_EQ(keychain.items().begin()->second, "mock-token-1");

  // A stale token, found by the next run: the new one is asked for only once the old one is gone.
  later.closeConnection();
  // Puts a token the server does not know in place of the valid one.
  ASSERT_TRUE(keychain.save(kTokenService, later.tokenKey(), "revoked").ok());
  server.configure({{"issueToken", "fresh-token"}});
  VTubeStudioClient nextRun(defaults, KeychainSecretStore(keychain), clock);
  status = [&] { return nextRun.status().kind; };
  nextRun.connect();
  keychain.releaseAnswers();  // the lookup finds "revoked", which VTube Studio refuses
  ASSERT_TRUE(pumpUntil([&] { return keychain.heldCalls() == 1; }));  // the removal
  server.sync();
  // The removal is still held. The count is taken after a sync and must stay the same while the
  // loop runs, which shows that the new request really waits.
  const size_t tokenRequests = server.requests("AuthenticationTokenRequest").size();
  pumpFor(0.05);
  EXPECT_EQ(server.requests("AuthenticationTokenRequest").size(), tokenRequests);
  keychain.releaseAnswers();
  ASSERT_TRUE(pumpUntil([&] { return status() == Kind::authenticated; }));
  // This last release lets the store of the fresh token through.
  keychain.releaseAnswers();
  EXPECT_EQ(keychain.items().begin()->second, "fresh-token");
}

// The order guards against losing the token: if the program ended between removing the plain copy
// and storing the new one, the user would have to grant permission again. So the copy outlives the
// sign-in and goes when the store is answered.
TEST_F(VTubeStudioClientTest, ALegacyTokenLeavesThePlainSettingsOnlyOnceTheKeychainHoldsIt) {
  platform::keychain::InMemoryKeychain keychain;
  keychain.holdAnswers(true);
  VTubeStudioClient later(defaults, KeychainSecretStore(keychain), clock);
  server.configure({{"validTokens", {"legacy-token"}}});
  defaults.setString(later.tokenKey(), "legacy-token");

  later.connect();
  keychain.releaseAnswers();  // no keychain item: the legacy token is used and its store begins
  ASSERT_TRUE(pumpUntil([&] { return later.status().kind == Kind::authenticated; }));
  EXPECT_EQ(defaults.string(later.tokenKey()), "legacy-token");
  keychain.releaseAnswers();
  EXPECT_EQ(keychain.items().begin()->second, "legacy-token");
  EXPECT_FALSE(defaults.contains(later.tokenKey()));
}

// The profile reshapes a value first and the interpolator smooths the result. The first half of
// the test checks the reshaping by itself, the second half what reaches the server.
TEST_F(VTubeStudioClientTest, TheMappingProfileReshapesAndSmoothsTheOutput) {
  VTSMappingProfile profile;
  profile.modelID = "mock-model";
  MappingChannel yaw;
  yaw.id = "FaceAngleX";
  yaw.inClampEnabled = true;
  yaw.inClampMin = 0;
  yaw.inClampMax = 30;
  yaw.smoothingStrength = 0;
  MappingChannel eyes;
  eyes.id = "EyeOpenLeft";
  // Disabled, so the 100 below must have no effect and 0.5 passes through unchanged.
  eyes.enabled = false;
  eyes.outMapMax = 100;
  profile.channels = {yaw, eyes};
  client->setMappingProfile(profile);

  // 20 of 0 to 30 becomes 0.667 on the default output range, and 60 is clamped to 30 and gives 1.
  // X has no channel and passes through. A repeated id stays repeated, and the order is kept.
  auto reshaped = client->applyMappingProfile({{"FaceAngleX", 20}, {"EyeOpenLeft", 0.5f}, {"FaceAngleX", 60}, {"X", 3}});
  EXPECT_EQ(reshaped, (std::vector<ParameterValue>{{"FaceAngleX", 20.0f / 30}, {"EyeOpenLeft", 0.5f},
                                                   {"FaceAngleX", 1}, {"X", 3}}));
  auto strengths = client->smoothingStrengths(reshaped);
  EXPECT_EQ(strengths.at("FaceAngleX"), 0);
  // An id without a channel gets the default strength of 0.2.
  EXPECT_EQ(strengths.at("X"), 0.2f);

  connectAuthenticated();
  client->sendTracking(faceSnapshot(20), false);
  tickAndSettle();
  auto values = server.requests("InjectParameterDataRequest").back()["data"]["parameterValues"];
  EXPECT_EQ(values[0]["id"], "FaceAngleX");
  EXPECT_NEAR(values[0]["value"].get<double>(), 20.0 / 30, 1e-5);
  client->sendTracking(faceSnapshot(0), false);
  tickAndSettle();
  values = server.requests("InjectParameterDataRequest").back()["data"]["parameterValues"];
  // Even strength 0 smooths a little, with a time constant of 0.016 s: one tick leaves about 35
  // percent, so 0.667 falls to about 0.235 and not to 0.
  EXPECT_NEAR(values[0]["value"].get<double>(), 20.0 / 30 * std::exp(-(1.0 / 60) / 0.016), 1e-4);
}

// The strengths are kept from frame to frame; a new profile between two frames still sets the
// smoothing of the very next one.
TEST_F(VTubeStudioClientTest, AProfileSetBetweenFramesSmoothsTheNextFrame) {
  connectAuthenticated();
  client->sendTracking(faceSnapshot(20), false);
  tickAndSettle();
  client->sendTracking(faceSnapshot(0), false);
  tickAndSettle();
  auto values = server.requests("InjectParameterDataRequest").back()["data"]["parameterValues"];
  // One tick at the default strength leaves about 16.48 of the 20.
  const double afterDefault = 20 * std::exp(-(1.0 / 60) / 0.086);
  EXPECT_NEAR(values[0]["value"].get<double>(), afterDefault, 1e-3);

  VTSMappingProfile profile;
  profile.modelID = "mock-model";
  MappingChannel yaw;
  yaw.id = "FaceAngleX";
  yaw.smoothingStrength = 0;
  profile.channels = {yaw};
  client->setMappingProfile(profile);
  client->sendTracking(faceSnapshot(0), false);
  tickAndSettle();
  values = server.requests("InjectParameterDataRequest").back()["data"]["parameterValues"];
  // With the new strength the next tick leads to about 5.81. Had the kept strengths outlived the
  // profile, it would be about 13.57.
  EXPECT_NEAR(values[0]["value"].get<double>(), afterDefault * std::exp(-(1.0 / 60) / 0.016), 1e-3);
}

// The account name contains host and port, so changing the port also changes which token is looked
// up. Going back to the first server finds its token again, with no new question to the user.
TEST_F(VTubeStudioClientTest, EachEndpointHasItsOwnToken) {
  connectAuthenticated();
  const int firstPort = server.port();
  MockVTSServer other;
  other.configure({{"issueToken", "other-token"}});
  client->setPort(other.port());
  statuses.clear();
  client->connect();
  ASSERT_TRUE(waitFor(Kind::authenticated));
  EXPECT_EQ(statuses, (std::vector<Kind>{Kind::connecting, Kind::waitingForPermission, Kind::authenticated}));
  EXPECT_TRUE(storedTokenBecomes(client->tokenKey(), "other-token"));
  // The fixture cleans up the endpoint in use at the end, which will be the first one again, so
  // this token has to go here.
  secrets.remove(kTokenService, client->tokenKey());

  client->setPort(firstPort);
  statuses.clear();
  client->connect();
  ASSERT_TRUE(waitFor(Kind::authenticated));
  EXPECT_EQ(statuses, (std::vector<Kind>{Kind::connecting, Kind::authenticated}));
  EXPECT_EQ(secrets.load(kTokenService, client->tokenKey()), "mock-token-1");
}

// Has no server and no client of its own: these tests write the settings first and build a client
// afterwards, some of them several times.
class VTubeStudioEndpointTest : public ::testing::Test {
 protected:
  kanvel::testing::TempDir dir;
  platform::DefaultsDomain defaults{"com.tessaforge.kanvel", dir.path()};
  KeychainSecretStore secrets;
  time::FakeClock clock;
};

TEST_F(VTubeStudioEndpointTest, ConnectionFailureWhenNothingListens) {
  const int port = closedLoopbackPort();
  defaults.setInteger("vts.port", port);
  struct Case {
    bool restore;
    bool preferAfter;
  };
  for (const Case& c : {Case{false, false}, Case{true, true}}) {
    VTubeStudioClient client(defaults, secrets, clock);
    // Starts both cases from a set wish, so that false after connect means it was dropped and not
    // that it was never there.
    client.setPreferConnected(true);
    c.restore ? client.restoreConnection() : client.connect();
    ASSERT_TRUE(pumpUntil([&] { return client.status().kind == Kind::error; }));
    // The port is known to the test, so the whole text can be compared, arguments included.
    EXPECT_EQ(client.status().message, L10n::t("vts.error.connect_failed", "127.0.0.1", port));
    EXPECT_NE(client.status().message.find(std::to_string(port)), std::string::npos);
    EXPECT_EQ(client.preferConnected(), c.preferAfter) << "restore " << c.restore;
  }
}

TEST_F(VTubeStudioEndpointTest, InvalidEndpointsOpenNothing) {
  int opened = 0;
  // Counts the sockets that are opened and otherwise builds the real ones.
  auto factory = [&opened](const std::string& url) {
    ++opened;
    return makeSoupWebSocket(url);
  };
  // The nearest values outside the valid ports 1 to 65535.
  for (int64_t port : {0, 65536}) {
    VTubeStudioClient client(defaults, secrets, clock, factory);
    client.setPort(port);
    client.connect();
    // The error is there when connect returns, since nothing had to be waited for.
    EXPECT_EQ(client.status(), VTubeStudioClient::Status::error(L10n::t("vts.error.invalid_host_port")));
    EXPECT_FALSE(client.preferConnected());
  }
  EXPECT_EQ(opened, 0);
}

// Space around the host is ignored, and a host of nothing but space counts as unset. A port
// outside the valid range falls back to 8001 in the same way. JSON values let one table hold
// missing settings, strings and numbers.
TEST_F(VTubeStudioEndpointTest, SettingsAreReadByTheirRules) {
  struct Case {
    json host;
    json port;
    std::string expectedHost;
    int64_t expectedPort;
  };
  const std::vector<Case> cases = {
      {nullptr, nullptr, "127.0.0.1", 8001},
      {"  10.1.2.3\n", "8001", "10.1.2.3", 8001},
      {" \n", 70000, "127.0.0.1", 8001},
      {"localhost", 8002, "localhost", 8002},
      {"localhost", 0, "localhost", 8001},
  };
  for (const Case& c : cases) {
    // The settings carry over from case to case, so a missing one has to be removed explicitly.
    c.host.is_null() ? defaults.remove("vts.host") : defaults.setString("vts.host", c.host.get<std::string>());
    if (c.port.is_null()) defaults.remove("vts.port");
    else if (c.port.is_string()) defaults.setString("vts.port", c.port.get<std::string>());
    else defaults.setInteger("vts.port", c.port.get<int64_t>());
    VTubeStudioClient client(defaults, secrets, clock);
    EXPECT_EQ(client.host(), c.expectedHost);
    EXPECT_EQ(client.port(), c.expectedPort);
    EXPECT_EQ(client.endpointLabel(), c.expectedHost + ":" + std::to_string(c.expectedPort));
  }
  // The trimmed host is not written back until a connection uses it.
  EXPECT_EQ(defaults.string("vts.host"), "localhost");
}

TEST_F(VTubeStudioEndpointTest, AConnectionUsesAndStoresTheTrimmedHost) {
  // Declared before the client, so it is still there when the client is destroyed.
  MockVTSServer server;
  defaults.setInteger("vts.port", server.port());
  std::string openedURL;
  VTubeStudioClient client(defaults, secrets, clock, [&openedURL](const std::string& url) {
    openedURL = url;
    return makeSoupWebSocket(url);
  });
  client.setHost("  127.0.0.1\n");  // as the settings window stores what the user typed
  client.connect();
  // Checked right after connect, which opens the socket itself and does not put it off to the main
  // loop.
  EXPECT_EQ(openedURL, "ws://127.0.0.1:" + std::to_string(server.port()));
  EXPECT_EQ(defaults.string("vts.host"), "127.0.0.1");
  ASSERT_TRUE(pumpUntil([&] { return client.status().kind == Kind::authenticated; }));
  // This fixture does not clean the keychain, so the token granted here is removed by hand.
  secrets.remove(kTokenService, client.tokenKey());
}

}  // namespace
}  // namespace kanvel::vts
