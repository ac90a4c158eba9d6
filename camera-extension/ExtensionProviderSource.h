#pragma once

#include "CameraPublisher.h"
#include "ExtensionDeviceSource.h"
#include "ExtensionSinkStreamSource.h"
#include "PipeWirePublisherProcess.h"

#include "platform/cmio/DeviceServer.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kanvel::extension {

// Serves the device on the socket: descriptions, the source stream for each connected reader,
// the sink stream for the application, and the publishers for the rest of the system.
class ExtensionProviderSource final : public cmio::DeviceServer::Delegate {
 public:
  explicit ExtensionProviderSource(time::Clock& clock);
  ~ExtensionProviderSource() override;

  // Listens at `socketPath`; false (with the reason logged) when it cannot.
  bool serve(const std::string& socketPath);
  // Starts the PipeWire node's publisher (the child `program --publish-pipewire`) and any loopback
  // devices; the outcome goes into the status, which follows the publisher as it comes and goes.
  void publish(const std::string& program);
  const std::string& status() const { return status_; }
  const PipeWirePublisherProcess* pipeWirePublisher() const { return pipeWire_.get(); }

  void received(cmio::ConnectionID connection, cmio::ReceivedMessage message) override;
  void disconnected(cmio::ConnectionID connection) override;

 private:
  class SocketReader;
  cmio::CameraMessage description() const;
  void startStream(cmio::ConnectionID connection, cmio::ReceivedMessage& message);
  void stopStream(cmio::ConnectionID connection, uint32_t stream);
  void consumeFrame(cmio::ConnectionID connection, const cmio::CameraMessage& message);
  void updateStatus();

  time::Clock& clock_;
  ExtensionDeviceSource device_;
  ExtensionSinkStreamSource sink_;
  std::unique_ptr<cmio::DeviceServer> server_;
  std::map<cmio::ConnectionID, std::unique_ptr<SocketReader>> readers_;
  std::string socketPath_;
  std::unique_ptr<PipeWirePublisherProcess> pipeWire_;
  std::vector<std::unique_ptr<CameraPublisher>> publishers_;
  std::vector<std::string> loopbackParts_;
  uint32_t publisherFlags_ = 0;
  bool published_ = false;
  std::string status_ = "not published";
};

}  // namespace kanvel::extension
