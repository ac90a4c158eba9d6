#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

// One ONNX graph of fixed float32 input and output shapes, run on one intra-op thread, whose tensors
// live in buffers of its own, bound once: a run neither allocates its outputs nor copies them out.
// The face models are small enough that more threads only add hand-over cost, and the engine shares
// a core with capture and the pipeline.
namespace kanvel::platform::vision {

enum class OnnxError { modelMissing, runtimeFailed, shapeMismatch };

struct TensorSpec {
  std::string name;
  std::vector<std::int64_t> shape;
  bool operator==(const TensorSpec&) const = default;
};

class ModelSession {
 public:
  struct Bound;
  // Null with `error` and `detail` set when the file is missing, the runtime refuses it, or the
  // graph's inputs and outputs are not the named float tensors of these shapes.
  static std::unique_ptr<ModelSession> open(const std::filesystem::path& model, TensorSpec input, std::vector<TensorSpec> outputs,
                                            OnnxError& error, std::string& detail);
  ~ModelSession();
  ModelSession(const ModelSession&) = delete;
  ModelSession& operator=(const ModelSession&) = delete;

  // Written by the caller before `run`, in the layout of the input's shape.
  std::span<float> input();
  // False when the run fails; the outputs then hold no meaning.
  bool run();
  std::span<const float> output(std::size_t index) const;

 private:
  explicit ModelSession(std::unique_ptr<Bound> bound);
  std::unique_ptr<Bound> bound_;
};

}  // namespace kanvel::platform::vision
