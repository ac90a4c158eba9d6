#pragma once

#include "preferences/ModeWizardPorts.h"

#include <filesystem>

namespace kanvel {

// Camera permission on Linux outside a sandbox: the video device nodes' own permissions (usually
// the "video" group). There is no prompt to show, so asking means looking again.
class CameraAccessProbe {
 public:
  explicit CameraAccessProbe(std::filesystem::path deviceFolder = "/dev");

  // authorized: some video node opens for reading and writing; denied: nodes exist but none does;
  // notDetermined: no node at all (nothing plugged in yet).
  CameraAccessState state() const;

 private:
  std::filesystem::path deviceFolder_;
};

}  // namespace kanvel
