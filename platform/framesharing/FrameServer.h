#pragma once

#include "platform/result/Result.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace kanvel::platform {

enum class FrameServerError {
  transportMissing,   // GStreamer's shared-memory elements are not installed
  noRuntimeFolder,    // no private runtime folder to put the socket in
  folderUnsafe,       // the folder is not a directory of ours closed to other users
  nameInUse,          // a live server, or a file that is not our stale socket, holds the name
  socketPathTooLong,  // the path does not fit a Unix socket address
  transportFailed,    // the pipeline would not start
};

// A named frame server: BGRA frames published on GStreamer's shared-memory transport, so that any
// GStreamer client on this machine can read them with
//   shmsrc socket-path=<folder>/<name>.sock is-live=true ! <the caps in <folder>/<name>.caps> ! …
// The transport carries no caps itself, so the server writes them beside the socket; a frame of a
// new size restarts the transport with the new caps and connected clients have to reconnect.
//
// Not thread-safe: one thread at a time (the owner's send queue) publishes and destroys it.
class FrameServer {
 public:
  struct Options {
    std::string name;                // the server's name; its sanitised form names the files
    std::filesystem::path folder;    // where the socket and the caps file go (created 0700)
    int width = 1920;                // the size announced until the first frame says otherwise
    int height = 1080;
    int framesPerSecond = 30;
  };

  // Whether the shared-memory transport is installed (GStreamer's "bad" plugins).
  static bool isTransportAvailable();

  static Result<std::unique_ptr<FrameServer>, FrameServerError> create(const Options& options);

  ~FrameServer();
  FrameServer(const FrameServer&) = delete;
  FrameServer& operator=(const FrameServer&) = delete;

  const std::filesystem::path& socketPath() const { return socketPath_; }
  const std::filesystem::path& capsPath() const { return capsPath_; }
  // The caps clients must give, e.g. "video/x-raw,format=BGRA,width=1920,height=1080,framerate=30/1".
  std::string caps() const;
  // A shell command that shows the frames (gst-launch-1.0 reading the caps file, as the README
  // gives it), with this server's own paths quoted as the shell and gst-launch-1.0 need them.
  std::string readerCommand() const;

  // Publishes one width × height frame: `fill` writes its BGRA rows (width × 4 bytes each, top row
  // first) straight into the buffer that is sent, so a frame is copied only once on its way out.
  // Answers false when the transport refused it.
  bool publish(int width, int height, const std::function<void(uint8_t* bgra)>& fill);

 private:
  struct Pipeline;
  FrameServer(std::filesystem::path socketPath, std::filesystem::path capsPath, int framesPerSecond);
  bool startTransport(int width, int height);
  void stopTransport();

  std::filesystem::path socketPath_;
  std::filesystem::path capsPath_;
  int framesPerSecond_;
  int width_ = 0;
  int height_ = 0;
  std::unique_ptr<Pipeline> pipeline_;
};

}  // namespace kanvel::platform
