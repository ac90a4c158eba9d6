#include "platform/facekit/BoundSession.h"

#include "platform/onnxruntime/OnnxRuntimeLibrary.h"

#include <functional>
#include <numeric>

#include <onnxruntime_cxx_api.h>

namespace kanvel::facekit {

namespace {

// The runtime keeps one environment per process: this handle joins the one the other face models
// opened, or opens it. Never destroyed, for the reason those sessions keep theirs: a session still
// running exit handlers must not outlive it.
Ort::Env& sharedEnvironment() {
  static Ort::Env* environment = [] {
    auto* env = new Ort::Env(ORT_LOGGING_LEVEL_WARNING, "kanvel-face");
    env->DisableTelemetryEvents();
    return env;
  }();
  return *environment;
}

std::size_t elements(const std::vector<std::int64_t>& shape) {
  return std::size_t(std::accumulate(shape.begin(), shape.end(), std::int64_t(1), std::multiplies<>()));
}

}  // namespace

struct BoundSession::Bound {
  Ort::Session session;
  std::vector<std::int64_t> inputShape, outputShape;
  std::string outputName;
  std::vector<float> input, output;
  Ort::Value inputTensor{nullptr}, outputTensor{nullptr};
};

BoundSession::BoundSession(std::unique_ptr<Bound> bound) : bound_(std::move(bound)) {}
BoundSession::~BoundSession() = default;

std::unique_ptr<BoundSession> BoundSession::open(const std::filesystem::path& model, std::vector<std::int64_t> inputShape,
                                                 const char* outputName, std::vector<std::int64_t> outputShape,
                                                 platform::vision::OnnxError& error, std::string& detail) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(model, ec)) {
    error = platform::vision::OnnxError::modelMissing;
    detail = model.string();
    return nullptr;
  }
  if (const auto& runtime = platform::onnxruntime::loadRuntime(); !runtime.ok) {
    error = platform::vision::OnnxError::runtimeFailed;
    detail = runtime.problem;
    return nullptr;
  }
  try {
    // The same options as the other face models: one thread that does not spin between runs (with
    // one intra-op thread there is no pool to spin, and spinning measured no faster), every graph
    // optimisation (the basic and extended levels ran the landmark model 1.6 times slower).
    Ort::SessionOptions options;
    options.SetIntraOpNumThreads(1);
    options.SetInterOpNumThreads(1);
    options.SetExecutionMode(ExecutionMode::ORT_SEQUENTIAL);
    options.SetGraphOptimizationLevel(GraphOptimizationLevel::ORT_ENABLE_ALL);
    options.AddConfigEntry("session.intra_op.allow_spinning", "0");
    auto bound = std::unique_ptr<Bound>(new Bound{Ort::Session(sharedEnvironment(), model.c_str(), options), std::move(inputShape),
                                                  std::move(outputShape), outputName, {}, {}});
    bound->input.resize(elements(bound->inputShape));
    bound->output.resize(elements(bound->outputShape));
    const auto memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
    bound->inputTensor = Ort::Value::CreateTensor<float>(memory, bound->input.data(), bound->input.size(), bound->inputShape.data(),
                                                         bound->inputShape.size());
    bound->outputTensor = Ort::Value::CreateTensor<float>(memory, bound->output.data(), bound->output.size(),
                                                          bound->outputShape.data(), bound->outputShape.size());
    return std::unique_ptr<BoundSession>(new BoundSession(std::move(bound)));
  } catch (const std::exception& exception) {
    error = platform::vision::OnnxError::runtimeFailed;
    detail = exception.what();
    return nullptr;
  }
}

std::vector<float>& BoundSession::input() { return bound_->input; }
std::span<const float> BoundSession::output() const { return bound_->output; }

bool BoundSession::run() {
  auto& b = *bound_;
  if (b.input.size() != elements(b.inputShape)) return false;
  try {
    if (b.inputTensor.GetTensorData<float>() != b.input.data()) {
      const auto memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
      b.inputTensor = Ort::Value::CreateTensor<float>(memory, b.input.data(), b.input.size(), b.inputShape.data(), b.inputShape.size());
    }
    const char* inputName = "input";
    const char* outputName = bound_->outputName.c_str();
    bound_->session.Run(Ort::RunOptions{nullptr}, &inputName, &bound_->inputTensor, 1, &outputName, &bound_->outputTensor, 1);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace kanvel::facekit
