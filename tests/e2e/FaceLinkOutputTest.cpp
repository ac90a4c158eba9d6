#include "KanvelProcess.h"
#include "outputs/LoopbackReceiver.h"
#include "support/TempDir.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <lo/lo.h>
#include <map>
#include <mutex>

using namespace kanvel::testing;
using namespace std::chrono_literals;

namespace {

constexpr auto kListenTime = 10s;

std::string faceLinkConfiguration(const char* protocol) {
  return std::string(R"({"onboarding.acceptedPrivateAPI": true, "app.useMode": "faceLink", "output.protocol": ")") + protocol +
         R"(", "camera.selectedDeviceID": "sample-clip", "camera.selectionMode": "manual", "privacy.mosaicPreview": false})";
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

// Every VMC blendshape value, decoded by liblo.
struct VMCCapture {
  std::mutex mutex;
  std::map<std::string, Range> values;
  int applies = 0;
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
  lo_server_thread server = lo_server_thread_new_with_proto("39539", LO_UDP, nullptr);
  ASSERT_NE(server, nullptr) << "port 39539 is taken";
  lo_server_thread_add_method(server, "/VMC/Ext/Blend/Val", "sf", onBlendValue, &capture);
  lo_server_thread_add_method(server, "/VMC/Ext/Blend/Apply", "", onApply, &capture);
  lo_server_thread_start(server);

  TempDir home;
  writeConfiguration(home.path(), faceLinkConfiguration("vmc"));
  KanvelProcess kanvel(home.path());
  ASSERT_TRUE(kanvel.started());
  ASSERT_TRUE(KanvelProcess::waitFor([&] {
    std::lock_guard lock(capture.mutex);
    return capture.applies > 0;
  }, 60s)) << kanvel.log();
  std::this_thread::sleep_for(kListenTime);
  saveScreenshot(home.path(), "facelink-vmc");
  kanvel.stop();
  lo_server_thread_stop(server);
  lo_server_thread_free(server);

  std::lock_guard lock(capture.mutex);
  EXPECT_GT(capture.applies, 100);
  for (const char* name : {"JawOpen", "EyeBlinkLeft", "EyeBlinkRight"}) {
    ASSERT_TRUE(capture.values.count(name)) << name;
    EXPECT_GT(capture.values[name].span(), 0.05f) << name << " did not change over " << capture.values[name].samples
                                                  << " frames";
  }
}

TEST(FaceLinkOutput, IFacialMocapReceiverGetsMovingPackets) {
  LoopbackReceiver receiver(INADDR_LOOPBACK, 49983);
  TempDir home;
  writeConfiguration(home.path(), faceLinkConfiguration("ifacial"));
  KanvelProcess kanvel(home.path());
  ASSERT_TRUE(kanvel.started());

  std::map<std::string, Range> ranges;
  int packets = 0;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  auto listenUntil = deadline;
  while (std::chrono::steady_clock::now() < listenUntil) {
    auto packet = receiver.receive(1000);
    if (!packet) continue;
    if (packets++ == 0) listenUntil = std::chrono::steady_clock::now() + kListenTime;
    for (const auto& [name, value] : parseIFacialPacket(*packet)) ranges[name].add(static_cast<float>(value));
  }
  saveScreenshot(home.path(), "facelink-ifacial");
  kanvel.stop();

  ASSERT_GT(packets, 100) << kanvel.log();
  ASSERT_TRUE(ranges.count("jawOpen"));
  EXPECT_GT(ranges["jawOpen"].span(), 5.f);  // percent
  EXPECT_GT(ranges["eyeBlink_L"].span() + ranges["eyeBlink_R"].span(), 5.f);
}
