#pragma once

#include <cstddef>
#include <cstdint>

// The few records exchanged with the NDI runtime, declared from the layout its documentation gives
// (field order and types); the runtime is opened at run time and never linked, so these must match
// its binary layout exactly, which the assertions pin for this platform.
namespace kanvel::ndi {

using SendInstance = void*;

struct SendCreate {
  const char* ndiName;
  const char* groups;
  bool clockVideo;
  bool clockAudio;
};

struct VideoFrameV2 {
  int32_t xres;
  int32_t yres;
  uint32_t fourCC;
  int32_t frameRateN;
  int32_t frameRateD;
  float pictureAspectRatio;
  int32_t frameFormatType;
  int64_t timecode;
  uint8_t* data;
  int32_t lineStrideInBytes;  // the runtime's union with the data size; only the stride is used
  const char* metadata;
  int64_t timestamp;
};

struct Source {
  const char* ndiName;
  const char* urlAddress;
};

constexpr uint32_t fourCC(char a, char b, char c, char d) {
  return static_cast<uint32_t>(static_cast<uint8_t>(a)) | static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24;
}
constexpr uint32_t kFourCCBGRA = fourCC('B', 'G', 'R', 'A');
constexpr int32_t kFrameFormatProgressive = 1;
// Asks the runtime to synthesise the timecode.
constexpr int64_t kTimecodeSynthesize = INT64_MAX;

using InitializeFunction = bool (*)();
using DestroyFunction = void (*)();
using SendCreateFunction = SendInstance (*)(const SendCreate*);
using SendDestroyFunction = void (*)(SendInstance);
using SendVideoV2Function = void (*)(SendInstance, const VideoFrameV2*);
using SendGetSourceNameFunction = const Source* (*)(SendInstance);

static_assert(sizeof(void*) == 8, "the layouts below are the 64-bit ones");
static_assert(offsetof(SendCreate, ndiName) == 0 && offsetof(SendCreate, groups) == 8);
static_assert(offsetof(SendCreate, clockVideo) == 16 && offsetof(SendCreate, clockAudio) == 17);
static_assert(sizeof(SendCreate) == 24);
static_assert(offsetof(VideoFrameV2, xres) == 0 && offsetof(VideoFrameV2, yres) == 4);
static_assert(offsetof(VideoFrameV2, fourCC) == 8 && offsetof(VideoFrameV2, frameRateN) == 12);
static_assert(offsetof(VideoFrameV2, frameRateD) == 16 && offsetof(VideoFrameV2, pictureAspectRatio) == 20);
static_assert(offsetof(VideoFrameV2, frameFormatType) == 24 && offsetof(VideoFrameV2, timecode) == 32);
static_assert(offsetof(VideoFrameV2, data) == 40 && offsetof(VideoFrameV2, lineStrideInBytes) == 48);
static_assert(offsetof(VideoFrameV2, metadata) == 56 && offsetof(VideoFrameV2, timestamp) == 64);
static_assert(sizeof(VideoFrameV2) == 72);
static_assert(offsetof(Source, ndiName) == 0 && sizeof(Source) == 16);

}  // namespace kanvel::ndi
