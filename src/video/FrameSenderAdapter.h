#pragma once

#include "video/FrameSenderPort.h"

#include <optional>
#include <string>

namespace kanvel {

// An NDI or frame-sharing sender as the routing sees it; the name comes afresh from the settings
// before every start.
template <class Sender>
class FrameSenderAdapter final : public FrameSenderPort {
 public:
  FrameSenderAdapter(Sender& sender, std::string (*preferred)()) : sender_(sender), preferred_(preferred) {}
  std::string preferredName() const override { return preferred_(); }
  void start(const std::string& name) override { sender_.start(name); }
  void stop() override { sender_.stop(); }
  std::optional<std::string> lastError() const override { return sender_.lastError.get(); }
  bool sendRGBA(const FrameBytes& bytes, int64_t width, int64_t height, bool flipVertical, bool mirror) override {
    return sender_.sendRGBA(bytes, width, height, flipVertical, mirror);
  }

 private:
  Sender& sender_;
  std::string (*preferred_)();
};

}  // namespace kanvel
