// A stand-in for the NDI runtime library: exports the entry points the sender binds and records
// every call. Its initialisation fails when its own file name contains "failing", so a test can
// offer a runtime that does not initialise.
#include "FakeNDIRecording.h"

#include <cstring>
#include <dlfcn.h>
#include <string>

namespace {

using kanvel::testing::FakeNDIRecording;

// Field order and types as the runtime's documentation gives them.
struct SendCreate {
  const char* ndiName;
  const char* groups;
  bool clockVideo;
  bool clockAudio;
};
struct VideoFrameV2 {
  int xres, yres;
  uint32_t fourCC;
  int frameRateN, frameRateD;
  float pictureAspectRatio;
  int frameFormatType;
  int64_t timecode;
  uint8_t* data;
  int lineStrideInBytes;
  const char* metadata;
  int64_t timestamp;
};
struct Source {
  const char* ndiName;
  const char* urlAddress;
};
struct Sender {
  std::string fullName;
  Source source;
};

FakeNDIRecording& recording() {
  static FakeNDIRecording instance;
  return instance;
}

bool ownFileNameSaysFailing() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&ownFileNameSaysFailing), &info) == 0 || info.dli_fname == nullptr) return false;
  return std::strstr(info.dli_fname, "failing") != nullptr;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) FakeNDIRecording* FakeNDI_recording() { return &recording(); }

__attribute__((visibility("default"))) bool NDIlib_initialize() {
  std::lock_guard guard(recording().mutex);
  ++recording().initializeCalls;
  return !ownFileNameSaysFailing();
}

__attribute__((visibility("default"))) void NDIlib_destroy() {}

__attribute__((visibility("default"))) void* NDIlib_send_create(const SendCreate* settings) {
  std::lock_guard guard(recording().mutex);
  recording().creates.push_back({settings->ndiName ? settings->ndiName : "", settings->groups == nullptr,
                                 settings->clockVideo, settings->clockAudio});
  if (recording().failCreate) return nullptr;
  auto* sender = new Sender;
  sender->fullName = std::string("TESTHOST (") + (settings->ndiName ? settings->ndiName : "") + ")";
  sender->source = {sender->fullName.c_str(), nullptr};
  return sender;
}

__attribute__((visibility("default"))) void NDIlib_send_destroy(void* instance) {
  std::lock_guard guard(recording().mutex);
  ++recording().destroyedSenders;
  delete static_cast<Sender*>(instance);
}

__attribute__((visibility("default"))) void NDIlib_send_send_video_v2(void*, const VideoFrameV2* frame) {
  std::unique_lock guard(recording().mutex);
  kanvel::testing::FakeNDIFrame copy;
  copy.xres = frame->xres;
  copy.yres = frame->yres;
  copy.fourCC = frame->fourCC;
  copy.frameRateN = frame->frameRateN;
  copy.frameRateD = frame->frameRateD;
  copy.pictureAspectRatio = frame->pictureAspectRatio;
  copy.frameFormatType = frame->frameFormatType;
  copy.timecode = frame->timecode;
  copy.lineStrideInBytes = frame->lineStrideInBytes;
  copy.metadataNull = frame->metadata == nullptr;
  copy.timestamp = frame->timestamp;
  copy.bytes.assign(frame->data, frame->data + static_cast<size_t>(frame->yres) * frame->lineStrideInBytes);
  recording().frames.push_back(std::move(copy));
  recording().released.wait(guard, [] { return !recording().holdSends; });
}

__attribute__((visibility("default"))) const Source* NDIlib_send_get_source_name(void* instance) {
  std::lock_guard guard(recording().mutex);
  return recording().giveSourceName ? &static_cast<Sender*>(instance)->source : nullptr;
}

}  // extern "C"
