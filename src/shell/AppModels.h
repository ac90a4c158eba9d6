#pragma once

#include "pipeline/ExpressionMappingController.h"
#include "pipeline/TrackingSnapshotInterpolator.h"
#include "pipeline/TrackingTuningEngine.h"
#include "pipeline/emotions/EmotionPatternController.h"
#include "pipeline/PanelLiveMeterStore.h"
#include "pipeline/emotions/EmotionPatternProfileStore.h"
#include "platform/time/Clock.h"
#include "settings/ScopedConnection.h"
#include "shell/SidePanelSessionState.h"
#include "stage/VRMExpressionCapability.h"
#include "tracking/facetracker/FaceTrackerModel.h"

#include <memory>
#include <string>
#include <vector>

namespace kanvel {

// The long-lived models of the process, built once, in declaration order, when the primary
// instance starts (a second launch that only hands its URL on builds none of them). The order is
// the one the entry promises: the face tracker first, the side-panel session state last. The
// expression files are the user's own; `clock` dates them, drives the 60 Hz interpolator and must
// outlive the models.
struct AppModels {
  AppModels(std::shared_ptr<FaceTrackerModel> tracker, time::Clock& clock)
      : model(std::move(tracker)),
        expressionMapping(ExpressionMappingProfileStore(), clock),
        emotionPatterns(EmotionPatternProfileStore::fileURL(), clock),
        motion60(clock),
        // The mapping gets a channel for each blendshape the engine reports, in whatever order the
        // window and the engine start: the editor alone could only seed from a frame it happens to see.
        engineChannels(model->engineBlendshapeNames.signalChanged.connect(
            [this](const std::vector<std::string>& names) { expressionMapping.adoptEngineChannels(names); })) {
    expressionMapping.adoptEngineChannels(model->engineBlendshapeNames.get());
  }
  AppModels(const AppModels&) = delete;
  AppModels& operator=(const AppModels&) = delete;

  std::shared_ptr<FaceTrackerModel> model;
  TrackingTuningEngine tuning;
  ExpressionMappingController expressionMapping;
  EmotionPatternController emotionPatterns;
  VRMExpressionCapability vrmExpressions;
  TrackingSnapshotInterpolator motion60;
  PanelLiveMeterStore meterStore;
  SidePanelSessionState sidePanelSession;
  ScopedConnection engineChannels;
};

}  // namespace kanvel
