#pragma once

#include "outputs/vts/VTSMappingProfile.h"
#include "pipeline/MappingChannel.h"

#include <sigc++/signal.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kanvel {

// What the VTube Studio mapping editor reads and asks of the client: its published mapping state
// and its profile operations, each reporting failure through its result and `mappingError`.
class VTSMappingEditing {
 public:
  virtual ~VTSMappingEditing() = default;

  virtual bool isAuthenticated() const = 0;
  virtual const std::optional<vts::VTSMappingProfile>& mappingProfile() const = 0;
  virtual bool mappingDirty() const = 0;
  virtual bool isScanningMapping() const = 0;
  virtual const std::optional<std::string>& mappingError() const = 0;
  virtual const std::vector<vts::VTSLive2DParameter>& live2DParameters() const = 0;

  virtual void updateMappingChannel(const MappingChannel& channel) = 0;
  virtual bool saveMappingProfile() = 0;
  virtual bool saveMappingProfileAs(const std::filesystem::path& to) = 0;
  virtual bool loadMappingProfile(const std::filesystem::path& from) = 0;
  virtual bool revertMappingProfile() = 0;
  virtual void rescanMapping(bool preserveEdits) = 0;

  // Any of the state above changed.
  sigc::signal<void()> signalChanged;
};

}  // namespace kanvel
