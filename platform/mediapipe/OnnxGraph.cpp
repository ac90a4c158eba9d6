#include "platform/mediapipe/OnnxGraph.h"

#include <onnxruntime_cxx_api.h>

#include <algorithm>

namespace kanvel::mediapipe {

namespace {

struct Environment {
  Ort::Env* env = nullptr;
  bool sharedArena = false;
};

// The runtime keeps process-wide state behind one environment. It is never destroyed: the runtime's
// own threads may outlive any landmarker, and a destroyed environment under a live session crashes.
//
// Its sessions draw their working memory from one arena that they share. The hand tracker runs its
// graphs one after another, so a shared arena holds what the largest run needs, where an arena of
// each session's own would hold the sum of all of them (the tracker's four landmarkers: 60 MiB less).
const Environment& environment() {
  static const Environment environment = [] {
    Environment made{new Ort::Env(ORT_LOGGING_LEVEL_ERROR, "kanvel-mediapipe")};
    made.env->DisableTelemetryEvents();
    try {
      const Ort::MemoryInfo cpu = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
      const Ort::ArenaCfg arena(0, -1, -1, -1);  // the runtime's defaults
      made.env->CreateAndRegisterAllocator(cpu, arena);
      made.sharedArena = true;
    } catch (const std::exception&) {
      // Each session keeps an arena of its own, as without this.
    }
    return made;
  }();
  return environment;
}

Ort::SessionOptions sessionOptions(const GraphSettings& settings) {
  Ort::SessionOptions options;
  options.SetIntraOpNumThreads(std::max(1, settings.intraOpThreads));
  options.SetInterOpNumThreads(1);
  options.SetExecutionMode(ExecutionMode::ORT_SEQUENTIAL);
  // The layout optimisations of the highest level make these graphs three to four times as fast.
  options.SetGraphOptimizationLevel(GraphOptimizationLevel::ORT_ENABLE_ALL);
  // Between frames the pool's threads would otherwise spin, taking cores from capture and rendering.
  options.AddConfigEntry("session.intra_op.allow_spinning", "0");
  // A memory pattern would keep a block of each session's planned size besides the shared arena.
  options.DisableMemPattern();
  if (environment().sharedArena) options.AddConfigEntry("session.use_env_allocators", "1");
  return options;
}

std::string describeTensor(const std::string& name, ONNXTensorElementDataType type, const std::vector<std::int64_t>& shape) {
  return "'" + name + "' " + (type == ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT ? "float " : "non-float ") + describeShape(shape);
}

struct Found {
  std::string name;
  ONNXTensorElementDataType type = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
  std::vector<std::int64_t> shape;
};

Found describe(Ort::TypeInfo info, std::string name) {
  Found found{std::move(name), ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED, {}};
  if (info.GetONNXType() != ONNX_TYPE_TENSOR) return found;
  const auto tensor = info.GetTensorTypeAndShapeInfo();
  found.type = tensor.GetElementType();
  found.shape = tensor.GetShape();
  return found;
}

bool matches(const Found& found, const TensorSpec& spec) {
  return found.name == spec.name && found.type == ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT && found.shape == spec.shape;
}

// Empty when the session offers what the contract asks for, else what differs.
std::string checkContract(Ort::Session& session, const GraphContract& contract) {
  Ort::AllocatorWithDefaultOptions allocator;
  std::vector<Found> inputs, outputs;
  for (std::size_t i = 0; i < session.GetInputCount(); ++i)
    inputs.push_back(describe(session.GetInputTypeInfo(i), session.GetInputNameAllocated(i, allocator).get()));
  for (std::size_t i = 0; i < session.GetOutputCount(); ++i)
    outputs.push_back(describe(session.GetOutputTypeInfo(i), session.GetOutputNameAllocated(i, allocator).get()));
  const std::string wanted = describeTensor(contract.input.name, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, contract.input.shape);
  if (inputs.size() != 1) {
    return "expects one input " + wanted + ", the graph has " + std::to_string(inputs.size()) + " inputs";
  }
  if (!matches(inputs[0], contract.input)) {
    return "expects the input " + wanted + ", the graph has " + describeTensor(inputs[0].name, inputs[0].type, inputs[0].shape);
  }
  for (const auto& spec : contract.outputs) {
    const auto it = std::find_if(outputs.begin(), outputs.end(), [&](const Found& f) { return f.name == spec.name; });
    const std::string expected = describeTensor(spec.name, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, spec.shape);
    if (it == outputs.end()) return "expects an output " + expected + ", the graph has none of that name";
    if (!matches(*it, spec)) return "expects the output " + expected + ", the graph has " + describeTensor(it->name, it->type, it->shape);
  }
  return {};
}

}  // namespace

struct OnnxGraph::Session {
  Ort::Session session;
  Ort::MemoryInfo memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
  std::vector<const char*> outputNames;
};

OnnxGraph::OnnxGraph(std::unique_ptr<Session> session, GraphContract contract)
    : session_(std::move(session)), contract_(std::move(contract)) {
  for (const auto& output : contract_.outputs) session_->outputNames.push_back(output.name.c_str());
}

OnnxGraph::~OnnxGraph() = default;

Result<std::shared_ptr<const OnnxGraph>, std::string> OnnxGraph::open(std::span<const std::byte> model,
                                                                     const GraphContract& contract,
                                                                     const GraphSettings& settings) {
  using R = Result<std::shared_ptr<const OnnxGraph>, std::string>;
  try {
    auto session = std::make_unique<Session>(Session{
        Ort::Session(*environment().env, model.data(), model.size(), sessionOptions(settings)),
        Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault), {}});
    if (auto mismatch = checkContract(session->session, contract); !mismatch.empty()) return R::failure(mismatch);
    return R::success(std::shared_ptr<const OnnxGraph>(new OnnxGraph(std::move(session), contract)));
  } catch (const std::exception& e) {
    return R::failure(std::string("ONNX Runtime cannot load it: ") + e.what());
  }
}

std::vector<float> OnnxGraph::makeInput() const {
  return std::vector<float>(static_cast<std::size_t>(contract_.input.elementCount()));
}

std::vector<std::vector<float>> OnnxGraph::makeOutputs() const {
  std::vector<std::vector<float>> outputs;
  for (const auto& spec : contract_.outputs) outputs.emplace_back(static_cast<std::size_t>(spec.elementCount()));
  return outputs;
}

Result<void, std::string> OnnxGraph::run(std::span<const float> input, std::vector<std::vector<float>>& outputs) const {
  using R = Result<void, std::string>;
  if (input.size() != static_cast<std::size_t>(contract_.input.elementCount()) || outputs.size() != contract_.outputs.size())
    return R::failure("buffers do not fit the graph");
  try {
    auto& memory = session_->memory;
    const auto& inputShape = contract_.input.shape;
    auto inputValue = Ort::Value::CreateTensor<float>(memory, const_cast<float*>(input.data()), input.size(),
                                                      inputShape.data(), inputShape.size());
    std::vector<Ort::Value> outputValues;
    outputValues.reserve(outputs.size());
    for (std::size_t i = 0; i < outputs.size(); ++i) {
      const auto& shape = contract_.outputs[i].shape;
      if (outputs[i].size() != static_cast<std::size_t>(contract_.outputs[i].elementCount()))
        return R::failure("buffers do not fit the graph");
      outputValues.push_back(
          Ort::Value::CreateTensor<float>(memory, outputs[i].data(), outputs[i].size(), shape.data(), shape.size()));
    }
    const char* inputName = contract_.input.name.c_str();
    // The session is shared; the runtime allows concurrent runs on one.
    session_->session.Run(Ort::RunOptions{nullptr}, &inputName, &inputValue, 1, session_->outputNames.data(), outputValues.data(),
                outputValues.size());
    return R::success();
  } catch (const std::exception& e) {
    return R::failure(e.what());
  }
}

}  // namespace kanvel::mediapipe
