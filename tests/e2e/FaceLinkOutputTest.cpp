#include "KanvelProcess.h"
#include "outputs/LoopbackReceiver.h"
#include "support/TempDir.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <lo/lo.h>
#include <map>
#include <mutex>

using namespace kanvel::testing;
using namespace std::chrono_literals;

namespace {

// A receiver waits for enough moving frames rather than counting over a fixed time: a loaded machine
// delivers fewer frames per second, not wrong ones. The deadline only ends a run that never gets there.
constexpr auto kDeadline = 180s;
constexpr int kEnoughFrames = 100;

// Each receiver listens on a port the system picked, written into the settings before the start, so
// that two runs on one machine (or a real receiver on the default port) never share a port.
std::string faceLinkConfiguration(const char* protocol, const char* outputKeyPrefix, int port) {
  return std::string(R"({"onboarding.acceptedPrivateAPI": true, "app.useMode": "faceLink", "output.protocol": ")") + protocol +
         R"(", "camera.selectedDeviceID": "sample-clip", "camera.selectionMode": "manual", "privacy.mosaicPreview": false, ")" +
         outputKeyPrefix + R"(.host": "127.0.0.1", ")" + outputKeyPrefix + R"(.port": )" + std::to_string(port) + "}";
}

// Saves what the virtual display shows, and names the file in the test log.
void saveScreenshot(const std::filesystem::path& home, const std::string& name) {
  const auto path = std::filesystem::path(std::getenv("HOME")) / (name + ".png");
  const std::string command = "import -window root '" + path.string() + "' 2>/dev/null";
  if (std::system(command.c_str()) == 0) {
    std::printf("screenshot of the main window: %s\n", path.c_str());
  } else {
    std::printf("no screenshot (import failed)\n");
  }
  (void)home;
}

struct Range {
  float low = 1e9f, high = -1e9f;
  int samples = 0;
  void add(float value) {
    low = std::min(low, value);
    high = std::max(high, value);
    ++samples;
  }
  float span() const { return samples ? high - low : 0.f; }
};

float spanOf(const std::map<std::string, Range>& ranges, const std::string& name) {
  const auto found = ranges.find(name);
  return found == ranges.end() ? 0.f : found->second.span();
}

// Every VMC blendshape value and head rotation, decoded by liblo.
struct VMCCapture {
  std::mutex mutex;
  std::map<std::string, Range> values;
  int applies = 0;
  Range headYawTerm;        // the quaternion's y, which a turn of the head moves
  int headBones = 0;        // "/VMC/Ext/Bone/Pos" for "Head" with a unit rotation
  int otherBones = 0;       // any other bone message, or a head without a unit rotation
  bool headSinceApply = false;
  int appliesAfterHead = 0;  // frames whose apply came after that frame's head
};

int onBlendValue(const char*, const char*, lo_arg** argv, int, lo_message, void* user) {
  auto* capture = static_cast<VMCCapture*>(user);
  std::lock_guard lock(capture->mutex);
  // liblo packs arguments without the union's alignment: read them as bytes.
  const char* name = reinterpret_cast<const char*>(argv[0]);
  float value = 0;
  std::memcpy(&value, argv[1], sizeof value);
  capture->values[name].add(value);
  return 0;
}

int onApply(const char*, const char*, lo_arg**, int, lo_message, void* user) {
  auto* capture = static_cast<VMCCapture*>(user);
  std::lock_guard lock(capture->mutex);
  ++capture->applies;
  if (capture->headSinceApply) ++capture->appliesAfterHead;
  capture->headSinceApply = false;
  return 0;
}

int onBone(const char*, const char*, lo_arg** argv, int, lo_message, void* user) {
  auto* capture = static_cast<VMCCapture*>(user);
  std::lock_guard lock(capture->mutex);
  const std::string name = reinterpret_cast<const char*>(argv[0]);
  float q[4];
  for (int i = 0; i < 4; ++i) std::memcpy(&q[i], argv[4 + i], sizeof q[i]);
  const float norm = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
  if (name != "Head" || std::fabs(norm - 1.0f) > 1e-3f) {
    ++capture->otherBones;
    return 0;
  }
  ++capture->headBones;
  capture->headYawTerm.add(q[1]);
  capture->headSinceApply = true;
  return 0;
}

// "jawOpen-37|eyeBlink_L-2|…": the integer after the name's separator.
std::map<std::string, int> parseIFacialPacket(const std::string& packet) {
  std::map<std::string, int> fields;
  size_t start = 0;
  while (start < packet.size()) {
    size_t end = packet.find('|', start);
    if (end == std::string::npos) end = packet.size();
    const std::string field = packet.substr(start, end - start);
    const size_t separator = field.find_last_of("-&");
    if (separator != std::string::npos && separator > 0 && field.find('#') == std::string::npos) {
      try {
        fields[field.substr(0, separator)] = std::stoi(field.substr(separator + 1));
      } catch (...) {
      }
    }
    start = end + 1;
  }
  return fields;
}

}  // namespace

TEST(FaceLinkOutput, VMCReceiverSeesTheSampleClipsFaceMove) {
  VMCCapture capture;
  lo_server_thread server = lo_server_thread_new_with_proto(nullptr, LO_UDP, nullptr);
  ASSERT_NE(server, nullptr);
  lo_server_thread_add_method(server, "/VMC/Ext/Blend/Val", "sf", onBlendValue, &capture);
  lo_server_thread_add_method(server, "/VMC/Ext/Blend/Apply", "", onApply, &capture);
  lo_server_thread_add_method(server, "/VMC/Ext/Bone/Pos", "sfffffff", onBone, &capture);
  lo_server_thread_start(server);

  const char* const moving[] = {"JawOpen", "EyeBlinkLeft", "EyeBlinkRight"};
  TempDir home;
  writeConfiguration(home.path(), faceLinkConfiguration("vmc", "vmc.udp", lo_server_thread_get_port(server)));
  // The test environment switches the runtime's telemetry off; the application must do so itself.
  ::unsetenv("ORT_DISABLE_TELEMETRY");
  KanvelProcess kanvel(home.path());
  ::setenv("ORT_DISABLE_TELEMETRY", "1", 1);
  ASSERT_TRUE(kanvel.started());
  KanvelProcess::waitFor([&] {
    std::lock_guard lock(capture.mutex);
    return capture.applies > kEnoughFrames && capture.headYawTerm.span() > 0.01f &&
           std::all_of(std::begin(moving), std::end(moving), [&](const char* name) {
             return spanOf(capture.values, name) > 0.05f;
           });
  }, kDeadline);
  saveScreenshot(home.path(), "facelink-vmc");
  kanvel.stop();
  lo_server_thread_stop(server);
  lo_server_thread_free(server);

  // ONNX Runtime keeps its usage telemetry under ~/.cache/Microsoft before it uploads it.
  EXPECT_FALSE(std::filesystem::exists(home.path() / ".cache" / "Microsoft"));
  std::lock_guard lock(capture.mutex);
  ASSERT_GT(capture.applies, kEnoughFrames) << kanvel.log();
  for (const char* name : moving) {
    ASSERT_TRUE(capture.values.count(name)) << name;
    EXPECT_GT(capture.values[name].span(), 0.05f) << name << " did not change over " << capture.values[name].samples
                                                  << " frames";
  }
  // Every frame carries the head, before its apply, and the head turns on the clip.
  EXPECT_EQ(capture.otherBones, 0);
  EXPECT_GE(capture.headBones, capture.applies - 1);
  EXPECT_GE(capture.appliesAfterHead, capture.applies - 1);
  EXPECT_GT(capture.headYawTerm.span(), 0.01f) << "the head did not turn over " << capture.headBones << " frames";
}

TEST(FaceLinkOutput, IFacialMocapReceiverGetsMovingPackets) {
  LoopbackReceiver receiver;
  TempDir home;
  writeConfiguration(home.path(), faceLinkConfiguration("ifacial", "ifacial.udp", receiver.port()));
  KanvelProcess kanvel(home.path());
  ASSERT_TRUE(kanvel.started());

  std::map<std::string, Range> ranges;
  int packets = 0;
  const auto enough = [&] {
    return packets > kEnoughFrames && spanOf(ranges, "jawOpen") > 5.f &&
           spanOf(ranges, "eyeBlink_L") + spanOf(ranges, "eyeBlink_R") > 5.f;
  };
  const auto deadline = std::chrono::steady_clock::now() + kDeadline;
  while (!enough() && std::chrono::steady_clock::now() < deadline) {
    auto packet = receiver.receive(1000);
    if (!packet) continue;
    ++packets;
    for (const auto& [name, value] : parseIFacialPacket(*packet)) ranges[name].add(static_cast<float>(value));
  }
  saveScreenshot(home.path(), "facelink-ifacial");
  kanvel.stop();

  ASSERT_GT(packets, kEnoughFrames) << kanvel.log();
  ASSERT_TRUE(ranges.count("jawOpen"));
  EXPECT_GT(ranges["jawOpen"].span(), 5.f);  // percent
  EXPECT_GT(ranges["eyeBlink_L"].span() + ranges["eyeBlink_R"].span(), 5.f);
}
