#pragma once

#include "ExtensionDeviceSource.h"

#include "platform/cmio/DeviceServer.h"

#include <memory>
#include <optional>

namespace kanvel::extension {

// The sink stream: the one application that writes frames into its shared buffer. The stream
// consumes frames only between its start and stop, for one client at a time, so a second start
// never makes a second consumer and a stop ends the consuming at once.
class ExtensionSinkStreamSource {
 public:
  explicit ExtensionSinkStreamSource(ExtensionDeviceSource& device) : device_(device) {}

  // False when another client streams the sink already, or the buffer is missing.
  bool startStream(cmio::ConnectionID client, std::unique_ptr<cmio::SharedFrameBuffer> buffer);
  void stopStream(cmio::ConnectionID client);
  // The client says its buffer holds a new frame. True when the frame was taken out (the client
  // may write the next one); false when the client does not stream the sink.
  bool consume(cmio::ConnectionID client);

  std::optional<cmio::ConnectionID> client() const { return client_; }
  uint64_t consumedCount() const { return consumed_; }

 private:
  ExtensionDeviceSource& device_;
  std::optional<cmio::ConnectionID> client_;
  std::unique_ptr<cmio::SharedFrameBuffer> buffer_;
  uint64_t consumed_ = 0;
};

}  // namespace kanvel::extension
