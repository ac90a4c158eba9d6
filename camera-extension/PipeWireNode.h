#pragma once

#include "platform/cmio/DeviceConnection.h"

#include <memory>
#include <optional>
#include <string>

struct pw_main_loop;
struct pw_context;
struct pw_core;
struct pw_stream;
struct spa_source;
struct spa_hook;
struct pw_stream_events;
struct pw_core_events;

namespace kanvel::extension {

// The PipeWire video source node "kanvel Camera", fed by reading the device's own source stream
// over its socket. It runs in a child process of the extension ("--publish-pipewire"): a fault in
// libpipewire or under a misbehaving reader then ends this process only.
//
// The node offers exactly one format (BGRA 1920×1080 at 30/1) and drives its own graph, one cycle
// per device frame, so a reader receives frames at the source's rate whatever caps it asks for.
class PipeWireNode {
 public:
  enum class Failure { noDaemon, streamFailed, deviceUnavailable };
  static const char* describe(Failure failure);

  // Runs the node until the daemon or the device goes away. One line goes to `statusFd`: "ready"
  // once the node is registered, or "failed <reason>" when it cannot be published. The exit status
  // is 0 after a clean end, 2 without a daemon, 1 otherwise.
  static int runChild(const std::string& socketPath, int statusFd);

  ~PipeWireNode();
  PipeWireNode(const PipeWireNode&) = delete;
  PipeWireNode& operator=(const PipeWireNode&) = delete;

 private:
  PipeWireNode(std::string socketPath, int statusFd);
  std::optional<Failure> connect();
  int run();
  void report(const std::string& line);

  void stateChanged(int state, const char* error);
  void formatChanged();
  void process();
  void deviceReadable();
  bool startReading();
  void stopReading();
  void dropPending();

  void coreError(uint32_t id, int res, const char* message);

  static const pw_stream_events kStreamEvents;
  static const pw_core_events kCoreEvents;

  std::string socketPath_;
  int statusFd_;
  bool reported_ = false;
  int exitStatus_ = 0;
  pw_main_loop* loop_ = nullptr;
  pw_context* context_ = nullptr;
  pw_core* core_ = nullptr;
  pw_stream* stream_ = nullptr;
  std::unique_ptr<spa_hook> streamListener_;
  std::unique_ptr<spa_hook> coreListener_;
  std::unique_ptr<cmio::DeviceConnection> device_;
  std::vector<std::unique_ptr<cmio::SharedFrameBuffer>> buffers_;
  spa_source* deviceSource_ = nullptr;
  // The newest device frame not yet copied into a node buffer; an older one is given back at once.
  std::optional<uint32_t> pending_;
  uint64_t pendingTimeNanos_ = 0;
  uint64_t sequence_ = 0;
};

}  // namespace kanvel::extension
