#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/mediapipe/GraphContract.h"
#include "platform/result/Result.h"

// One loaded graph on ONNX Runtime, checked against its contract. It holds no per-run state, so one
// graph may serve several landmarkers (the runtime's Run is safe to call from several threads).
namespace kanvel::mediapipe {

struct GraphSettings {
  int intraOpThreads = 1;
  bool operator==(const GraphSettings&) const = default;
};

class OnnxGraph {
 public:
  // Needs the runtime loaded (platform/onnxruntime). The error says what is wrong with the graph.
  static Result<std::shared_ptr<const OnnxGraph>, std::string> open(std::span<const std::byte> model,
                                                                    const GraphContract& contract,
                                                                    const GraphSettings& settings);
  ~OnnxGraph();
  OnnxGraph(const OnnxGraph&) = delete;
  OnnxGraph& operator=(const OnnxGraph&) = delete;

  const GraphContract& contract() const { return contract_; }

  // Buffers sized for the contract: one for the input, one per output in the contract's order.
  std::vector<float> makeInput() const;
  std::vector<std::vector<float>> makeOutputs() const;

  // Runs the graph on `input` into `outputs` (both as made above). The error is the runtime's text.
  Result<void, std::string> run(std::span<const float> input, std::vector<std::vector<float>>& outputs) const;

 private:
  struct Session;
  OnnxGraph(std::unique_ptr<Session> session, GraphContract contract);

  std::unique_ptr<Session> session_;
  GraphContract contract_;
};

}  // namespace kanvel::mediapipe
