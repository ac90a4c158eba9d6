#pragma once

#include "outputs/vts/VTSError.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace kanvel::vts {

// One WebSocket connection to VTube Studio. Events arrive on the main loop; none arrives after
// `close()`.
class VTSWebSocket {
 public:
  struct Events {
    std::function<void(std::string_view text)> text;
    std::function<void(std::span<const uint8_t> bytes)> binary;
    // Opening failed, or the open connection failed or was closed by the peer. Sent once; nothing follows.
    std::function<void(const VTSError& error)> failure;
  };

  virtual ~VTSWebSocket() = default;

  // Starts opening the connection.
  virtual void start(Events events) = 0;

  // Sends one text frame; frames sent while the connection is still opening go out, in order, once
  // it is open. An error when the connection can no longer carry frames.
  virtual std::optional<VTSError> sendText(std::string text) = 0;

  // Closes with the given code and no reason (and stops opening when still under way).
  virtual void close(uint16_t code) = 0;
};

using VTSWebSocketFactory = std::function<std::unique_ptr<VTSWebSocket>(const std::string& url)>;

// libsoup 3 WebSocket client; one session per connection.
std::unique_ptr<VTSWebSocket> makeSoupWebSocket(const std::string& url);

}  // namespace kanvel::vts
