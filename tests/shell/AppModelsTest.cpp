#include "shell/AppModels.h"
#include "platform/time/GLibClock.h"
#include "tracking/camera/FakeCaptureBackend.h"
#include "tracking/facetracker/ModelFixture.h"

#include <filesystem>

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

// The start whose camera opens at once: the expression editor is built before the first frame and
// before the face engine is ready. The mapping is seeded from the engine's own set once it reports
// it, and a stored mapping that lacked some of its channels gets them, whatever the order.
TEST(AppModels, TheExpressionMappingFollowsTheEngineSetWhateverTheStartOrder) {
  const std::filesystem::path file = ExpressionMappingProfileStore::standardDirectory() / "default.json";
  std::filesystem::remove(file);
  kanvel::testing::ModelFixture fixture;
  fixture.engine->semantics.blendshapeNames = {"eyeBlink_L", "jawOpen", "mouthSmile_L", "cheekPuff"};
  fixture.build();
  {
    AppModels models(fixture.model, *fixture.clock);
    models.expressionMapping.ensureChannels(models.meterStore.latest());  // the editor, shown at once
    EXPECT_FALSE(std::filesystem::exists(file)) << "seeded from a frame without blendshapes";
    fixture.start();
    EXPECT_EQ(models.expressionMapping.profile().channels.size(), 4u + 4u);
    EXPECT_FALSE(models.expressionMapping.isDirty());
    const auto stored = ExpressionMappingProfileStore().load("default", 0);
    ASSERT_TRUE(stored.profile);
    EXPECT_EQ(stored.profile->channels.size(), 4u + 4u);
    fixture.model->stop();
  }
  // A later start with an engine that reports one more, ready before the models are built.
  kanvel::testing::ModelFixture later;
  later.engine->semantics.blendshapeNames = {"eyeBlink_L", "jawOpen", "mouthSmile_L", "cheekPuff", "tongueOut", "noseSneer_L"};
  later.build();
  later.start();
  AppModels models(later.model, *later.clock);
  const auto stored = ExpressionMappingProfileStore().load("default", 0);
  ASSERT_TRUE(stored.profile);
  ASSERT_EQ(stored.profile->channels.size(), 9u);
  EXPECT_EQ(stored.profile->channels.back().id, "noseSneer_L");
  later.model->stop();
}
