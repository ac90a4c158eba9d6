#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>

namespace kanvel {

// The outcome of a script evaluated for its value: an error text, or the value as JSON (none for
// undefined and values JSON cannot carry).
struct PageValue {
  std::optional<std::string> error;
  std::optional<nlohmann::json> value;

  bool operator==(const PageValue&) const = default;
};

// Where the avatar page's scripts run. The web view implements it; tests record the texts.
class VRMPagePort {
 public:
  virtual ~VRMPagePort() = default;
  // Runs `script` without waiting for it.
  virtual void evaluate(const std::string& script) = 0;
  // Runs `script` and hands its value to `done` later, on the main loop.
  virtual void evaluateForValue(const std::string& script, std::function<void(PageValue)> done) = 0;
};

}  // namespace kanvel
