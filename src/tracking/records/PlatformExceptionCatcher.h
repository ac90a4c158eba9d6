#pragma once

#include <concepts>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kanvel {

// What a platform layer (capture, frame sharing, the web view host) throws for misuse or a device
// failure that the underlying library signals out of band. Both parts are optional, as the
// libraries do not always give them.
class PlatformException : public std::exception {
 public:
  PlatformException(std::optional<std::string> name, std::optional<std::string> reason)
      : name_(std::move(name)), reason_(std::move(reason)) {}

  const std::optional<std::string>& name() const { return name_; }
  const std::optional<std::string>& reason() const { return reason_; }
  const char* what() const noexcept override;

 private:
  std::optional<std::string> name_;
  std::optional<std::string> reason_;
};

// The error value a caught platform exception becomes.
struct PlatformError {
  static constexpr std::string_view kDomain = "com.tessaforge.kanvel.PlatformExceptionCatcher";
  static constexpr int kCaughtExceptionCode = 1;

  std::string domain;
  int code = 0;
  std::string localizedDescription;  // the exception's reason, or "NSException" without one
  std::optional<std::string> localizedFailureReason;  // the exception's name, when it has one

  bool operator==(const PlatformError&) const = default;

  static PlatformError fromException(const PlatformException& exception);
};

// Runs `operation` and reports whether it returned normally. A PlatformException escaping it is
// turned into an error value, stored in `error` when one is given (left untouched on success), and
// the result is false. Any other exception keeps propagating. Stateless: callable from any thread
// and nestable.
template <std::invocable F>
bool PlatformExceptionCatcher(F&& operation, PlatformError* error = nullptr) {
  try {
    std::forward<F>(operation)();
    return true;
  } catch (const PlatformException& exception) {
    if (error != nullptr) *error = PlatformError::fromException(exception);
    return false;
  }
}

}  // namespace kanvel
