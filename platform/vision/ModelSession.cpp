#include "platform/vision/ModelSession.h"

#include "platform/files/AtomicFile.h"
#include "platform/onnxruntime/OnnxRuntimeLibrary.h"

#include <functional>
#include <numeric>

#include <onnxruntime_cxx_api.h>

namespace kanvel::platform::vision {

namespace {

// The runtime keeps process-wide state behind its environment; one is enough for every session.
// Never destroyed: sessions of other static or leaked owners, and the runtime's own threads, may
// still use it while the process runs its exit handlers, and a destroyed environment under a live
// session crashes at exit.
Ort::Env& sharedEnvironment() {
  static Ort::Env* environment = [] {
    auto* env = new Ort::Env(ORT_LOGGING_LEVEL_WARNING, "kanvel-face");
    env->DisableTelemetryEvents();  // the process also sets ORT_DISABLE_TELEMETRY before it starts
    return env;
  }();
  return *environment;
}

std::size_t elements(const std::vector<std::int64_t>& shape) {
  return std::size_t(std::accumulate(shape.begin(), shape.end(), std::int64_t(1), std::multiplies<>()));
}

// Whether the graph has a float tensor of this name and shape among its inputs or outputs.
bool declares(Ort::Session& session, bool inputs, const TensorSpec& spec) {
  Ort::AllocatorWithDefaultOptions allocator;
  const std::size_t count = inputs ? session.GetInputCount() : session.GetOutputCount();
  for (std::size_t i = 0; i < count; ++i) {
    const auto name = inputs ? session.GetInputNameAllocated(i, allocator) : session.GetOutputNameAllocated(i, allocator);
    if (spec.name != name.get()) continue;
    const auto info = inputs ? session.GetInputTypeInfo(i) : session.GetOutputTypeInfo(i);
    const auto tensor = info.GetTensorTypeAndShapeInfo();
    return tensor.GetElementType() == ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT && tensor.GetShape() == spec.shape;
  }
  return false;
}

}  // namespace

struct ModelSession::Bound {
  Ort::Session session;
  TensorSpec inputSpec;
  std::vector<TensorSpec> outputSpecs;
  std::vector<float> input;
  std::vector<std::vector<float>> outputs;
  Ort::Value inputTensor{nullptr};
  std::vector<Ort::Value> outputTensors;
  std::vector<const char*> outputNames;
};

ModelSession::ModelSession(std::unique_ptr<Bound> bound) : bound_(std::move(bound)) {}
ModelSession::~ModelSession() = default;

std::unique_ptr<ModelSession> ModelSession::open(const std::filesystem::path& model, TensorSpec input, std::vector<TensorSpec> outputs,
                                                 OnnxError& error, std::string& detail) {
  if (auto why = files::whyNoRegularFile(model)) {
    error = files::lookAtNonRegularFile(model) ? OnnxError::notAFile : OnnxError::modelMissing;
    detail = *why;
    return nullptr;
  }
  std::string bytes;
  if (const files::FileResult read = files::readWhole(model, bytes, kMaxModelBytes); !read.ok()) {
    // readWhole's words begin with the path, which the caller names already.
    const std::string prefix = model.string() + ": ";
    detail = read.message.rfind(prefix, 0) == 0 ? read.message.substr(prefix.size()) : read.message;
    error = read.error == files::FileError::tooLarge ? OnnxError::runtimeFailed : OnnxError::unopenable;
    return nullptr;
  }
  if (const auto& runtime = onnxruntime::loadRuntime(); !runtime.ok) {
    error = OnnxError::runtimeFailed;
    detail = runtime.problem;
    return nullptr;
  }
  try {
    Ort::SessionOptions options;
    options.SetIntraOpNumThreads(1);
    options.SetInterOpNumThreads(1);
    options.SetExecutionMode(ExecutionMode::ORT_SEQUENTIAL);
    options.SetGraphOptimizationLevel(GraphOptimizationLevel::ORT_ENABLE_ALL);
    // The intra-op pool would otherwise spin between runs, burning the core the camera needs.
    options.AddConfigEntry("session.intra_op.allow_spinning", "0");
    options.AddConfigEntry("session.set_denormal_as_zero", "1");
    auto bound = std::unique_ptr<Bound>(new Bound{Ort::Session(sharedEnvironment(), bytes.data(), bytes.size(), options), std::move(input),
                                                  std::move(outputs), {}, {}, Ort::Value{nullptr}, {}, {}});
    auto& b = *bound;
    bool matches = declares(b.session, true, b.inputSpec);
    for (const auto& spec : b.outputSpecs) matches = matches && declares(b.session, false, spec);
    if (!matches) {
      error = OnnxError::shapeMismatch;
      detail = model.string() + ": not the inputs and outputs this model is read with";
      return nullptr;
    }
    const auto memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
    b.input.resize(elements(b.inputSpec.shape));
    b.inputTensor = Ort::Value::CreateTensor<float>(memory, b.input.data(), b.input.size(), b.inputSpec.shape.data(),
                                                    b.inputSpec.shape.size());
    b.outputs.resize(b.outputSpecs.size());
    for (std::size_t i = 0; i < b.outputSpecs.size(); ++i) {
      auto& spec = b.outputSpecs[i];
      b.outputs[i].resize(elements(spec.shape));
      b.outputTensors.push_back(
          Ort::Value::CreateTensor<float>(memory, b.outputs[i].data(), b.outputs[i].size(), spec.shape.data(), spec.shape.size()));
      b.outputNames.push_back(spec.name.c_str());
    }
    return std::unique_ptr<ModelSession>(new ModelSession(std::move(bound)));
  } catch (const std::exception& exception) {
    error = OnnxError::runtimeFailed;
    detail = exception.what();
    return nullptr;
  }
}

std::span<float> ModelSession::input() { return bound_->input; }

std::span<const float> ModelSession::output(std::size_t index) const {
  return index < bound_->outputs.size() ? std::span<const float>(bound_->outputs[index]) : std::span<const float>();
}

bool ModelSession::run() {
  auto& b = *bound_;
  try {
    const char* inputName = b.inputSpec.name.c_str();
    b.session.Run(Ort::RunOptions{nullptr}, &inputName, &b.inputTensor, 1, b.outputNames.data(), b.outputTensors.data(),
                  b.outputTensors.size());
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace kanvel::platform::vision
