#pragma once

#include "PublisherSupervisor.h"

#include "platform/gobject/MainLoopSource.h"

#include <string>
#include <sys/types.h>

namespace kanvel::extension {

// The child process that publishes the PipeWire node ("kanvel-camera-extension --publish-pipewire
// --socket PATH"), watched from the extension's GLib main loop. The child reads the device like any
// other client, so its faults, and libpipewire's, never reach the process serving the socket.
class PipeWirePublisherProcess {
 public:
  // `program`: the extension's own executable.
  PipeWirePublisherProcess(time::Clock& clock, std::string program, std::string socketPath,
                           std::function<void()> changed);
  ~PipeWirePublisherProcess();
  PipeWirePublisherProcess(const PipeWirePublisherProcess&) = delete;
  PipeWirePublisherProcess& operator=(const PipeWirePublisherProcess&) = delete;

  void start() { supervisor_.start(); }
  const PublisherSupervisor& supervisor() const { return supervisor_; }
  pid_t pid() const { return pid_; }

 private:
  bool launch();
  void statusReadable();
  void exited();
  void closeStatus();

  std::string program_;
  std::string socketPath_;
  PublisherSupervisor supervisor_;
  pid_t pid_ = -1;
  int statusFd_ = -1;
  gobject::MainLoopSource statusWatch_;
  gobject::MainLoopSource childWatch_;
  std::string line_;
};

}  // namespace kanvel::extension
