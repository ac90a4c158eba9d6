#include "shell/AppModels.h"
#include "platform/time/GLibClock.h"
#include "tracking/camera/FakeCaptureBackend.h"

#include <functional>
#include <gtest/gtest.h>

using namespace kanvel;

// The eager models are built in the promised order: face tracker, tuning engine, expression
// mapping, emotion patterns, VRM expressions, 60 Hz interpolator, live-meter store, side-panel
// session. Members are built in declaration order and a later member lives at a higher address, so
// their addresses show the order in which they were built.
TEST(AppModels, TheEagerModelsAreBuiltInTheirPromisedOrder) {
  FaceTrackerModel::Dependencies dependencies;
  dependencies.camera = CameraCapture::create(std::make_shared<kanvel::testing::FakeCaptureBackend>());
  AppModels models(FaceTrackerModel::create(std::move(dependencies), time::GLibClock::shared()), time::GLibClock::shared());
  ASSERT_NE(models.model, nullptr);

  const std::pair<const char*, const void*> built[] = {
      {"model", &models.model},
      {"tuning", &models.tuning},
      {"expressionMapping", &models.expressionMapping},
      {"emotionPatterns", &models.emotionPatterns},
      {"vrmExpressions", &models.vrmExpressions},
      {"motion60", &models.motion60},
      {"meterStore", &models.meterStore},
      {"sidePanelSession", &models.sidePanelSession},
  };
  for (size_t i = 1; i < std::size(built); ++i) {
    EXPECT_TRUE(std::less<const void*>()(built[i - 1].second, built[i].second))
        << built[i - 1].first << " must be built before " << built[i].first;
  }
}
