#pragma once

#include "platform/dispatch/SerialQueue.h"
#include "settings/Observable.h"
#include "video/FrameBytes.h"
#include "video/FrameInFlightGate.h"
#include "video/SentFrameCounter.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace kanvel::platform {
class FrameServer;
}

namespace kanvel {

// Shares the rendered avatar video with other programs on this machine as a named frame server
// (GStreamer's shared-memory transport; see FrameServer). Frames are converted RGBA → BGRA on the
// send queue, flipped and mirrored as asked, one at a time: a frame offered while one is in flight
// is refused, never queued. Main thread, except the send queue's own work.
class SyphonSender {
 public:
  struct Options {
    // Where servers put their socket and caps file; empty without a private runtime folder.
    std::filesystem::path folder;
    // Whether GStreamer's shared-memory transport is installed; the real check when empty.
    std::function<bool()> transportAvailable{};
  };

  explicit SyphonSender(Options options);
  ~SyphonSender();
  SyphonSender(const SyphonSender&) = delete;
  SyphonSender& operator=(const SyphonSender&) = delete;

  // What keeps a server from running here, as the last check found; empty while one can run.
  enum class Missing { runtimeFolder, transport };
  Observable<std::optional<Missing>> unavailability;
  Observable<bool> isAvailable{false};
  Observable<bool> isSending{false};
  Observable<std::optional<std::string>> lastError;
  Observable<std::string> activeServerName{"kanvel"};
  Observable<std::optional<std::string>> advertisedServerName;
  Observable<int64_t> framesSent{0};
  // Where clients connect, and the caps they give, while a server runs.
  Observable<std::optional<std::string>> socketPath;
  Observable<std::optional<std::string>> capsPath;
  // A shell command that shows the shared frames, with the paths above, while a server runs.
  Observable<std::optional<std::string>> readerCommand;

  // Localized, "" while a server can run: why it cannot (no runtime folder, or no transport), and
  // what the user can do about it.
  std::string unavailableHeadline() const;
  std::string unavailableDetail() const;

  // Checks again whether a server can run here, as a start does; answers the new availability.
  bool refreshAvailability() { return probeAvailability(); }
  void start(const std::string& name);
  void stop();
  bool sendRGBA(const FrameBytes& bytes, int64_t width, int64_t height, bool flipVertical, bool mirror);

  static std::string preferredServerName();

  int64_t dropBusyFrames() const;

 private:
  bool probeAvailability();
  void sendOnQueue(const FrameBytes& rgba, int width, int height, bool flipVertical, bool mirror, WeakRef<SentFrameCounter> counted);

  Options options_;

  mutable std::mutex stateLock_;
  std::shared_ptr<platform::FrameServer> server_;
  bool sending_ = false;
  FrameInFlightGate gate_;

  // Send queue only.
  int64_t publishFailures_ = 0;

  SentFrameCounter sentFrames_{framesSent, "Syphon", "Syphon"};

  // Destroyed before the members above, so its remaining work still finds them.
  platform::SerialQueue sendQueue_{"com.tessaforge.kanvel.syphon-send"};
};

}  // namespace kanvel
