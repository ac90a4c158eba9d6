#include "ExtensionSinkStreamSource.h"

namespace kanvel::extension {

bool ExtensionSinkStreamSource::startStream(cmio::ConnectionID client, std::unique_ptr<cmio::SharedFrameBuffer> buffer) {
  if (!buffer || (client_ && *client_ != client)) return false;
  buffer_ = std::move(buffer);
  if (!client_) {
    client_ = client;
    device_.startSinkStreaming();
  }
  return true;
}

void ExtensionSinkStreamSource::stopStream(cmio::ConnectionID client) {
  if (client_ != client) return;
  client_.reset();
  buffer_.reset();
  device_.stopSinkStreaming();
}

bool ExtensionSinkStreamSource::consume(cmio::ConnectionID client) {
  if (client_ != client || !buffer_) return false;
  device_.consumeSinkFrame(*buffer_);
  ++consumed_;
  return true;
}

}  // namespace kanvel::extension
