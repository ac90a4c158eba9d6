/*
 * Drives the tracker bridge from end to end against scripted engine libraries loaded from disk,
 * and checks status codes, error texts and the dictionaries that pass in both directions. A bridge
 * test fills a script, hands it to the engine, boots the tracker and submits a frame; the engine
 * keeps the options and the frame for inspection and answers by callback as scripted. Test and
 * bridge open the same library and so share its state within the process, which is how a script
 * set here governs the bridge's calls. After a change the script has to be handed over again.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/cf/Geometry.h"
#include "platform/time/GLibClock.h"
#include "tracking/facebridge/CFBuilders.h"
#include "tracking/facebridge/TestEngine.h"
#include "tracking/facetracker/FaceCVATracker.h"
#include "support/TempDir.h"

namespace kanvel {
namespace {

using namespace test;
namespace fs = std::filesystem;

// The scripted engine, opened by the test as well so that its script survives the bridge's
// dlclose in tearDown.
class TestEngine {
 public:
  // A failed open leaves handle_ null. The methods that look up a symbol need a real handle, so a
  // test has to check loaded() before it calls them.
  explicit TestEngine(const char* path) : path_(path), handle_(::dlopen(path, RTLD_NOW | RTLD_LOCAL)) {}
  ~TestEngine() {
    if (handle_ != nullptr) {
      script({});  // drops the dictionaries the engine holds for the test
      ::dlclose(handle_);
    }
  }
  bool loaded() const { return handle_ != nullptr; }
  const char* path() const { return path_; }
  void script(const KanvelTestEngineScript& s) { symbol<KanvelTestEngineSetScriptFunction>("KanvelTestEngineSetScript")(&s); }
  // The engine hands out a reference that the caller owns. adopt takes it over without adding
  // another, so the Ref releases it exactly once.
  cf::Ref<cf::Dictionary> lastOptions() {
    return cf::Ref<cf::Dictionary>::adopt(symbol<KanvelTestEngineCopyDictionaryFunction>("KanvelTestEngineCopyLastOptions")());
  }
  cf::Ref<cf::Dictionary> lastFrame() {
    return cf::Ref<cf::Dictionary>::adopt(symbol<KanvelTestEngineCopyDictionaryFunction>("KanvelTestEngineCopyLastFrame")());
  }
  int processCount() { return symbol<KanvelTestEngineCountFunction>("KanvelTestEngineProcessCount")(); }
  int lateDeliveries() { return symbol<KanvelTestEngineCountFunction>("KanvelTestEngineLateDeliveries")(); }
  void join() { symbol<KanvelTestEngineWaitFunction>("KanvelTestEngineJoinLateCallbacks")(); }

 private:
  // dlsym returns an untyped pointer, so the caller names the function type. It has to match the
  // exported function, because the cast is not checked.
  template <typename F>
  F symbol(const char* name) {
    return reinterpret_cast<F>(::dlsym(handle_, name));
  }
  const char* path_;
  void* handle_;
};

// The process id keeps test processes that run at the same time from sharing one probe file.
// Within a process the path stays the same, so a test that depends on the file's state removes it
// first.
fs::path probePath() { return fs::path(::testing::TempDir()) / ("key-probe-" + std::to_string(::getpid()) + ".txt"); }

FaceCVATracker::Configuration configurationFor(const char* enginePath) {
  FaceCVATracker::Configuration configuration;
  // The fixed framework path does not exist here, so the binding falls through to the engine.
  configuration.libraryCandidates = {FaceCVATracker::kFrameworkPath, enginePath};
  // Sends the probe to the temporary folder, where the probe tests look for it.
  configuration.keyProbePath = probePath();
  return configuration;
}

// One tracked face and one detection with the same rectangle; the id lets a test tell which
// scripted result reached the output.
cf::Ref<cf::Dictionary> sampleResult(const std::string& id) {
  return dict({{"tracked_faces", arr({dict({{"face_id", str(id)}, {"Rect", rect(0.1, 0.2, 0.3, 0.4)}})})},
               {"DetectedFacesArray", arr({dict({{"Rect", rect(0.1, 0.2, 0.3, 0.4)}})})}});
}

// A 4:2:0 frame has half as many chroma rows as luma rows, and interleaved chroma takes as many
// bytes per row as luma: 48 rows of 64 bytes here, and 24 rows of 64 below.
const std::uint8_t kPixels[64 * 48] = {};
const std::uint8_t kChroma[64 * 24] = {};
FaceCVAFramePlanes plane(std::uint32_t format = facekit::kPixelFormat420f) { return {format, 64, 48, kPixels, 64, kChroma, 64}; }

class BridgeTest : public ::testing::Test {
 protected:
  // Declared before the tracker because the tracker's configuration uses its path. Members are
  // destroyed in reverse order, so the tracker also goes first, while the library and its script
  // are still there.
  TestEngine engine{KANVEL_TEST_ENGINE_FULL};
  FaceCVATracker tracker{configurationFor(engine.path()), time::GLibClock::shared()};
  KanvelTestEngineScript script;

  void SetUp() override {
    ASSERT_TRUE(engine.loaded()) << ::dlerror();
    scriptResult(sampleResult("face"));
  }
  // The script carries a bare pointer and this Ref ends with the call, so the dictionary lives on
  // through the reference the engine holds. The whole script is sent, including other fields a
  // test has changed beforehand.
  void scriptResult(cf::Ref<cf::Dictionary> result) {
    script.result = result.get();
    engine.script(script);
  }
  void boot() {
    FaceCVAError error;
    ASSERT_TRUE(tracker.bootstrap(&error)) << error.description;
  }
  // Width and height are passed apart from the planes, which stay at 64 by 48, so a test can claim
  // 1440 by 1080 without a larger buffer. The timestamp is fixed at 2.5 seconds, and the result
  // lands in the fixture's output.
  std::int64_t process(const std::vector<FaceCVADetectedFaceBox>& faces = {}, std::uint64_t width = 64, std::uint64_t height = 48,
                       std::uint32_t lux = 0, const FaceCVACameraIntrinsics* intrinsics = nullptr) {
    const auto buffer = plane();
    return tracker.processPixelBuffer(&buffer, width, height, faces, 2.5, lux, intrinsics, &output);
  }
  std::optional<FaceCVAFrameOutput> output;
};

// The last three codes lie outside the known range of 0 to 7, on both sides, and must yield a text
// as well.
TEST(FaceCVATrackerStatus, DescribesEveryCode) {
  struct Case { std::int64_t code; const char* text; };
  const Case cases[] = {{0, "ok"}, {1, "invalid argument"}, {2, "symbol bind failed"}, {3, "tracker creation failed"},
                        {4, "unsupported pixel format"}, {5, "decode failed"}, {6, "semantics failed"}, {7, "callback timeout"},
                        {8, "unknown"}, {-1, "unknown"}, {12, "unknown"}};
  for (const auto& c : cases) EXPECT_EQ(FaceCVATracker::describeStatus(c.code), c.text) << c.code;
}

// Binding can fail in three ways: no library opens, a required function is missing, or a required
// key is absent or not a string. All of them share code 2, so the text is what tells them apart.
TEST(FaceCVATrackerBinding, FailuresReportCodeTwoAndTheirTexts) {
  struct Case { std::vector<fs::path> candidates; std::string errorPrefix; };
  const Case cases[] = {
      {{FaceCVATracker::kFrameworkPath, "/nonexistent/libkanvel-facekit.so"}, "dlopen failed: "},
      {{KANVEL_TEST_ENGINE_MISSING_FUNCTION}, "Required CVAFaceTracking symbols missing"},
      {{KANVEL_TEST_ENGINE_MISSING_KEY}, "Required FaceKit dictionary keys missing"},
      {{KANVEL_TEST_ENGINE_NON_STRING_KEY}, "Required FaceKit dictionary keys missing"},
  };
  for (const auto& c : cases) {
    FaceCVATracker::Configuration configuration;
    configuration.libraryCandidates = c.candidates;
    FaceCVATracker tracker(configuration, time::GLibClock::shared());
    FaceCVAError error;
    EXPECT_FALSE(tracker.bootstrap(&error));
    EXPECT_EQ(error.domain, "FaceCVA");
    EXPECT_EQ(error.code, 2);
    // rfind with position 0 can match only at the start, so this tests for a prefix. The rest of a
    // dlopen message depends on the system.
    EXPECT_EQ(error.description.rfind(c.errorPrefix, 0), 0u) << error.description;
    ASSERT_TRUE(tracker.lastError());
    EXPECT_EQ(tracker.lastError()->rfind(c.errorPrefix, 0), 0u);
    EXPECT_FALSE(tracker.ready());
    EXPECT_EQ(tracker.keys().callback, nullptr);  // ends unbound
    std::optional<FaceCVAFrameOutput> output;
    const auto buffer = plane();
    // Arguments are good here, so the status 1 comes from the tracker not being ready.
    EXPECT_EQ(tracker.processPixelBuffer(&buffer, 64, 48, {}, 0, 0, nullptr, &output), 1);
  }
}

// The engine runs inside the process: one that someone else could have put in place or changed is
// never opened, whether the configuration names it or it is found through KANVEL_LIBRARY_DIR.
TEST(FaceCVATrackerBinding, AnEngineOthersCouldReplaceIsNeverOpened) {
  kanvel::testing::TempDir scratch;
  // Resolves links in the temporary path, so that the only link in play is the one made below.
  const fs::path root = fs::canonical(scratch.path());
  // Puts a working engine into the folder. The fixed mode gives other users no write access to the
  // file itself, so a rejection has to come from a folder or from the owner.
  auto install = [](const fs::path& folder) {
    fs::create_directories(folder);
    const fs::path path = folder / FaceCVATracker::kEngineLibraryName;
    fs::copy_file(KANVEL_TEST_ENGINE_FULL, path, fs::copy_options::overwrite_existing);
    fs::permissions(path, fs::perms(0755), fs::perm_options::replace);
    return path;
  };
  // RTLD_NOLOAD returns a handle only if the library is already in the process, so asking does not
  // load it. A handle that does come back adds to the reference count and is closed at once.
  auto loaded = [](const fs::path& path) {
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr) ::dlclose(handle);
    return handle != nullptr;
  };
  fs::create_directories(root / "open");
  // Set in a separate step because the process's umask would take bits away from a newly created
  // folder.
  fs::permissions(root / "open", fs::perms(0777), fs::perm_options::replace);
  // The engine sits one level below the open folder, so looking at the file's own folder is not
  // enough; the parents count too.
  const fs::path underOpen = install(root / "open" / "lib");
  fs::create_directories(root / "closed");
  // The link's own folder is not opened up. The rejection depends on following the link to where
  // the file really is.
  fs::create_symlink(underOpen, root / "closed" / "link.so");
  const fs::path theirs = install(root / "theirs");
  // Giving a file away needs privileges that an ordinary test run lacks. The case for a foreign
  // owner is added only when this succeeded.
  const bool asRoot = ::lchown(theirs.c_str(), 65534, 65534) == 0;

  struct Case { std::string label; fs::path path; std::string reason; };
  std::vector<Case> cases = {
      {"under a world-writable folder", underOpen, "writable by other users"},
      {"a link into a writable folder", root / "closed" / "link.so", "writable by other users"},
  };
  if (asRoot) cases.push_back({"another user's file", theirs, "owned by another user"});
  for (const auto& c : cases) {
    FaceCVATracker::Configuration configuration;
    configuration.libraryCandidates = {c.path};
    FaceCVATracker tracker(configuration, time::GLibClock::shared());
    FaceCVAError error;
    EXPECT_FALSE(tracker.bootstrap(&error)) << c.label;
    EXPECT_EQ(error.code, 2) << c.label;
    ASSERT_TRUE(tracker.lastError()) << c.label;
    EXPECT_NE(tracker.lastError()->find(c.reason), std::string::npos) << c.label << ": " << *tracker.lastError();
    EXPECT_NE(tracker.lastError()->find(c.path.string()), std::string::npos) << *tracker.lastError();
  }
  EXPECT_FALSE(loaded(underOpen)) << "the engine under the open folder was loaded";
  EXPECT_FALSE(loaded(theirs)) << "another user's engine was loaded";

  // The folder override is held to the same rule.
  const char* previous = std::getenv("KANVEL_LIBRARY_DIR");
  // Copied into a string because the pointer from getenv may become invalid once setenv changes
  // the variable.
  const std::optional<std::string> kept = previous ? std::optional<std::string>(previous) : std::nullopt;
  ::setenv("KANVEL_LIBRARY_DIR", (root / "open" / "lib").c_str(), 1);
  {
    // Built after the variable is set, so that the default candidates take the folder into
    // account.
    FaceCVATracker::Configuration configuration = FaceCVATracker::defaultConfiguration();
    configuration.keyProbePath = probePath();
    FaceCVATracker overridden(configuration, time::GLibClock::shared());
    EXPECT_FALSE(overridden.bootstrap(nullptr));
    ASSERT_TRUE(overridden.lastError());
    EXPECT_NE(overridden.lastError()->find("writable by other users"), std::string::npos) << *overridden.lastError();
  }
  // The same engine in a folder only its owner may change loads.
  const fs::path closed = install(root / "closed" / "lib");
  ::setenv("KANVEL_LIBRARY_DIR", closed.parent_path().c_str(), 1);
  {
    FaceCVATracker::Configuration configuration = FaceCVATracker::defaultConfiguration();
    configuration.keyProbePath = probePath();
    FaceCVATracker overridden(configuration, time::GLibClock::shared());
    FaceCVAError error;
    EXPECT_TRUE(overridden.bootstrap(&error)) << error.description;
  }
  // Puts the environment back as it was, or removes the variable if there was none, since later
  // tests run in the same process.
  if (kept) {
    ::setenv("KANVEL_LIBRARY_DIR", kept->c_str(), 1);
  } else {
    ::unsetenv("KANVEL_LIBRARY_DIR");
  }
}

// Both candidates fail to open, and the message kept is that of the second.
TEST(FaceCVATrackerBinding, DlopenErrorNamesTheLastCandidate) {
  FaceCVATracker::Configuration configuration;
  configuration.libraryCandidates = {FaceCVATracker::kFrameworkPath, "/nonexistent/libkanvel-facekit.so"};
  FaceCVATracker tracker(configuration, time::GLibClock::shared());
  tracker.bootstrap(nullptr);
  EXPECT_NE(tracker.lastError()->find("/nonexistent/libkanvel-facekit.so"), std::string::npos);
}

// Creation counts as successful only with a zero result and a tracker in hand. The first case
// returns a tracker along with -5, the second returns 0 but no tracker, and both must fail.
// Running both on one tracker also shows that a failed boot can be tried again.
TEST_F(BridgeTest, CreationFailuresReportCodeThree) {
  struct Case { std::int32_t result; bool returnsTracker; std::string text; };
  const Case cases[] = {{-5, true, "CVAFaceTrackingCreate failed: -5"}, {0, false, "CVAFaceTrackingCreate failed: 0"}};
  for (const auto& c : cases) {
    script.createResult = c.result;
    script.createReturnsTracker = c.returnsTracker;
    engine.script(script);
    FaceCVAError error;
    EXPECT_FALSE(tracker.bootstrap(&error));
    EXPECT_EQ(error.code, 3);
    EXPECT_EQ(error.description, c.text);
    EXPECT_EQ(tracker.lastError(), c.text);
    EXPECT_FALSE(tracker.ready());
  }
}

// The exception is turned into an ordinary failure: its message becomes the description and its
// type name the failure reason.
TEST_F(BridgeTest, ExceptionWhileBootingIsCaught) {
  script.throwIn = kTestThrowInCreate;
  engine.script(script);
  FaceCVAError error;
  EXPECT_FALSE(tracker.bootstrap(&error));
  EXPECT_EQ(error.code, 3);
  EXPECT_EQ(error.description, "scripted engine failure");
  EXPECT_EQ(error.failureReason, "std::runtime_error");
  EXPECT_EQ(tracker.lastError(), "bootstrap NSException: scripted engine failure");

  // With an empty message the two texts part ways: the description falls back to a general
  // sentence, while lastError names the exception's type.
  script.throwWithoutMessage = true;
  engine.script(script);
  EXPECT_FALSE(tracker.bootstrap(&error));
  EXPECT_EQ(error.description, "NSException in AppleCVA FaceKit");
  EXPECT_EQ(tracker.lastError(), "bootstrap NSException: std::runtime_error");
  EXPECT_FALSE(tracker.ready());
}

// Booleans are written as 0 or 1 in value. The integer flag is compared for numbers only.
struct OptionEntry {
  std::string key;
  cf::Type type;
  double value;
  bool integer;
};

void expectOptions(cf::Dictionary& options, const std::vector<OptionEntry>& expected) {
  // The entries are indexed by position below, so the counts must agree first. The type check
  // inside the loop does the same for the casts that follow it.
  ASSERT_EQ(options.count(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto& [key, value] = options.entries()[i];
    EXPECT_EQ(key, expected[i].key) << i;
    ASSERT_EQ(value->type(), expected[i].type) << key;
    if (auto* number = cf::as<cf::Number>(value.get())) {
      EXPECT_EQ(number->kind() == cf::NumberKind::signedInteger, expected[i].integer) << key;
      EXPECT_EQ(number->doubleValue(), expected[i].value) << key;
    } else {
      EXPECT_EQ(cf::as<cf::Boolean>(value.get())->value(), expected[i].value != 0) << key;
    }
  }
}

// Order and number kind are part of the expectation: the face count goes out as a signed integer,
// the two factors as floating point and the switches as booleans.
TEST_F(BridgeTest, OptionsHoldSixEntriesInOrderWithTheirTypes) {
  boot();
  auto options = engine.lastOptions();
  ASSERT_TRUE(options);
  expectOptions(*options, {{"T.NumTrackedFaces", cf::Type::number, 1, true},
                           {"T.NetworkFailureThresholdMultiplier", cf::Type::number, 1.0, false},
                           {"T.TrackingFailureFieldOfViewModifier", cf::Type::number, 0.5, false},
                           {"T.RobustTongue", cf::Type::boolean, 1, false},
                           {"T.ColorOnly", cf::Type::boolean, 1, false},
                           {"T.UseFaceDetector", cf::Type::boolean, 0, false}});
}

// This engine lacks some of the usual optional keys. Where a second spelling exists its value is
// used, as in T.FailureFOVModifier and T.RGBOnly; where neither exists a built-in literal such as
// robust_tongue goes out instead. Number, order and types of the options stay the same.
TEST(FaceCVATrackerOptions, OptionalKeysFallBackToSecondSpellingsAndLiterals) {
  TestEngine engine(KANVEL_TEST_ENGINE_FALLBACK_KEYS);
  ASSERT_TRUE(engine.loaded());
  engine.script({});
  FaceCVATracker tracker(configurationFor(engine.path()), time::GLibClock::shared());
  ASSERT_TRUE(tracker.bootstrap(nullptr));
  auto options = engine.lastOptions();
  expectOptions(*options, {{"T.NumTrackedFaces", cf::Type::number, 1, true},
                           {"T.NetworkFailureThresholdMultiplier", cf::Type::number, 1.0, false},
                           {"T.FailureFOVModifier", cf::Type::number, 0.5, false},
                           {"robust_tongue", cf::Type::boolean, 1, false},
                           {"T.RGBOnly", cf::Type::boolean, 1, false},
                           {"use_face_detector", cf::Type::boolean, 0, false}});
}

// A file that cannot be opened reads as empty text, so the caller's comparison fails instead of
// this function.
std::string readFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST_F(BridgeTest, KeyProbeIsWrittenOnEveryBind) {
  // Removes what an earlier test left behind, so that the file read below must come from this
  // bind.
  fs::remove(probePath());
  boot();
  const std::string probe = readFile(probePath());
  // Only the header and the first key are compared as one block, which also fixes the count of 25
  // present keys.
  EXPECT_EQ(probe.rfind("FaceCVA FaceTracking key probe\npresent=25\ncompute_related=kCVAFaceTracking_UseGPU\nkeys:\n"
                        "kCVAFaceTracking_Callback=T.Callback\n",
                        0),
            0u)
      << probe;
  EXPECT_NE(probe.find("kCVAFaceTracking_UseGPU=T.UseGPU\n"), std::string::npos);
  // The mask drops the special bits; what remains must be exactly read and write for the owner.
  EXPECT_EQ(fs::status(probePath()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(BridgeTest, KeyProbeDoesNotFollowAPlantedLink) {
  const fs::path target = fs::path(::testing::TempDir()) / ("probe-target-" + std::to_string(::getpid()));
  { std::ofstream(target) << "precious"; }
  fs::remove(probePath());
  fs::create_symlink(target, probePath());
  boot();  // the probe is skipped; binding still succeeds
  EXPECT_EQ(readFile(target), "precious");
  // Other tests use the same probe path, so neither the link nor its target may stay behind.
  fs::remove(probePath());
  fs::remove(target);
}

// The tracker has not been booted. Semantics report this under their own code 6, where a frame
// would return 1.
TEST_F(BridgeTest, SemanticsBeforeReadyFailsWithCodeSix) {
  FaceCVAError error;
  EXPECT_FALSE(tracker.loadSemantics(&error));
  EXPECT_EQ(error.code, 6);
  EXPECT_EQ(error.description, "tracker not ready for semantics");
}

TEST_F(BridgeTest, SemanticsFailuresAndSuccess) {
  auto semantics = dict({{"blendshape_names", arr({str("eyeBlink_L"), num(2), str("jawOpen")})}});
  // The script takes a bare pointer; the local Ref keeps the dictionary alive while the engine is
  // being told about it.
  script.semantics = semantics.get();
  script.semanticsResult = 9;
  scriptResult(sampleResult("face"));
  boot();
  FaceCVAError error;
  EXPECT_FALSE(tracker.loadSemantics(&error));
  EXPECT_EQ(error.code, 6);
  EXPECT_EQ(error.description, "CopySemantics failed: 9");

  script.semanticsResult = 0;
  engine.script(script);
  auto result = tracker.loadSemantics(&error);
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->valid);
  EXPECT_EQ(result->blendshapeNames, (std::vector<std::string>{"eyeBlink_L", "jawOpen"}));

  // A result of 0 without a dictionary is a failure too, which is why the text can read "failed:
  // 0".
  script.semantics = nullptr;
  engine.script(script);
  EXPECT_FALSE(tracker.loadSemantics(&error));
  EXPECT_EQ(error.description, "CopySemantics failed: 0");

  script.throwIn = kTestThrowInSemantics;
  engine.script(script);
  EXPECT_FALSE(tracker.loadSemantics(&error));
  EXPECT_EQ(error.code, 6);
  EXPECT_EQ(tracker.lastError(), "loadSemantics NSException: scripted engine failure");
  // Trouble with semantics does not tear the tracker down; frames can still be processed.
  EXPECT_TRUE(tracker.ready());
}

// Flattens an array of rows into one list, first row first. Anything that is not an array adds
// nothing, so callers compare the size or the whole list. The elements of a row have to be
// numbers, and float32 is the kind expected of them.
std::vector<double> matrixValues(cf::Value* value) {
  std::vector<double> values;
  auto* rows = cf::as<cf::Array>(value);
  for (std::size_t r = 0; rows && r < rows->count(); ++r) {
    auto* row = cf::as<cf::Array>(rows->at(r));
    for (std::size_t c = 0; row && c < row->count(); ++c) {
      auto* number = cf::as<cf::Number>(row->at(c));
      EXPECT_EQ(number->kind(), cf::NumberKind::float32);
      values.push_back(number->doubleValue());
    }
  }
  return values;
}

TEST_F(BridgeTest, FrameDictionaryHoldsSevenEntriesInOrder) {
  boot();
  ASSERT_EQ(process(), 0);
  // Held for the rest of the test, because the pointers returned by find belong to this
  // dictionary.
  auto frame = engine.lastFrame();
  std::vector<std::string> keys;
  for (const auto& [key, value] : frame->entries()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"T.Color", "T.CameraColor", "T.ColorMetaData", "T.Meta", "T.Timestamp",
                                            "T.DetectedFacesArray", "T.Callback"}));
  auto* color = cf::as<cf::Opaque>(frame->find("T.Color"));
  ASSERT_TRUE(color);
  EXPECT_EQ(color->typeCode(), facekit::kImageTypeCode);
  // Both planes of the frame, as the camera gave them: the engine reads colour.
  const auto* image = static_cast<const KanvelFaceKitImage*>(color->pointer());
  ASSERT_TRUE(image);
  EXPECT_EQ(image->pixelFormat, facekit::kPixelFormat420f);
  EXPECT_EQ(image->width, 64u);
  EXPECT_EQ(image->height, 48u);
  // Comparing addresses shows that the planes are handed on without copying the pixels.
  EXPECT_EQ(image->luma, kPixels);
  EXPECT_EQ(image->lumaBytesPerRow, 64u);
  EXPECT_EQ(image->chroma, kChroma);
  EXPECT_EQ(image->chromaBytesPerRow, 64u);
  auto* meta = cf::as<cf::Dictionary>(frame->find("T.Meta"));
  EXPECT_EQ(cf::as<cf::Number>(meta->find("T.MetaVersion"))->exactInt64(), 1);
  double seconds = 0;
  ASSERT_TRUE(cf::secondsFromTimeDictionary(cf::as<cf::Dictionary>(frame->find("T.Timestamp")), seconds));
  EXPECT_EQ(seconds, 2.5);
  auto* camera = cf::as<cf::Dictionary>(frame->find("T.CameraColor"));
  auto* extrinsics = cf::as<cf::Dictionary>(camera->find("T.Extrinsics"));
  EXPECT_EQ(matrixValues(extrinsics->find("T.Rotation")), (std::vector<double>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
  EXPECT_EQ(cf::as<cf::Array>(extrinsics->find("T.Translation"))->count(), 3u);
  auto* faces = cf::as<cf::Array>(frame->find("T.DetectedFacesArray"));
  ASSERT_TRUE(faces);  // present even without seeds
  EXPECT_EQ(faces->count(), 0u);
  ASSERT_TRUE(output);
  EXPECT_EQ(output->faces.at(0).faceID, "face");
  EXPECT_EQ(output->timestampSeconds, 2.5);
}

// The default matrix belongs to 1440 by 1080. The first row scales with the width and the second
// with the height: at 1280 by 720, 970.1375 becomes 862.3445 (times 8/9) and 646.7584 (times 2/3).
// Given intrinsics are used only if they are good as a whole; a focal length of 1, an infinity or
// a NaN sends all four values back to the scaled default.
TEST_F(BridgeTest, CameraMatrixScalesTheDefaultOrUsesGoodIntrinsics) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  struct Case { std::uint64_t width, height; std::optional<FaceCVACameraIntrinsics> intrinsics; std::vector<float> expected; };
  const Case cases[] = {
      {1440, 1080, std::nullopt, {970.1375f, 0, 715.9445f, 0, 970.1375f, 538.6998f, 0, 0, 1}},
      {1280, 720, std::nullopt, {862.3445f, 0, 636.3951f, 0, 646.7584f, 359.1332f, 0, 0, 1}},
      {640, 480, std::nullopt, {431.1722f, 0, 318.1976f, 0, 431.1722f, 239.4221f, 0, 0, 1}},
      {640, 480, FaceCVACameraIntrinsics{1, 500, 320, 240}, {431.1722f, 0, 318.1976f, 0, 431.1722f, 239.4221f, 0, 0, 1}},
      {640, 480, FaceCVACameraIntrinsics{500, inf, 320, 240}, {431.1722f, 0, 318.1976f, 0, 431.1722f, 239.4221f, 0, 0, 1}},
      {640, 480, FaceCVACameraIntrinsics{500, 500, nan, 240}, {431.1722f, 0, 318.1976f, 0, 431.1722f, 239.4221f, 0, 0, 1}},
      {640, 480, FaceCVACameraIntrinsics{500, 510, 321, 241}, {500, 0, 321, 0, 510, 241, 0, 0, 1}},
  };
  boot();
  for (const auto& c : cases) {
    ASSERT_EQ(process({}, c.width, c.height, 0, c.intrinsics ? &*c.intrinsics : nullptr), 0);
    auto* camera = cf::as<cf::Dictionary>(engine.lastFrame()->find("T.CameraColor"));
    const auto sent = matrixValues(camera->find("T.Intrinsics"));
    ASSERT_EQ(sent.size(), 9u);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(sent[i], c.expected[i], 1e-3) << c.width << " index " << i;
  }
}

// Zero is replaced by 150 before it is sent, while 320 passes unchanged. The number must also be
// of the unsigned kind.
TEST_F(BridgeTest, LuxZeroIsSentAs150) {
  boot();
  for (auto [given, sent] : {std::pair<std::uint32_t, std::uint64_t>{0, 150}, {320, 320}}) {
    ASSERT_EQ(process({}, 64, 48, given), 0);
    auto* metadata = cf::as<cf::Dictionary>(engine.lastFrame()->find("T.ColorMetaData"));
    auto* lux = cf::as<cf::Number>(metadata->find("T.LuxLevel"));
    EXPECT_EQ(lux->kind(), cf::NumberKind::unsignedInteger);
    EXPECT_EQ(lux->exactUInt64(), sent);
  }
}

// Ten good boxes go in, with an empty one and one holding a NaN after the third. Those two are
// dropped before counting and numbering, so the eight seeds sent are the good boxes 0 to 7 with
// IDs 0 to 7; the detector's own IDs from 40 upwards are not passed on.
TEST_F(BridgeTest, AtMostEightSeedsWithFlippedYAndConsecutiveIDs) {
  std::vector<FaceCVADetectedFaceBox> boxes;
  for (int i = 0; i < 10; ++i) {
    FaceCVADetectedFaceBox box;
    box.x = 0.2f, box.y = 0.3f, box.width = 0.4f, box.height = 0.5f, box.roll = 0.1f * i;
    box.visionBottomLeftOrigin = i % 2 == 0;
    box.detectorFaceID = 40 + i;
    boxes.push_back(box);
    if (i == 2) {
      FaceCVADetectedFaceBox empty = box;
      empty.width = 0;
      boxes.push_back(empty);
      FaceCVADetectedFaceBox notANumber = box;
      notANumber.x = std::numeric_limits<float>::quiet_NaN();
      boxes.push_back(notANumber);
    }
  }
  boot();
  ASSERT_EQ(process(boxes), 0);
  auto* faces = cf::as<cf::Array>(engine.lastFrame()->find("T.DetectedFacesArray"));
  ASSERT_EQ(faces->count(), 8u);
  for (std::size_t i = 0; i < 8; ++i) {
    auto* entry = cf::as<cf::Dictionary>(faces->at(i));
    ASSERT_EQ(entry->count(), 3u);
    cf::Rect r;
    ASSERT_TRUE(cf::rectFromDictionary(cf::as<cf::Dictionary>(entry->find("T.DetectedFaceRect")), r));
    // For an even i this is 1 - 0.3 - 0.5 = 0.2; boxes with a top-left origin keep 0.3.
    EXPECT_NEAR(r.y, i % 2 == 0 ? 0.2 : 0.3, 1e-6) << i;  // bottom-left boxes become y' = 1 - y - height
    EXPECT_NEAR(r.x, 0.2, 1e-6);
    EXPECT_NEAR(r.width, 0.4, 1e-6);
    auto* id = cf::as<cf::Number>(entry->find("T.DetectedFaceFaceID"));
    EXPECT_EQ(id->kind(), cf::NumberKind::unsignedInteger);
    EXPECT_EQ(id->exactUInt64(), i);
    auto* roll = cf::as<cf::Number>(entry->find("T.DetectedFaceAngleRoll"));
    EXPECT_EQ(roll->kind(), cf::NumberKind::float32);
    // The roll differs from box to box, so it proves which input each seed came from.
    EXPECT_NEAR(roll->doubleValue(), 0.1 * i, 1e-6);
  }
}

// The format is checked before the engine is called, so its counter stays at 0. The second half
// shows that 420v is accepted alongside the 420f used elsewhere.
TEST_F(BridgeTest, UnsupportedPixelFormatNeverReachesTheEngine) {
  boot();
  const auto bgra = plane(cf::fourCharCode("BGRA"));
  EXPECT_EQ(tracker.processPixelBuffer(&bgra, 64, 48, {}, 0, 0, nullptr, &output), 4);
  EXPECT_EQ(engine.processCount(), 0);
  const auto video = plane(facekit::kPixelFormat420v);
  EXPECT_EQ(tracker.processPixelBuffer(&video, 64, 48, {}, 0, 0, nullptr, &output), 0);
  EXPECT_EQ(engine.processCount(), 1);
}

TEST_F(BridgeTest, BadArgumentsReturnOne) {
  // Booted first, so that the status 1 can only come from the null arguments.
  boot();
  const auto buffer = plane();
  EXPECT_EQ(tracker.processPixelBuffer(nullptr, 64, 48, {}, 0, 0, nullptr, &output), 1);
  EXPECT_EQ(tracker.processPixelBuffer(&buffer, 64, 48, {}, 0, 0, nullptr, nullptr), 1);
  EXPECT_EQ(engine.processCount(), 0);
}

TEST_F(BridgeTest, RejectedFrameReturnsTheEngineCodeWithoutWaiting) {
  script.processResult = 12;
  scriptResult(sampleResult("ignored"));
  boot();
  // Filled beforehand so that the check below proves the call cleared it, and did not just leave
  // it empty.
  output = FaceCVAFrameOutput{};
  EXPECT_EQ(process(), 12);
  EXPECT_FALSE(output);
  EXPECT_EQ(tracker.lastCallbackWaitMs(), 0);
  // No callback is awaited after a rejection, so the total consists of the invocation alone and
  // the two must be equal.
  EXPECT_EQ(tracker.lastFaceKitTotalMs(), tracker.lastProcessInvokeMs());
  EXPECT_EQ(FaceCVATracker::describeStatus(12), "unknown");
}

TEST_F(BridgeTest, NoCallbackTimesOutAfterOneSecond) {
  script.callbackMode = kTestCallbackNever;
  scriptResult(sampleResult("never"));
  boot();
  EXPECT_EQ(process(), 7);
  EXPECT_FALSE(output);
  // A little under the full second, to allow for rounding in the clock and the wait.
  EXPECT_GE(tracker.lastCallbackWaitMs(), 990);
  EXPECT_GE(tracker.lastFaceKitTotalMs(), tracker.lastCallbackWaitMs());
  EXPECT_TRUE(tracker.ready());
}

TEST_F(BridgeTest, LateCallbackAfterTheTimeoutIsHarmlessAndUnused) {
  script.callbackMode = kTestCallbackLate;
  // Longer than the one second the tracker waits, so the frame has already returned 7 when the
  // result arrives.
  script.lateMilliseconds = 1300;
  scriptResult(sampleResult("late"));
  boot();
  EXPECT_EQ(process(), 7);
  EXPECT_FALSE(output);
  // Let the late delivery land in the abandoned slot (and free it from the engine's thread).
  engine.join();
  EXPECT_EQ(engine.lateDeliveries(), 1);
  script.callbackMode = kTestCallbackSynchronous;
  scriptResult(sampleResult("next"));
  // The late result belonged to the earlier frame. It must neither satisfy this call nor show up
  // in its output.
  ASSERT_EQ(process(), 0);
  EXPECT_EQ(output->faces.at(0).faceID, "next");
}

TEST_F(BridgeTest, LateCallbackStillInFlightAtTearDown) {
  script.callbackMode = kTestCallbackLate;
  // The wait ends after one second, which leaves the callback about 200 ms away when tearDown
  // starts.
  script.lateMilliseconds = 1200;
  scriptResult(sampleResult("late"));
  boot();
  EXPECT_EQ(process(), 7);
  // The engine's tracker waits for its callback while being released, before the library closes.
  tracker.tearDown();
  // The test's own handle keeps the library loaded, so the counter can still be read after the
  // tracker has closed its handle.
  EXPECT_EQ(engine.lateDeliveries(), 1);
}

// A callback alone is not enough: without a result the frame ends with the same status as if none
// had come.
TEST_F(BridgeTest, CallbackWithoutResultCountsAsTimeout) {
  script.callbackMode = kTestCallbackWithoutResult;
  scriptResult(sampleResult("x"));
  boot();
  EXPECT_EQ(process(), 7);
  EXPECT_FALSE(output);
}

// The first delivery settles the frame, and the repeated one must not add a second face or change
// the status.
TEST_F(BridgeTest, SecondCallbackDoesNotReplaceTheFirstResult) {
  script.callbackMode = kTestCallbackTwice;
  scriptResult(sampleResult("first"));
  boot();
  ASSERT_EQ(process(), 0);
  ASSERT_EQ(output->faces.size(), 1u);
  EXPECT_EQ(output->faces[0].faceID, "first");
}

TEST_F(BridgeTest, ExceptionWhileProcessingReturnsFive) {
  script.throwIn = kTestThrowInProcess;
  scriptResult(sampleResult("x"));
  boot();
  // As with a rejected frame, old output has to be gone after the exception, so that a caller
  // cannot take it for the new frame's result.
  output = FaceCVAFrameOutput{};
  EXPECT_EQ(process(), 5);
  EXPECT_FALSE(output);
  EXPECT_EQ(tracker.lastError(), "process NSException: scripted engine failure");
  EXPECT_TRUE(tracker.ready());
}

// Tearing down twice must do no harm. It ends readiness, so a frame returns 1, but the last error
// and the timings stay readable afterwards. The final boot shows that the same object can be used
// again.
TEST_F(BridgeTest, TearDownIsRepeatableAndKeepsLastErrorAndTimings) {
  boot();
  ASSERT_EQ(process(), 0);
  tracker.setLastError("kept");
  const double invoke = tracker.lastProcessInvokeMs();
  tracker.tearDown();
  tracker.tearDown();
  EXPECT_FALSE(tracker.ready());
  EXPECT_EQ(tracker.lastError(), "kept");
  EXPECT_EQ(tracker.lastProcessInvokeMs(), invoke);
  EXPECT_EQ(process(), 1);
  // And it boots again from scratch.
  boot();
  EXPECT_EQ(process(), 0);
}

}  // namespace
}  // namespace kanvel
