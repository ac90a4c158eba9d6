/*
 * Runs the mapping manager and a real client against a mock VTube Studio server, then checks the
 * requests the server logged, the manager's published state and the mapping file on disk. A
 * typical test connects, which authenticates, creates the missing custom parameters and starts a
 * scan of the loaded model, then edits channels or changes the server's rules, scans again and
 * compares. Request logs accumulate over a whole test, across connections too, so expected counts
 * are running totals. Rules set on the server stay in force until another rule for the same
 * message type replaces them, so their order relative to connecting and rescanning matters.
 */
#include "outputs/vts/VTSMappingManager.h"
#include "platform/time/FakeClock.h"

#include "MockVTSServer.h"
#include "outputs/vts/VTSRecommendedMappingBuilder.h"
#include "outputs/vts/VTubeStudioParameterMapper.h"
#include "platform/defaults/DefaultsDomain.h"
#include "settings/KeychainSecretStore.h"
#include "settings/L10n.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace kanvel::vts {
namespace {

using testing::MockVTSServer;
using testing::pumpFor;
using testing::pumpUntil;
using Kind = VTubeStudioClient::Status::Kind;
using nlohmann::json;

// The time the manager's clock shows, in seconds since the reference date. No test moves that
// clock, so updatedAt can be compared for equality and a profile built here with the same number
// can equal the manager's own.
constexpr double kDate = 800000000;

// Gives an empty string when the file cannot be opened, so two missing files would compare equal.
// The tests that compare texts first make sure that something was saved.
std::string readText(const std::filesystem::path& path) {
  std::ifstream file(path);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Fits creation and deletion requests, whose data carries a parameterName. The order of arrival is
// kept, so a comparison with a list of names checks the order as well.
std::vector<std::string> names(const std::vector<json>& requests) {
  std::vector<std::string> found;
  for (const json& r : requests) found.push_back(r["data"]["parameterName"].get<std::string>());
  return found;
}

// The mock stamps each logged request with the number of its connection, counting from 1, so a
// test that connects twice finds its second session under 2.
std::vector<json> onConnection(const std::vector<json>& requests, int connection) {
  std::vector<json> found;
  for (const json& r : requests) {
    if (r["connection"] == connection) found.push_back(r);
  }
  return found;
}

// The ARKit names that the mock's default parameters do not already cover, in creation order.
std::vector<std::string> expectedCustomNames() {
  // Both sides of the comparison depend on this order, because the creation requests are compared
  // as a sequence. The tests count 50 names once the two covered by default parameters are left
  // out.
  std::vector<std::string> expected;
  for (std::string_view name : VTubeStudioParameterMapper::arkitCustomNames()) {
    if (name != "CheekPuff" && name != "TongueOut") expected.emplace_back(name);
  }
  return expected;
}

// The input ranges the mock declares, as VTube Studio does: signed gaze and MouthX.
VTSRecommendedMappingBuilder::InputRanges declaredByTheMock() {
  // An id missing here is not an error for the builder, which then falls back to its own default
  // input range. The list therefore has to agree with the mock's, or the expected profile differs
  // from the scanned one in the clamps.
  VTSRecommendedMappingBuilder::InputRanges ranges;
  for (const char* id : {"FaceAngleX", "FaceAngleY", "FaceAngleZ", "FacePositionX", "FacePositionY", "FacePositionZ"}) {
    ranges[id] = {-30, 30};
  }
  for (const char* id : {"EyeLeftX", "EyeLeftY", "EyeRightX", "EyeRightY", "MouthX"}) ranges[id] = {-1, 1};
  for (const char* id : {"MouthSmile", "MouthOpen", "Brows", "TongueOut", "EyeOpenLeft", "EyeOpenRight", "CheekPuff",
                         "FaceAngry", "BrowLeftY", "BrowRightY"}) {
    ranges[id] = {0, 1};
  }
  return ranges;
}

// Holds one server, client and manager per test. The members are declared so that what the client
// and the manager borrow, namely the defaults, secrets and clocks, is built before them and
// outlives them. There are two clocks: the client runs on one that a test may advance to let a
// frame go out, while the manager takes its dates from the other, which stands still.
class VTSMappingManagerTest : public ::testing::Test {
 protected:
  VTSMappingManagerTest() {
    L10n::setOverrideLocale("en");
    defaults.setInteger("vts.port", server.port());
    client = std::make_unique<VTubeStudioClient>(defaults, secrets, clock);
    // Each test must start without a token. With a stored one the client sends
    // AuthenticationRequest straight away, as a second connection does, instead of asking for a
    // token first. The destructor removes it again for the next test.
    secrets.remove(kTokenService, client->tokenKey());
    manager = std::make_unique<VTSMappingManager>(*client, VTSMappingProfileStore(dir / "vts-mappings"), dates);
  }
  ~VTSMappingManagerTest() override {
    secrets.remove(kTokenService, client->tokenKey());
    // The manager was given a reference to the client, so it has to go first. The loop then runs
    // for a moment while the server and the clocks still exist. The removal above needs the client
    // for its token key, so it cannot move below the reset.
    manager.reset();
    client.reset();
    pumpFor(0.05);
    L10n::setOverrideLocale(std::nullopt);
  }

  // A failed ASSERT in here leaves this helper and not the test that called it, so a test goes on
  // after a failed connection and may report further failures. The first one is the one to read.
  void connectAndScan() {
    client->connect();
    ASSERT_TRUE(pumpUntil([&] { return client->status().kind == Kind::authenticated; })) << client->status().message;
    waitForScan();
  }
  // Waits for the scan to end, so a scan must already have been started when this is called; with
  // none running the condition holds at once. The published flag is expected to be down as soon as
  // the running scan is gone.
  void waitForScan() {
    ASSERT_TRUE(pumpUntil([&] { return !manager->hasRunningScan(); }));
    EXPECT_FALSE(manager->isScanningMapping());
    server.sync();
  }
  void rescan(bool preserveEdits) {
    manager->rescanMapping(preserveEdits);
    waitForScan();
  }

  // Returns a copy, so changing the result leaves the manager's profile alone. It needs a profile
  // that contains the id, since neither is checked.
  MappingChannel channel(std::string_view id) const { return *manager->mappingProfile()->channel(id); }
  // Goes through updateMappingChannel as a user's edit would, so the values are normalized on the
  // way in and may differ afterwards from what the callback set.
  void edit(std::string_view id, const std::function<void(MappingChannel&)>& change) {
    MappingChannel c = channel(id);
    change(c);
    manager->updateMappingChannel(c);
  }
  std::filesystem::path storedFile() const { return manager->store().filePath("mock-model"); }

  MockVTSServer server;
  kanvel::testing::TempDir dir;
  platform::DefaultsDomain defaults{"com.tessaforge.kanvel", dir.path()};
  KeychainSecretStore secrets;
  time::FakeClock clock;
  time::FakeClock dates{time::monotonicTime(kDate), time::wallTimeFromReferenceDate(kDate)};
  std::unique_ptr<VTubeStudioClient> client;
  std::unique_ptr<VTSMappingManager> manager;
};

// ---- Custom parameters ----

TEST_F(VTSMappingManagerTest, TheFirstAuthenticationCreatesTheMissingCustomParametersAndTheSecondNone) {
  connectAndScan();
  auto created = server.requests("ParameterCreationRequest");
  EXPECT_EQ(names(created), expectedCustomNames());
  for (const json& r : created) {
    EXPECT_EQ(r["data"], (json{{"parameterName", r["data"]["parameterName"]},
                               {"explanation", "kanvel ARKit / iFacialMocap bridge"},
                               {"min", 0},
                               {"max", 1},
                               {"defaultValue", 0}}));
  }
  // All of them before the status became authenticated, that is before the scan's first request.
  size_t lastCreation = 0, firstScan = 0;
  // Finds the last creation and the first scan request in the common log. Zero also stands for not
  // found: if no scan request was logged, firstScan stays 0 and the comparison below fails, as it
  // should.
  for (size_t i = 0; i < server.events().size(); ++i) {
    const std::string type = server.events()[i].value("messageType", "");
    if (type == "ParameterCreationRequest") lastCreation = i;
    if (type == "Live2DParameterListRequest" && firstScan == 0) firstScan = i;
  }
  EXPECT_LT(lastCreation, firstScan);
  EXPECT_TRUE(client->knownParameters().contains("JawOpen"));
  EXPECT_EQ(server.customParameters().size(), 50u);
  EXPECT_TRUE(server.requests("ParameterDeletionRequest").empty());

  // The server keeps its custom parameters between connections, so the total has to stay at 50;
  // creating them again would bring it to 100.
  client->disconnect();
  connectAndScan();
  EXPECT_EQ(server.requests("ParameterCreationRequest").size(), 50u);
  EXPECT_TRUE(server.requests("ParameterDeletionRequest").empty());
}

TEST_F(VTSMappingManagerTest, AChangedMaximumDeletesAndRecreatesOnlyThatParameter) {
  connectAndScan();
  const size_t created = server.requests("ParameterCreationRequest").size();
  // The output range is now 0.5 to 2, but the parameter is expected to be declared from 0 to 2:
  // the maximum follows the mapping and the minimum stays 0. The three edits after this one must
  // cause no request at all.
  edit("JawOpen", [](MappingChannel& c) {
    c.inClampMin = 0;
    c.inClampMax = 1;
    c.outMapMin = 0.5f;
    c.outMapMax = 2;
  });
  edit("EyeBlinkLeft", [](MappingChannel& c) { c.outMapMax = 1.0005f; });  // within the tolerance
  edit("EyeBlinkRight", [](MappingChannel& c) { c.outMapMin = -1; });     // only the minimum
  edit("MouthSmile", [](MappingChannel& c) { c.outMapMax = 5; });         // a default parameter
  rescan(true);

  auto deleted = server.requests("ParameterDeletionRequest");
  ASSERT_EQ(names(deleted), std::vector<std::string>{"JawOpen"});
  auto recreated = server.requests("ParameterCreationRequest");
  // The log already holds the creations of the first connection, so one recreated parameter makes
  // one more than before, and it is the last entry.
  ASSERT_EQ(recreated.size(), created + 1);
  EXPECT_EQ(recreated.back()["data"]["parameterName"], "JawOpen");
  EXPECT_EQ(recreated.back()["data"]["min"], 0);
  EXPECT_EQ(recreated.back()["data"]["max"], 2);
  EXPECT_EQ(server.customParameters()["JawOpen"]["max"], 2);
  EXPECT_TRUE(client->knownParameters().contains("JawOpen"));

  // A refused deletion is followed by the creation all the same.
  server.rule("ParameterDeletionRequest", {{"action", "error"}, {"errorID", 401}, {"message", "Not found."}});
  edit("JawOpen", [](MappingChannel& c) { c.outMapMax = 3; });
  rescan(true);
  EXPECT_EQ(server.requests("ParameterDeletionRequest").size(), 2u);
  EXPECT_EQ(server.requests("ParameterCreationRequest").back()["data"]["max"], 3);
  EXPECT_EQ(manager->mappingError(), std::nullopt);
}

TEST_F(VTSMappingManagerTest, ACreationLoopEndsWithItsConnection) {
  server.rule("ParameterCreationRequest", {{"action", "hold"}});
  client->connect();
  ASSERT_TRUE(pumpUntil([&] { return server.requests("ParameterCreationRequest").size() == 1; }));
  // The rule must change before the second connection, or its first creation would be held as well
  // and it would never become authenticated. The reply already held stays held until it is
  // released below.
  server.rule("ParameterCreationRequest", {{"action", "answer"}});
  client->connect();  // a new connection while the first one's loop waits for its reply
  ASSERT_TRUE(pumpUntil([&] { return client->status().kind == Kind::authenticated; }));
  waitForScan();
  // Released only now, the late reply reaches a loop whose connection has been replaced. If that
  // loop went on, it would send its second creation, and the count for connection 1 or the list
  // for connection 2 would no longer match.
  server.command({{"cmd", "release"}, {"messageType", "ParameterCreationRequest"}});
  pumpFor(0.1);
  server.sync();

  auto created = server.requests("ParameterCreationRequest");
  EXPECT_EQ(onConnection(created, 1).size(), 1u);
  // VTube Studio made the first one before its reply was held; the new connection makes the rest once.
  std::vector<std::string> rest = expectedCustomNames();
  rest.erase(rest.begin());
  EXPECT_EQ(names(onConnection(created, 2)), rest);
}

TEST_F(VTSMappingManagerTest, AParameterDeletedButNotRecreatedIsNoLongerInjected) {
  connectAndScan();
  edit("JawOpen", [](MappingChannel& c) { c.outMapMax = 2; });
  // Set after the first scan, so that JawOpen exists and is known before the rescan deletes it and
  // its creation is refused.
  server.rule("ParameterCreationRequest", {{"action", "error"}, {"errorID", 350}, {"message", "Refused."}});
  rescan(true);
  ASSERT_EQ(server.requests("ParameterDeletionRequest").size(), 1u);
  EXPECT_FALSE(client->knownParameters().contains("JawOpen"));

  // VTube Studio refuses a whole injection that names a parameter it lacks.
  TrackingSnapshot snapshot;
  // The face carries a jawOpen value, so JawOpen would be among the injected values if the client
  // still counted it as known. The list is asserted to be non-empty below because the loop over an
  // empty one would prove nothing.
  snapshot.trackedFaceCount = 1;
  snapshot.blendshapes = {{"jawOpen", 0.4f}};
  client->sendTracking(snapshot, true);
  clock.advance(time::Seconds(1.0 / 60));
  ASSERT_TRUE(pumpUntil([&] {
    return !server.requests("InjectParameterDataRequest").empty() && !client->injectionInFlight();
  }));
  const json injected = server.requests("InjectParameterDataRequest").back()["data"]["parameterValues"];
  ASSERT_FALSE(injected.empty());
  for (const json& value : injected) EXPECT_NE(value["id"], "JawOpen");
  EXPECT_EQ(client->status().kind, Kind::authenticated);
}

TEST_F(VTSMappingManagerTest, TheRangeUpdateOfALoadStaysWithItsConnection) {
  connectAndScan();
  VTSMappingProfile loaded = *manager->mappingProfile();
  ASSERT_EQ(writeMappingFile(dir / "exported.json", loaded), std::nullopt);
  ASSERT_TRUE(manager->loadMappingProfile(dir / "exported.json"));
  // The loop is not run between the load and this call, so the work the load queued is still
  // pending when the connection changes. If it leaked into the new connection, a request of its
  // own could come ahead of the authentication there.
  client->connect();  // before the load's range update got its turn
  ASSERT_TRUE(pumpUntil([&] { return client->status().kind == Kind::authenticated; }));
  waitForScan();
  std::vector<json> second = onConnection(server.requests(), 2);
  ASSERT_FALSE(second.empty());
  EXPECT_EQ(second[0]["messageType"], "AuthenticationRequest");
  EXPECT_EQ(onConnection(server.requests("InputParameterListRequest"), 1).size(), 2u);  // authentication and scan
}

// ---- Scan adoption ----

TEST_F(VTSMappingManagerTest, AModelNeverMappedTakesTheRecommendedMappingAndStoresIt) {
  std::vector<bool> scanning;
  // Connected before the client, so that both changes of the flag are seen, the start of the scan
  // and its end.
  manager->signalIsScanningMappingChanged().connect([&](const bool& s) { scanning.push_back(s); });
  connectAndScan();
  EXPECT_EQ(scanning, (std::vector<bool>{true, false}));
  ASSERT_TRUE(manager->mappingProfile().has_value());
  const VTSMappingProfile& profile = *manager->mappingProfile();
  // Built from the same input as the scan has: the mock's one Live2D parameter, no expressions,
  // the fixed date and the declared ranges. It has to be normalized too before it can equal the
  // manager's profile.
  VTSMappingProfile expected = VTSRecommendedMappingBuilder::build(
      "mock-model", "Mock Model", {{"ParamAngleX", 0, -30, 30, 0}}, {}, kDate, declaredByTheMock());
  expected.normalizeChannels();
  EXPECT_EQ(profile, expected);
  EXPECT_EQ(channel("FaceAngleX").live2DParamID, "ParamAngleX");
  EXPECT_EQ(channel("FaceAngleX").confidence, MappingConfidence::fuzzy);
  EXPECT_FALSE(manager->mappingDirty());
  EXPECT_EQ(manager->mappingBaseline(), profile);
  EXPECT_EQ(manager->live2DParameters(), (std::vector<VTSLive2DParameter>{{"ParamAngleX", 0, -30, 30, 0}}));
  EXPECT_EQ(client->live2DParameters(), manager->live2DParameters());
  EXPECT_EQ(manager->store().load("mock-model", kDate), profile);
  EXPECT_EQ(client->mappingProfile(), profile);  // what every frame goes through
  EXPECT_EQ(server.requests("ExpressionStateRequest")[0]["data"], (json{{"details", true}}));
}

TEST_F(VTSMappingManagerTest, TheRecommendationTakesVTubeStudiosInputRangesSoANeutralFaceRests) {
  server.configure({{"live2DParameters", json::array({{{"name", "ParamEyeBallY"}, {"value", 0}, {"min", -1},
                                                       {"max", 1}, {"defaultValue", 0}}})}});
  server.configure({{"defaultRanges", {{"EyeLeftY", {-1, 1}}, {"FaceAngleX", {-45, 45}}}}});
  connectAndScan();
  // The declared range makes the difference at rest. From -1 to 1, an input of 0 lies halfway, and
  // halfway through the output range of -1 to 1 is 0. From 0 to 1, the same input would be the
  // lower end and give -1.
  const MappingChannel gaze = channel("EyeLeftY");
  EXPECT_EQ(gaze.live2DParamID, "ParamEyeBallY");
  EXPECT_EQ(gaze.inClampMin, -1);
  EXPECT_EQ(gaze.inClampMax, 1);
  EXPECT_FLOAT_EQ(gaze.evaluate(0), 0);  // the eyes look straight ahead, not at the parameter's minimum
  EXPECT_EQ(channel("FaceAngleX").inClampMin, -45);
  EXPECT_EQ(channel("MouthX").inClampMin, 0);  // not in the list: the default range
}

TEST_F(VTSMappingManagerTest, AStoredMappingKeepsItsRangesWhateverVTubeStudioDeclares) {
  VTSMappingProfile stored;
  stored.modelID = "mock-model";
  stored.modelName = "Mock Model";
  MappingChannel gaze;
  gaze.id = "EyeLeftY";  // saved with the range an earlier recommendation gave it
  stored.channels = {gaze};
  ASSERT_EQ(manager->store().save(stored), std::nullopt);
  connectAndScan();
  EXPECT_EQ(channel("EyeLeftY").inClampMin, 0);
  EXPECT_EQ(channel("EyeLeftY").inClampMax, 1);
  EXPECT_EQ(channel("EyeLeftX").inClampMin, -1);  // a channel the file lacks is recommended afresh
}

TEST_F(VTSMappingManagerTest, AStoredMappingKeepsItsEditsAndIsTheBaseline) {
  VTSMappingProfile stored;
  stored.modelID = "mock-model";
  stored.modelName = "Mock Model";
  // The channel names no Live2D parameter. The scan is expected to fill in ParamAngleX and still
  // leave the two edited numbers, -10 and 7, as they were.
  MappingChannel yaw;
  yaw.id = "FaceAngleX";
  yaw.inClampMin = -10;
  yaw.outMapMax = 7;
  stored.channels = {yaw};
  ASSERT_EQ(manager->store().save(stored), std::nullopt);
  const std::string fileBefore = readText(storedFile());

  connectAndScan();
  EXPECT_EQ(manager->mappingProfile()->channels.size(), 71u);
  EXPECT_EQ(channel("FaceAngleX").inClampMin, -10);
  EXPECT_EQ(channel("FaceAngleX").outMapMax, 7);
  EXPECT_EQ(channel("FaceAngleX").live2DParamID, "ParamAngleX");
  ASSERT_TRUE(manager->mappingBaseline().has_value());
  // The baseline is what the file held, one channel, and not the merged profile of 71. That
  // difference is why the mapping counts as changed although nobody edited it, and the file itself
  // is not rewritten.
  EXPECT_EQ(manager->mappingBaseline()->channels.size(), 1u);
  EXPECT_TRUE(manager->mappingDirty());  // the merge added channels the file lacks
  EXPECT_EQ(readText(storedFile()), fileBefore);
}

TEST_F(VTSMappingManagerTest, UnsavedEditsSurviveAReconnectionToTheSameModel) {
  connectAndScan();
  edit("FaceAngleZ", [](MappingChannel& c) { c.smoothingStrength = 0.9f; });
  EXPECT_TRUE(manager->mappingDirty());
  const auto baseline = manager->mappingBaseline();

  client->disconnect();
  EXPECT_TRUE(manager->live2DParameters().empty());
  EXPECT_EQ(channel("FaceAngleZ").smoothingStrength, 0.9f);
  connectAndScan();
  EXPECT_EQ(channel("FaceAngleZ").smoothingStrength, 0.9f);
  EXPECT_TRUE(manager->mappingDirty());
  EXPECT_EQ(manager->mappingBaseline(), baseline);
  // The file still has 0.2, so the 0.9 can have come from memory alone: neither the disconnection
  // nor the new scan saved it.
  EXPECT_EQ(manager->store().load("mock-model", kDate)->channel("FaceAngleZ")->smoothingStrength, 0.2f);
}

TEST_F(VTSMappingManagerTest, ARescanThatDiscardsEditsStoresTheRecommendation) {
  connectAndScan();
  edit("FaceAngleZ", [](MappingChannel& c) { c.outMapMax = 99; });
  // Puts one edit in the file and leaves the next one, 42, in memory, so the rescan has to discard
  // both kinds.
  ASSERT_TRUE(manager->saveMappingProfile());
  EXPECT_EQ(manager->store().load("mock-model", kDate)->channel("FaceAngleZ")->outMapMax, 99);
  edit("FaceAngleY", [](MappingChannel& c) { c.outMapMax = 42; });

  rescan(false);
  EXPECT_EQ(channel("FaceAngleZ").outMapMax, 30);
  EXPECT_EQ(channel("FaceAngleY").outMapMax, 30);
  EXPECT_FALSE(manager->mappingDirty());
  EXPECT_EQ(manager->store().load("mock-model", kDate)->channel("FaceAngleZ")->outMapMax, 30);
  EXPECT_EQ(manager->mappingBaseline(), manager->mappingProfile());
}

TEST_F(VTSMappingManagerTest, ModelLessAndFailedScansShowTheirErrorAndKeepTheProfile) {
  connectAndScan();
  const auto profile = manager->mappingProfile();

  server.configure({{"modelLoaded", false}});
  rescan(true);
  EXPECT_EQ(manager->mappingError(), L10n::t("vts.mapping.no_model"));
  EXPECT_TRUE(manager->live2DParameters().empty());
  EXPECT_EQ(manager->mappingProfile(), profile);

  server.configure({{"modelLoaded", true}});
  server.rule("Live2DParameterListRequest", {{"action", "error"}, {"errorID", 1}, {"message", "Model busy."}});
  rescan(true);
  EXPECT_EQ(manager->mappingError(), "Model busy.");
  EXPECT_EQ(manager->mappingProfile(), profile);

  server.rule("Live2DParameterListRequest", {{"action", "answer"}});
  rescan(true);
  EXPECT_EQ(manager->mappingError(), std::nullopt);
  EXPECT_EQ(manager->live2DParameters().size(), 1u);

  // There is no loop run between these calls and the checks: without a connection the refusal must
  // be immediate and leave no scan behind.
  client->closeConnection();
  manager->rescanMapping(true);
  EXPECT_EQ(manager->mappingError(), L10n::t("vts.mapping.need_connection"));
  EXPECT_FALSE(manager->hasRunningScan());
}

TEST_F(VTSMappingManagerTest, ExpressionsDecideBetweenExactAndFuzzyAndTheirFailureOnlyDegrades) {
  struct Case {
    json expressions;
    bool fail;
    MappingConfidence confidence;
  };
  const json usingAngle = json::array({{{"name", "smile"}, {"parameters", {{{"name", "ParamAngleX"}}}}}});
  const std::vector<Case> cases = {
      {json::array(), false, MappingConfidence::fuzzy},
      {usingAngle, false, MappingConfidence::exact},
      {usingAngle, true, MappingConfidence::fuzzy},
  };
  connectAndScan();
  for (const Case& c : cases) {
    server.configure({{"expressions", c.expressions}});
    server.rule("ExpressionStateRequest", c.fail ? json{{"action", "error"}, {"errorID", 1}} : json{{"action", "answer"}});
    // The edits are discarded so that the recommendation is built afresh and no confidence carries
    // over from the case before. The last case has the same expressions as the second, so its
    // fuzzy result comes from the failed request alone.
    rescan(false);
    EXPECT_EQ(channel("FaceAngleX").confidence, c.confidence) << c.expressions.dump() << c.fail;
    EXPECT_EQ(manager->mappingError(), std::nullopt);
  }
}

TEST_F(VTSMappingManagerTest, ATeardownCancelsTheScanQuietly) {
  server.rule("Live2DParameterListRequest", {{"action", "hold"}});
  client->connect();
  ASSERT_TRUE(pumpUntil([&] { return server.requests("Live2DParameterListRequest").size() == 1; }));
  EXPECT_TRUE(manager->isScanningMapping());
  // The checks follow without running the loop, so closing must itself end the scan. An empty
  // error shows that a cancelled scan is not reported as a failed one.
  client->closeConnection();
  EXPECT_FALSE(manager->isScanningMapping());
  EXPECT_FALSE(manager->hasRunningScan());
  EXPECT_EQ(manager->mappingError(), std::nullopt);
  EXPECT_EQ(manager->mappingProfile(), std::nullopt);
}

TEST_F(VTSMappingManagerTest, ANewRescanReplacesTheRunningOne) {
  connectAndScan();
  const size_t expressionRequests = server.requests("ExpressionStateRequest").size();
  server.rule("Live2DParameterListRequest", {{"action", "hold"}});
  manager->rescanMapping(true);
  // The first list request came from connecting, the second belongs to the scan about to be
  // replaced and the third to the one replacing it.
  ASSERT_TRUE(pumpUntil([&] { return server.requests("Live2DParameterListRequest").size() == 2; }));
  manager->rescanMapping(true);
  ASSERT_TRUE(pumpUntil([&] { return server.requests("Live2DParameterListRequest").size() == 3; }));
  // Both rules have to be in place before the release, so that the newer scan stops at its
  // expression request and can be observed there.
  server.rule("Live2DParameterListRequest", {{"action", "answer"}});
  server.rule("ExpressionStateRequest", {{"action", "hold"}});
  server.command({{"cmd", "release"}, {"messageType", "Live2DParameterListRequest"}});
  // The replaced scan's answer comes first; it must not end the newer scan's published state while
  // the newer one waits for the expressions.
  ASSERT_TRUE(pumpUntil([&] { return server.requests("ExpressionStateRequest").size() > expressionRequests; }));
  EXPECT_TRUE(manager->isScanningMapping());
  server.rule("ExpressionStateRequest", {{"action", "answer"}});
  server.command({{"cmd", "release"}, {"messageType", "ExpressionStateRequest"}});
  waitForScan();
  // One more and not two: the replaced scan got its list answer but must not have gone on to ask
  // for expressions.
  EXPECT_EQ(server.requests("ExpressionStateRequest").size(), expressionRequests + 1);
}

// ---- Profile management ----

TEST_F(VTSMappingManagerTest, EditsSaveAndRevert) {
  connectAndScan();
  const MappingChannel original = channel("MouthOpen");
  edit("MouthOpen", [](MappingChannel& c) {
    c.outMapMax = 4;
    c.outClampMax = 100;   // follows the map
    c.smoothingStrength = 3;  // clamped
  });
  EXPECT_TRUE(manager->mappingDirty());
  EXPECT_EQ(channel("MouthOpen").outClampMax, 4);
  EXPECT_EQ(channel("MouthOpen").smoothingStrength, 1);
  EXPECT_EQ(manager->mappingProfile()->updatedAt, kDate);

  // The mapping counts as changed by comparison with the baseline, not because an edit once
  // happened, so putting the old values back clears it.
  manager->updateMappingChannel(original);  // back to exactly the saved state
  EXPECT_FALSE(manager->mappingDirty());

  edit("MouthOpen", [](MappingChannel& c) { c.outMapMax = 4; });
  ASSERT_TRUE(manager->saveMappingProfile());
  EXPECT_FALSE(manager->mappingDirty());
  edit("MouthOpen", [](MappingChannel& c) { c.outMapMax = 9; });
  std::filesystem::remove(storedFile());  // a revert after a save does not read the file
  ASSERT_TRUE(manager->revertMappingProfile());
  EXPECT_EQ(channel("MouthOpen").outMapMax, 4);
  EXPECT_FALSE(manager->mappingDirty());
}

TEST_F(VTSMappingManagerTest, RevertWithoutABaselineReadsTheStoredFileOrFails) {
  // With no profile at all, a revert fails without an error message. Further down there is a
  // profile but neither a baseline nor a file, and that failure does set one.
  EXPECT_FALSE(manager->revertMappingProfile());
  EXPECT_EQ(manager->mappingError(), std::nullopt);

  VTSMappingProfile profile;
  profile.modelID = "mock-model";
  MappingChannel c;
  c.id = "FaceAngleX";
  profile.channels = {c};
  manager->applyMappingProfileInMemory(profile, true);
  EXPECT_TRUE(manager->mappingDirty());
  EXPECT_FALSE(manager->revertMappingProfile());
  EXPECT_EQ(manager->mappingError(), L10n::t("vts.mapping.no_profile"));
  EXPECT_EQ(manager->mappingProfile()->channels.size(), 1u);

  c.outMapMax = 6;
  profile.channels = {c};
  ASSERT_EQ(manager->store().save(profile), std::nullopt);
  ASSERT_TRUE(manager->revertMappingProfile());
  EXPECT_EQ(channel("FaceAngleX").outMapMax, 6);
  EXPECT_EQ(manager->mappingBaseline()->channels.size(), 1u);
  EXPECT_FALSE(manager->mappingDirty());
  EXPECT_EQ(manager->mappingError(), std::nullopt);
}

TEST_F(VTSMappingManagerTest, WithoutAProfileThereIsNothingToSaveOrEdit) {
  MappingChannel c;
  c.id = "FaceAngleX";
  manager->updateMappingChannel(c);
  EXPECT_EQ(manager->mappingProfile(), std::nullopt);
  EXPECT_FALSE(manager->saveMappingProfile());
  EXPECT_EQ(manager->mappingError(), L10n::t("vts.mapping.no_profile"));
  EXPECT_FALSE(manager->saveMappingProfileAs(dir / "out.json"));
  EXPECT_FALSE(std::filesystem::exists(dir / "out.json"));
}

TEST_F(VTSMappingManagerTest, AFileFromAnotherModelIsLoadedAsTheCurrentModelsMapping) {
  connectAndScan();
  VTSMappingProfile other;
  other.modelID = "other-model";
  MappingChannel jaw;
  jaw.id = "JawOpen";
  jaw.outMapMax = 2;
  other.channels = {jaw};
  ASSERT_EQ(writeMappingFile(dir / "exported.json", other), std::nullopt);
  // An unsaved edit that the load must drop: afterwards the profile has the file's one channel and
  // counts as unchanged.
  edit("MouthOpen", [](MappingChannel& c) { c.outMapMax = 4; });

  ASSERT_TRUE(manager->loadMappingProfile(dir / "exported.json"));
  EXPECT_EQ(manager->mappingProfile()->modelID, "mock-model");
  EXPECT_EQ(manager->mappingProfile()->modelName, "Mock Model");
  EXPECT_EQ(manager->mappingProfile()->channels.size(), 1u);
  EXPECT_FALSE(manager->mappingDirty());
  EXPECT_EQ(manager->mappingBaseline(), manager->mappingProfile());
  EXPECT_EQ(manager->store().load("mock-model", kDate)->channels.size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(manager->store().filePath("other-model")));

  // The custom parameter follows the loaded range.
  ASSERT_TRUE(pumpUntil([&] { return server.requests("ParameterDeletionRequest").size() == 1; }));
  // The creation follows the deletion as a separate request, so it needs its own wait. Taking the
  // last entry is fine here because connecting has already logged creations.
  ASSERT_TRUE(pumpUntil([&] { return server.requests("ParameterCreationRequest").back()["data"]["max"] == 2; }));
  EXPECT_EQ(server.requests("ParameterDeletionRequest")[0]["data"]["parameterName"], "JawOpen");
}

TEST_F(VTSMappingManagerTest, ABadFileChangesNothing) {
  connectAndScan();
  edit("MouthOpen", [](MappingChannel& c) { c.outMapMax = 4; });
  const auto before = manager->mappingProfile();
  // Valid JSON with a number where the model ID should be text, so it is the content that gets
  // refused and not the syntax.
  std::ofstream(dir / "bad.json") << R"({"modelID": 5})";
  EXPECT_FALSE(manager->loadMappingProfile(dir / "bad.json"));
  EXPECT_NE(manager->mappingError()->find("bad.json"), std::string::npos);
  EXPECT_EQ(manager->mappingProfile(), before);
  EXPECT_TRUE(manager->mappingDirty());
  EXPECT_FALSE(manager->loadMappingProfile(dir / "missing.json"));
}

TEST_F(VTSMappingManagerTest, SaveAsExportsAndStores) {
  connectAndScan();
  edit("MouthOpen", [](MappingChannel& c) { c.outMapMax = 4; });
  ASSERT_TRUE(manager->saveMappingProfileAs(dir / "export.json"));
  EXPECT_FALSE(manager->mappingDirty());
  json exported = json::parse(readText(dir / "export.json"));
  EXPECT_EQ(exported["format"], "kanvel-vts-mapping");
  EXPECT_EQ(exported["formatVersion"], 1);
  EXPECT_EQ(exported["modelID"], "mock-model");
  EXPECT_EQ(readText(dir / "export.json"), readText(storedFile()));

  // A folder in the place of the target file makes the export fail without any change to
  // permissions.
  std::filesystem::create_directories(dir / "a-folder");
  EXPECT_FALSE(manager->saveMappingProfileAs(dir / "a-folder"));
  EXPECT_TRUE(manager->mappingError().has_value());
}

}  // namespace
}  // namespace kanvel::vts
