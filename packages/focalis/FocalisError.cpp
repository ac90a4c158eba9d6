#include "packages/focalis/FocalisError.h"

namespace kanvel::focalis {

std::string FocalisError::description() const {
  switch (code) {
    case Code::modelNotFound: return "MoGe ONNX not found: " + payload;
    case Code::modelIOMismatch: return "MoGe ONNX I/O: " + payload;
    case Code::inferenceFailed: return "MoGe inference: " + payload;
    case Code::invalidPointMap: return "Invalid MoGe point map";
    case Code::focalRecoveryFailed: return "Focal recovery failed";
    case Code::imageConversionFailed: return "RGB conversion failed";
    case Code::runtimeError: return payload;
  }
  return payload;
}

}  // namespace kanvel::focalis
