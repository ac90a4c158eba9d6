#pragma once

#include "SourceReader.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kanvel::extension {

// Publishes the source stream to a v4l2loopback device, for applications that read /dev/video
// only (the PipeWire node is PipeWireNode's, in a child process). Frames are copied into the
// pipeline on delivery, so the pool buffer is free again when `deliver` returns.
class CameraPublisher final : public SourceReader {
 public:
  // The device `path` fed through v4l2sink; none when it cannot be opened for output.
  static std::unique_ptr<CameraPublisher> v4l2Loopback(const std::string& path, std::string& why);
  // The /dev/video* devices whose driver is v4l2 loopback.
  static std::vector<std::string> findLoopbackDevices();

  ~CameraPublisher() override;
  bool deliver(uint32_t index, const cmio::SharedFrameBuffer& buffer, uint64_t sequence,
               uint64_t hostTimeNanos) override;
  const std::string& name() const { return name_; }

 private:
  struct Pipeline;
  CameraPublisher(std::unique_ptr<Pipeline> pipeline, std::string name);
  static std::unique_ptr<CameraPublisher> start(std::unique_ptr<Pipeline> pipeline, std::string name, std::string& why);

  std::unique_ptr<Pipeline> pipeline_;
  std::string name_;
};

}  // namespace kanvel::extension
