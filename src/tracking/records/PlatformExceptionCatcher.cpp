#include "tracking/records/PlatformExceptionCatcher.h"

namespace kanvel {

namespace {
constexpr const char* kNoReasonDescription = "NSException";
}  // namespace

const char* PlatformException::what() const noexcept {
  return reason_ ? reason_->c_str() : kNoReasonDescription;
}

PlatformError PlatformError::fromException(const PlatformException& exception) {
  PlatformError error;
  error.domain = std::string(kDomain);
  error.code = kCaughtExceptionCode;
  error.localizedDescription = exception.reason().value_or(kNoReasonDescription);
  error.localizedFailureReason = exception.name();
  return error;
}

}  // namespace kanvel
