#pragma once

#include "platform/dispatch/SerialQueue.h"
#include "settings/Observable.h"
#include "video/FrameBytes.h"
#include "video/FrameInFlightGate.h"
#include "video/SentFrameCounter.h"
#include "video/NDIRuntime.h"

#include <array>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace kanvel {

// Publishes the rendered avatar video on the local network as an NDI source, through the NDI
// runtime for Linux opened at run time. Frames are converted RGBA → BGRA on the send queue, one at
// a time: a frame offered while one is in flight is refused, never queued. Main thread, except the
// send queue's own work.
class NDISender {
 public:
  struct Options {
    std::vector<std::filesystem::path> candidateLibraryPaths = NDISender::candidateLibraryPaths();
    // Besides root, the owner whose files and folders may hold the runtime (a test's own double).
    uid_t trustedOwner = 0;
  };

  explicit NDISender(Options options);
  ~NDISender();
  NDISender(const NDISender&) = delete;
  NDISender& operator=(const NDISender&) = delete;

  // Why no runtime can be used, as last looked for; none while one is available.
  struct Unavailability {
    enum class Kind { notInstalled, refused, unusable, noSenderCreation };
    Kind kind = Kind::notInstalled;
    std::filesystem::path path;                   // the runtime file concerned; empty when not installed
    std::optional<NDIRuntime::Refusal> refusal;  // for `refused`
    std::string detail;                           // the loader's words, for `unusable`
    bool operator==(const Unavailability&) const = default;
  };

  Observable<bool> isAvailable{false};
  Observable<std::optional<Unavailability>> unavailability;
  Observable<bool> isSending{false};
  Observable<std::optional<std::string>> lastError;
  Observable<std::string> activeSourceName{"kanvel"};
  Observable<std::optional<std::string>> advertisedSourceName;
  Observable<int64_t> framesSent{0};

  bool refreshAvailability();
  void start(const std::string& name);
  void stop();
  bool sendRGBA(const FrameBytes& bytes, int64_t width, int64_t height, bool flipVertical, bool mirror);

  // Localized, "" while available: one line saying why NDI cannot start, and the places the runtime
  // is looked for with how to install it there.
  std::string unavailableHeadline() const;
  std::string unavailableDetail() const;
  static std::string unavailableHeadline(const Unavailability& why);
  static std::string unavailableDetail(const std::vector<std::filesystem::path>& candidates);

  static std::string preferredSourceName();
  // The places the NDI installers put the runtime, all root-owned system folders.
  static std::vector<std::filesystem::path> candidateLibraryPaths();

  // Frames refused because another was in flight, over the object's life.
  int64_t dropBusyFrames() const;

 private:
  void sendOnQueue(const FrameBytes& rgba, int width, int height, bool flipVertical, bool mirror, WeakRef<SentFrameCounter> counted);
  uint8_t* ensureBuffer(size_t index, size_t capacity);
  void noteAvailability();

  Options options_;
  NDIRuntime runtime_;

  mutable std::mutex stateLock_;
  ndi::SendInstance sendInstance_ = nullptr;
  bool sending_ = false;
  FrameInFlightGate gate_;

  // Send queue only.
  std::array<std::vector<uint8_t>, 2> buffers_;
  size_t sendBufferIndex_ = 0;

  SentFrameCounter sentFrames_{framesSent, "NDI", "NDI"};

  // Destroyed before the members above, so its remaining work still finds them.
  platform::SerialQueue sendQueue_{"com.tessaforge.kanvel.ndi-send"};
};

}  // namespace kanvel
