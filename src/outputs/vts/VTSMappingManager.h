#pragma once

#include "outputs/vts/VTSMappingProfile.h"
#include "outputs/vts/VTSMappingProfileStore.h"
#include "outputs/vts/VTubeStudioClient.h"
#include "outputs/vts/VTubeStudioMessages.h"
#include "platform/dispatch/WeakFactory.h"
#include "platform/time/Clock.h"
#include "settings/Observable.h"

#include <sigc++/signal.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kanvel::vts {

// The mapping half of the VTube Studio client: the profile of the loaded model, scanned after every
// authentication and on request, built or merged with the stored one; single-channel edits from the
// mapping editor with the dirty state against the last saved or loaded baseline; save, revert,
// export and import. It installs the client's custom-parameter and scan hooks and hands every
// profile it adopts to the client, which applies it to each outgoing frame. Main thread only; the
// client outlives the manager.
class VTSMappingManager {
 public:
  // The profiles' dates come from the wall time of `dates`, which must outlive the manager.
  VTSMappingManager(VTubeStudioClient& client, VTSMappingProfileStore store, const time::Clock& dates);
  ~VTSMappingManager();
  VTSMappingManager(const VTSMappingManager&) = delete;
  VTSMappingManager& operator=(const VTSMappingManager&) = delete;

  // Published state; each signal fires on a real change.
  const std::optional<VTSMappingProfile>& mappingProfile() const { return mappingProfile_.get(); }
  bool mappingDirty() const { return mappingDirty_.get(); }
  const std::vector<VTSLive2DParameter>& live2DParameters() const { return live2DParameters_.get(); }
  bool isScanningMapping() const { return isScanningMapping_.get(); }
  const std::optional<std::string>& mappingError() const { return mappingError_.get(); }
  sigc::signal<void(const std::optional<VTSMappingProfile>&)>& signalMappingProfileChanged() {
    return mappingProfile_.signalChanged;
  }
  sigc::signal<void(const bool&)>& signalMappingDirtyChanged() { return mappingDirty_.signalChanged; }
  sigc::signal<void(const std::vector<VTSLive2DParameter>&)>& signalLive2DParametersChanged() {
    return live2DParameters_.signalChanged;
  }
  sigc::signal<void(const bool&)>& signalIsScanningMappingChanged() { return isScanningMapping_.signalChanged; }
  sigc::signal<void(const std::optional<std::string>&)>& signalMappingErrorChanged() {
    return mappingError_.signalChanged;
  }

  // The last saved or loaded state, against which `mappingDirty` is judged.
  const std::optional<VTSMappingProfile>& mappingBaseline() const { return mappingBaseline_; }
  const VTSMappingProfileStore& store() const { return store_; }

  // The editor's operations.
  void updateMappingChannel(const MappingChannel& channel);
  bool saveMappingProfile();
  bool revertMappingProfile();
  void rescanMapping(bool preserveEdits);
  bool saveMappingProfileAs(const std::filesystem::path& to);
  bool loadMappingProfile(const std::filesystem::path& from);

  // Makes `profile` current, deduplicated and normalised; with `markDirty` the dirty state follows
  // the comparison with the baseline (model, name and channels; not the date or format).
  void applyMappingProfileInMemory(const VTSMappingProfile& profile, bool markDirty);

  // The scan's two requests. A model-less VTube Studio gives an empty id and no parameters.
  void fetchLive2DParameters(std::function<void(Result<messages::Live2DModelReading, VTSError>)> done);
  void fetchExpressionParamNames(std::function<void(Result<std::set<std::string>, VTSError>)> done);

  // Whether the scan task kept for cancellation is still running (for tests and diagnostics).
  bool hasRunningScan() const { return mappingScanTask_ && !mappingScanTask_->ended; }

 private:
  struct ScanTask {
    bool preserveEdits = true;
    bool cancelled = false;
    bool ended = false;
  };
  using Task = std::shared_ptr<ScanTask>;

  void installHooks();
  void startScan(bool preserveEdits);
  void cancelScanForTeardown();
  void performMappingScan(const Task& task);
  void scanReceivedModel(const Task& task, Result<messages::Live2DModelReading, VTSError> model);
  void scanReceivedExpressions(const Task& task, const messages::Live2DModelReading& model,
                               const std::set<std::string>& expressionNames);
  void adoptScanResult(const Task& task, VTSMappingProfile merged, const std::optional<VTSMappingProfile>& stored,
                       bool neverMapped);
  void finishScan(const Task& task, std::optional<std::string> error);
  void startRangeSync(const VTSMappingProfile& profile);

  // Both published here and handed to the client, which reads them for every frame.
  void setProfile(std::optional<VTSMappingProfile> profile);
  void setLive2DParameters(std::vector<VTSLive2DParameter> parameters);
  bool differsFromBaseline(const VTSMappingProfile& profile) const;
  void post(std::function<void()> work);
  double now() const { return time::secondsSinceReferenceDate(dates_.wallNow()); }

  VTubeStudioClient& client_;
  VTSMappingProfileStore store_;
  const time::Clock& dates_;

  Observable<std::optional<VTSMappingProfile>> mappingProfile_;
  Observable<bool> mappingDirty_{false};
  Observable<std::vector<VTSLive2DParameter>> live2DParameters_;
  Observable<bool> isScanningMapping_{false};
  Observable<std::optional<std::string>> mappingError_;
  Task mappingScanTask_;
  std::optional<VTSMappingProfile> mappingBaseline_;

  WeakFactory<VTSMappingManager> weak_{this};
};

}  // namespace kanvel::vts
