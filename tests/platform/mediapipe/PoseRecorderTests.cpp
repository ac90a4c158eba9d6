// kanvel-pose-recorder run as its README runs it: a child process given frames on standard input,
// over the scripted test double of the library and over the real library. A run either records
// every frame it was given or says on standard error why not and ends with a non-zero status.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/TempDir.h"

extern char** environ;

namespace kanvel {
namespace {

struct Outcome {
  int status = -1;  // the exit status; -1 when the child did not exit (a signal, an abort)
  std::string out, err;
  long peakKiB = 0;  // the child's largest resident set
};

std::string contents(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs the recorder with `args` after its own name, `input` on its standard input and `script` for
// the test double in its environment.
Outcome record(const std::vector<std::string>& args, const std::string& input, const std::string& script = "") {
  testing::TempDir folder;
  const auto in = folder / "in", out = folder / "out", err = folder / "err";
  std::ofstream(in, std::ios::binary) << input;
  std::vector<std::string> words = {KANVEL_POSE_RECORDER};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) environment.emplace_back(*e);
  if (!script.empty()) environment.push_back("KANVEL_MEDIAPIPE_DOUBLE_SCRIPT=" + script);
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t child = 0;
  Outcome run;
  const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    run.err = "cannot start " + words[0];
    return run;
  }
  int status = 0;
  rusage usage{};
  ::wait4(child, &status, 0, &usage);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = contents(out), run.err = contents(err);
  run.peakKiB = usage.ru_maxrss;
  return run;
}

std::string frames(int width, int height, double count) {
  return std::string(std::size_t(double(width) * height * 4 * count), '\x40');
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

// A pose of 33 points for the double to return.
std::string poseScript() {
  nlohmann::json points = nlohmann::json::array(), world = nlohmann::json::array();
  for (int i = 0; i < 33; ++i) {
    points.push_back({0.5, 0.25, -0.1, 0.9, 0.8});
    world.push_back({0.1, -0.2, 0.05});
  }
  return nlohmann::json{{"pose", {{{"landmarks", points}, {"world", world}}}}}.dump();
}

const std::string kDouble = KANVEL_MEDIAPIPE_DOUBLE_PATH;
const std::string kLibrary = KANVEL_MEDIAPIPE_LIBRARY_PATH;
const std::string kBundle = std::string(KANVEL_MEDIAPIPE_BUNDLE_DIR) + "/pose_landmarker_heavy.task";

// A frame size the library does not take is refused before the library is opened or a byte read,
// whatever the input: no abort, no allocation the size asks for.
TEST(PoseRecorder, RefusesFrameSizesTheLibraryDoesNotTake) {
  struct Case {
    std::string width, height;
  };
  const Case cases[] = {{"640abc", "480"}, {"640", "480px"}, {"99999999999", "480"}, {"100000", "100000"}, {"32767", "1"},
                        {"1", "32767"},    {"0", "480"},     {"-640", "480"},       {"+640", "480"},     {" 640", "480"},
                        {"640", ""},       {"0x280", "480"}, {"6.4e2", "480"}};
  for (const auto& c : cases) {
    const Outcome run = record({kDouble, c.width, c.height, "pose.task"}, frames(4, 4, 1), poseScript());
    const std::string name = "\"" + c.width + "\" x \"" + c.height + "\"";
    EXPECT_EQ(run.status, 2) << name << ": " << run.err;
    EXPECT_NE(run.err.find(name), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("from 1 to 32766"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "") << name;
  }
  const Outcome tooFew = record({kDouble, "640", "480"}, "");
  EXPECT_EQ(tooFew.status, 2);
  EXPECT_NE(tooFew.err.find("usage: kanvel-pose-recorder"), std::string::npos) << tooFew.err;
}

// Whole frames are recorded one line each; a cut last frame is said, after the whole ones, and the
// run fails. The largest size the library takes is held only as far as the input fills it.
TEST(PoseRecorder, RecordsWholeFramesAndSaysACutLastFrame) {
  struct Case {
    const char* name;
    std::string width, height;
    std::string input;
    int status;
    std::size_t lines;
    std::string said;
  };
  const Case cases[] = {
      {"no input", "4", "2", "", 0, 0, ""},
      {"three whole frames", "4", "2", frames(4, 2, 3), 0, 3, ""},
      {"a cut last frame", "4", "2", frames(4, 2, 2.5), 1, 2, "the input ends inside frame 2: 16 of its 32 bytes (4 x 2 BGRA)"},
      {"one byte of a frame", "4", "2", "x", 1, 0, "the input ends inside frame 0: 1 of its 32 bytes"},
      {"the largest frame, cut", "32766", "32766", frames(64, 64, 1), 1, 0,
       "the input ends inside frame 0: 16384 of its 4294443024 bytes (32766 x 32766 BGRA)"},
      {"the largest frame, no input", "32766", "32766", "", 0, 0, ""},
  };
  for (const auto& c : cases) {
    const Outcome run = record({kDouble, c.width, c.height, "pose.task"}, c.input, poseScript());
    EXPECT_EQ(run.status, c.status) << c.name << ": " << run.err;
    const auto written = lines(run.out);
    ASSERT_EQ(written.size(), c.lines) << c.name;
    for (const auto& line : written) {
      const auto pose = nlohmann::json::parse(line);
      EXPECT_EQ(pose["n"].size(), 33u) << c.name;
      EXPECT_EQ(pose["w"].size(), 33u) << c.name;
      EXPECT_FLOAT_EQ(pose["n"][0][3].get<float>(), 0.8f) << c.name;  // the lesser of visibility and presence
    }
    if (c.said.empty()) {
      EXPECT_EQ(run.err, "") << c.name;
    } else {
      EXPECT_NE(run.err.find(c.said), std::string::npos) << c.name << ": " << run.err;
    }
    // Far below the 4 GiB the largest frame would take filled.
    EXPECT_LT(run.peakKiB, 256 * 1024) << c.name;
  }
}

// What the library refuses or fails is said with the library's words and the frame it happened on.
TEST(PoseRecorder, SaysWhatTheLibraryRefused) {
  struct Case {
    const char* name;
    std::string script;
    std::vector<std::string> said;
  };
  const Case cases[] = {
      {"an image refused", R"({"imageStatus": 3, "imageError": "the pixels are not BGRA"})",
       {"frame 0 was refused: the pixels are not BGRA"}},
      {"an image refused without a reason", R"({"imageStatus": 4})", {"frame 0 was refused: the library gave status 4 and no reason"}},
      {"no image made", R"({"imageNull": true})", {"frame 0 was refused: the library answered success but handed nothing back"}},
      {"a detection failed", R"({"detectStatus": 13, "detectError": "the graph stopped"})",
       {"the pose detection of frame 0 failed: the graph stopped"}},
      {"no landmarker made", R"({"createStatus": 5, "createError": "the bundle is not a pose bundle"})",
       {"cannot make a pose landmarker of pose.task: the bundle is not a pose bundle"}},
  };
  for (const auto& c : cases) {
    const Outcome run = record({kDouble, "4", "2", "pose.task"}, frames(4, 2, 2), c.script);
    EXPECT_EQ(run.status, 1) << c.name << ": " << run.err;
    EXPECT_EQ(run.out, "") << c.name;
    for (const auto& text : c.said) EXPECT_NE(run.err.find(text), std::string::npos) << c.name << ": " << run.err;
  }
  const Outcome missing = record({"/nonexistent/libmediapipe_c.so", "4", "2", "pose.task"}, frames(4, 2, 1));
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("/nonexistent/libmediapipe_c.so"), std::string::npos) << missing.err;
  const Outcome notTheLibrary = record({"libc.so.6", "4", "2", "pose.task"}, frames(4, 2, 1));
  EXPECT_EQ(notTheLibrary.status, 1);
  EXPECT_NE(notTheLibrary.err.find("libc.so.6 has no MpPoseLandmarkerCreate"), std::string::npos) << notTheLibrary.err;
}

// The same over the real library and its pose bundle: frames with no one in them record null, a cut
// last frame is said, and a bundle that is not there is said in the library's words.
TEST(PoseRecorder, OverTheRealLibrary) {
  const Outcome cut = record({kLibrary, "64", "48", kBundle}, frames(64, 48, 2.5));
  EXPECT_EQ(cut.status, 1) << cut.err;
  EXPECT_EQ(lines(cut.out), (std::vector<std::string>{"null", "null"}));
  EXPECT_NE(cut.err.find("the input ends inside frame 2: 6144 of its 12288 bytes"), std::string::npos) << cut.err;

  const Outcome whole = record({kLibrary, "64", "48", kBundle}, frames(64, 48, 2));
  EXPECT_EQ(whole.status, 0) << whole.err;
  EXPECT_EQ(lines(whole.out).size(), 2u);
  EXPECT_EQ(whole.err, "");

  const Outcome missing = record({kLibrary, "64", "48", "/nonexistent/pose.task"}, frames(64, 48, 1));
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("cannot make a pose landmarker of /nonexistent/pose.task: "), std::string::npos) << missing.err;
}

}  // namespace
}  // namespace kanvel
