#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/vision/OnnxSession.h"

// One ONNX graph of fixed input and output shapes whose tensors live in buffers of its own, bound
// once: a run neither allocates its output nor copies it out. The landmark model's output is
// 600 KB a frame, whose allocation and copy cost about a tenth of the run.
namespace kanvel::facekit {

class BoundSession {
 public:
  struct Bound;
  // Null with `error` and `detail` set when the file is missing or the runtime refuses it. The
  // graph's float32 input is named "input"; a graph whose shapes differ fails every run.
  static std::unique_ptr<BoundSession> open(const std::filesystem::path& model, std::vector<std::int64_t> inputShape,
                                            const char* outputName, std::vector<std::int64_t> outputShape,
                                            platform::vision::OnnxError& error, std::string& detail);
  ~BoundSession();
  BoundSession(const BoundSession&) = delete;
  BoundSession& operator=(const BoundSession&) = delete;

  // Filled by the caller before `run`, NCHW of the input shape; refilled in place (clear, then
  // append) it keeps its buffer, and a run after anything else binds the new one.
  std::vector<float>& input();
  // False when the run fails; `output()` then holds no meaning.
  bool run();
  std::span<const float> output() const;

 private:
  explicit BoundSession(std::unique_ptr<Bound> bound);
  std::unique_ptr<Bound> bound_;
};

}  // namespace kanvel::facekit
