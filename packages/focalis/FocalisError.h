#pragma once

#include "platform/result/Result.h"

#include <string>
#include <utility>

namespace kanvel::focalis {

// Why an estimator could not be built or an estimate failed. `description()` is shown to the user as it stands.
struct FocalisError {
  enum class Code {
    modelNotFound,
    modelIOMismatch,
    inferenceFailed,
    invalidPointMap,
    focalRecoveryFailed,
    imageConversionFailed,
    // A failure reported by ONNX Runtime itself; the payload is its own message.
    runtimeError,
  };

  Code code = Code::runtimeError;
  std::string payload;

  static FocalisError modelNotFound(std::string what) { return {Code::modelNotFound, std::move(what)}; }
  static FocalisError modelIOMismatch(std::string what) { return {Code::modelIOMismatch, std::move(what)}; }
  static FocalisError inferenceFailed(std::string what) { return {Code::inferenceFailed, std::move(what)}; }
  static FocalisError invalidPointMap() { return {Code::invalidPointMap, {}}; }
  static FocalisError focalRecoveryFailed() { return {Code::focalRecoveryFailed, {}}; }
  static FocalisError imageConversionFailed() { return {Code::imageConversionFailed, {}}; }
  static FocalisError runtimeError(std::string message) { return {Code::runtimeError, std::move(message)}; }

  std::string description() const;

  bool operator==(const FocalisError&) const = default;
};

// A value or the error that prevented it.
template <class T>
using Result = kanvel::Result<T, FocalisError>;

}  // namespace kanvel::focalis
