#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// One ONNX graph with a single float32 input named "input", run on one intra-op thread: the face
// engine shares a core with capture and the pipeline, and the models are small enough that more
// threads only add hand-over cost.
namespace kanvel::platform::vision {

enum class OnnxError { modelMissing, runtimeFailed };

struct OnnxOutput {
  std::vector<float> values;
  std::vector<std::int64_t> shape;
  bool operator==(const OnnxOutput&) const = default;
};

class OnnxSession {
 public:
  struct Opened;
  // Null with `error` (and `detail`) set when the file is missing or the runtime refuses it.
  static std::unique_ptr<OnnxSession> open(const std::filesystem::path& model, OnnxError& error, std::string& detail);
  ~OnnxSession();
  OnnxSession(const OnnxSession&) = delete;
  OnnxSession& operator=(const OnnxSession&) = delete;

  // The named outputs in order; empty when the run fails. `input` is NCHW of `shape`.
  std::vector<OnnxOutput> run(const std::vector<float>& input, const std::vector<std::int64_t>& shape,
                              const std::vector<const char*>& outputNames);

 private:
  explicit OnnxSession(std::unique_ptr<Opened> opened);
  std::unique_ptr<Opened> opened_;
};

}  // namespace kanvel::platform::vision
