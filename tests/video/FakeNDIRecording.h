#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// What the NDI runtime double saw, read by the tests through FakeNDI_recording().
namespace kanvel::testing {

struct FakeNDICreate {
  std::string name;
  bool groupsNull = false;
  bool clockVideo = false;
  bool clockAudio = false;
};

struct FakeNDIFrame {
  int32_t xres = 0;
  int32_t yres = 0;
  uint32_t fourCC = 0;
  int32_t frameRateN = 0;
  int32_t frameRateD = 0;
  float pictureAspectRatio = 0;
  int32_t frameFormatType = 0;
  int64_t timecode = 0;
  int32_t lineStrideInBytes = 0;
  bool metadataNull = false;
  int64_t timestamp = -1;
  std::vector<uint8_t> bytes;  // yres × stride bytes copied from the frame's data
};

struct FakeNDIRecording {
  std::mutex mutex;
  std::condition_variable released;
  int initializeCalls = 0;
  std::vector<FakeNDICreate> creates;
  int destroyedSenders = 0;
  std::vector<FakeNDIFrame> frames;
  // Scripted answers.
  bool failCreate = false;
  bool giveSourceName = true;
  // While set, every send waits until it is cleared (a frame held in flight).
  bool holdSends = false;
};

}  // namespace kanvel::testing

extern "C" kanvel::testing::FakeNDIRecording* FakeNDI_recording();
