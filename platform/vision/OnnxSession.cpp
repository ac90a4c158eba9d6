#include "platform/vision/OnnxSession.h"

#include "platform/onnxruntime/OnnxRuntimeLibrary.h"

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

}  // namespace

struct OnnxSession::Opened {
  Ort::Session session;
  Ort::MemoryInfo memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
};

OnnxSession::OnnxSession(std::unique_ptr<Opened> opened) : opened_(std::move(opened)) {}
OnnxSession::~OnnxSession() = default;

std::unique_ptr<OnnxSession> OnnxSession::open(const std::filesystem::path& model, OnnxError& error, std::string& detail) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(model, ec)) {
    error = OnnxError::modelMissing;
    detail = model.string();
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
    auto opened = std::make_unique<Opened>(Opened{Ort::Session(sharedEnvironment(), model.c_str(), options)});
    return std::unique_ptr<OnnxSession>(new OnnxSession(std::move(opened)));
  } catch (const std::exception& exception) {
    error = OnnxError::runtimeFailed;
    detail = exception.what();
    return nullptr;
  }
}

std::vector<OnnxOutput> OnnxSession::run(const std::vector<float>& input, const std::vector<std::int64_t>& shape,
                                         const std::vector<const char*>& outputNames) {
  try {
    auto tensor = Ort::Value::CreateTensor<float>(opened_->memory, const_cast<float*>(input.data()), input.size(), shape.data(),
                                                  shape.size());
    const char* inputName = "input";
    auto values = opened_->session.Run(Ort::RunOptions{nullptr}, &inputName, &tensor, 1, outputNames.data(), outputNames.size());
    std::vector<OnnxOutput> outputs;
    for (auto& value : values) {
      const auto info = value.GetTensorTypeAndShapeInfo();
      if (info.GetElementType() != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT) return {};
      const float* data = value.GetTensorData<float>();
      outputs.push_back({std::vector<float>(data, data + info.GetElementCount()), info.GetShape()});
    }
    return outputs;
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace kanvel::platform::vision
