#pragma once

#include "platform/sysext/ExtensionRequests.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace kanvel::sysext {

// The extension as a process of the user's session: a systemd user unit where `systemctl --user`
// reaches a user manager, otherwise a child of the application that lives as long as it does.
// Activation never asks for a restart of the computer, and nothing here ever restarts it.
class ProcessExtensionManager final : public ExtensionManager {
 public:
  static constexpr const char* kUnitName = "kanvel-camera-extension.service";

  enum class Mode { automatic, childProcess };

  // `executable` is the extension beside the application; `unitFolder` the user unit folder
  // ($XDG_CONFIG_HOME/systemd/user when empty). `childProcess` never asks systemd.
  explicit ProcessExtensionManager(std::filesystem::path executable, std::filesystem::path unitFolder = {},
                                   Mode mode = Mode::automatic);
  ~ProcessExtensionManager() override;

  void submit(RequestID request, RequestKind kind, RequestDelegate& delegate) override;

  // Whether a user service manager answers; decided once, at the first request.
  bool usesSystemd();
  // The unit file the activation writes.
  std::string unitText() const;

 private:
  struct Outcome;
  Outcome activate();
  Outcome deactivate();
  Outcome properties();
  bool childAlive();

  std::filesystem::path executable_;
  std::filesystem::path unitFolder_;
  std::optional<bool> systemd_;
  int child_ = -1;
  // Answers posted to the main loop check this before touching the delegate's owner.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kanvel::sysext
