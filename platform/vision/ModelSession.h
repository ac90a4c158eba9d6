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

// What kept a model from opening: nothing at its path, something other than a regular file there (a
// folder, a device, a pipe, a link to one), a file that cannot be opened or read, a file the runtime
// cannot read as a graph, or a graph of other inputs and outputs.
enum class OnnxError { modelMissing, notAFile, unopenable, runtimeFailed, shapeMismatch };

// Model files are a few megabytes; anything far past this is no model of ours.
inline constexpr std::size_t kMaxModelBytes = std::size_t{256} << 20;

struct TensorSpec {
  std::string name;
  std::vector<std::int64_t> shape;
  bool operator==(const TensorSpec&) const = default;
};

class ModelSession {
 public:
  struct Bound;
  // Null with `error` and `detail` set when the file is missing or no regular file, cannot be read,
  // the runtime refuses it, or the graph's inputs and outputs are not the named float tensors of
  // these shapes. `detail` is what is wrong with the path in the words of files::whyNoRegularFile
  // ("there is no such file", "is a named pipe, not a regular file"), the system's reason a file
  // cannot be read ("Permission denied"), the runtime's own words, or what the graph lacks. The file is read here, never by the runtime,
  // so a pipe or a device in its place is refused unread.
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
