#include "tracking/intrinsics/IntrinsicsScheduler.h"

#include "TestModels.h"
#include "packages/focalis/FocalisEstimator.h"
#include "platform/time/FakeClock.h"
#include "settings/L10n.h"
#include "support/TempDir.h"
#include "support/Resources.h"

#include <gtest/gtest.h>

namespace kanvel {
namespace {

using focalis::CameraIntrinsics;
using focalis::FocalisError;
using focalis::FocalisImage;
using Outcome = IntrinsicsScheduler::Outcome;

// One launch of the application: a scheduler over the (persistent) defaults file, with an estimator
// double whose creation and estimates the test scripts.
class Launch {
 public:
  Launch(platform::DefaultsDomain& defaults, std::optional<FocalisError> creationError,
         std::function<focalis::Result<CameraIntrinsics>(const FocalisImage&)> estimate)
      : scheduler(MoGeIntrinsicsStore(defaults, clock), factory(creationError, std::move(estimate)),
                  [this](const IntrinsicsBanner& banner) { banners.push_back(banner); }) {}

  std::vector<std::string> bannerKeys() const {
    std::vector<std::string> keys;
    for (const auto& banner : banners) keys.push_back(banner.key);
    return keys;
  }

  IntrinsicsScheduler::Answer frame(int64_t width, int64_t height, std::string_view device = "cam-1") {
    return scheduler.ensureCameraIntrinsics(image, device, width, height);
  }

  int creations = 0;
  int estimates = 0;
  std::vector<IntrinsicsBanner> banners;
  std::vector<uint8_t> pixels = std::vector<uint8_t>(16 * 16 * 4, 100);
  FocalisImage image{16, 16, 64, focalis::FocalisPixelFormat::bgra32, pixels.data()};
  time::FakeClock clock;
  IntrinsicsScheduler scheduler;

 private:
  IntrinsicsScheduler::EstimatorFactory factory(std::optional<FocalisError> creationError,
                                                std::function<focalis::Result<CameraIntrinsics>(const FocalisImage&)> estimate) {
    return [this, creationError, estimate]() -> focalis::Result<IntrinsicsScheduler::Estimate> {
      ++creations;
      using Created = focalis::Result<IntrinsicsScheduler::Estimate>;
      if (creationError) return Created::failure(*creationError);
      return Created::success([this, estimate](const FocalisImage& frame) {
        ++estimates;
        return estimate(frame);
      });
    };
  }
};

const auto kNoModel = FocalisError::modelNotFound("moge-2-vits-normal.onnx / model.onnx");

focalis::Result<CameraIntrinsics> fixedEstimate(const FocalisImage&) {
  return focalis::Result<CameraIntrinsics>::success({1500, 1500, 960, 540, 1920, 1080, "moge2-onnx"});
}
focalis::Result<CameraIntrinsics> failingEstimate(const FocalisImage&) {
  return focalis::Result<CameraIntrinsics>::failure(FocalisError::focalRecoveryFailed());
}

class IntrinsicsSchedulerTest : public ::testing::Test {
 protected:
  MoGeIntrinsicsStore store() { return MoGeIntrinsicsStore(defaults, clock); }

  time::FakeClock clock;
  testing::TempDir dir;
  platform::DefaultsDomain defaults{"com.tessaforge.kanvel", dir.path()};
};

TEST_F(IntrinsicsSchedulerTest, FallbackValues) {
  struct Case {
    int64_t width, height;
    float fx, fy, cx, cy;
  };
  const Case cases[] = {
      {1920, 1080, 1293.517f, 970.1375f, 954.593f, 538.6998f},
      {1280, 720, 862.344f, 646.758f, 636.395f, 359.133f},
      {1440, 1080, 970.1375f, 970.1375f, 715.9445f, 538.6998f},
  };
  for (const auto& c : cases) {
    const auto k = IntrinsicsScheduler::defaultCamera(c.width, c.height);
    EXPECT_NEAR(k.fx, c.fx, 1e-3f);
    EXPECT_NEAR(k.fy, c.fy, 1e-3f);
    EXPECT_NEAR(k.cx, c.cx, 1e-3f);
    EXPECT_NEAR(k.cy, c.cy, 1e-3f);
    EXPECT_EQ(k.width, c.width);
    EXPECT_EQ(k.height, c.height);
    EXPECT_EQ(k.source, "fallback");
  }
}

TEST_F(IntrinsicsSchedulerTest, WithoutModelTheFallbackIsStoredAndCachedNextLaunch) {
  {
    Launch first(defaults, kNoModel, fixedEstimate);
    const auto answer = first.frame(1920, 1080);
    EXPECT_EQ(answer.outcome, Outcome::fallback);
    EXPECT_EQ(answer.intrinsics, IntrinsicsScheduler::defaultCamera(1920, 1080));
    EXPECT_EQ(first.bannerKeys(), (std::vector<std::string>{"moge.estimating", "moge.fallback"}));
    EXPECT_TRUE(first.banners[0].estimating);
    EXPECT_FALSE(first.banners[1].estimating);
    EXPECT_EQ(first.scheduler.mogeStatusMessage(),
              "MoGe unavailable: MoGe ONNX not found: moge-2-vits-normal.onnx / model.onnx");
    // Later frames cost one comparison: no banner, no second creation.
    EXPECT_EQ(first.frame(1920, 1080).outcome, Outcome::memory);
    EXPECT_EQ(first.banners.size(), 2u);
    EXPECT_EQ(first.creations, 1);
  }
  platform::DefaultsDomain relaunched("com.tessaforge.kanvel", dir.path());
  Launch second(relaunched, kNoModel, fixedEstimate);
  const auto answer = second.frame(1920, 1080);
  EXPECT_EQ(answer.outcome, Outcome::cached);
  EXPECT_EQ(answer.intrinsics, IntrinsicsScheduler::defaultCamera(1920, 1080));
  ASSERT_EQ(second.bannerKeys(), (std::vector<std::string>{"moge.cached"}));
  EXPECT_EQ(second.banners[0].text, L10n::t("moge.cached", static_cast<double>(answer.intrinsics.fovYDegrees())));
  EXPECT_FALSE(second.banners[0].estimating);
  EXPECT_EQ(second.scheduler.mogeStatusMessage(), "Cached FoVy=58.2° (fallback)");
}

TEST_F(IntrinsicsSchedulerTest, EstimateIsStoredAndLoadedNextLaunch) {
  {
    Launch first(defaults, std::nullopt, fixedEstimate);
    const auto answer = first.frame(1920, 1080);
    EXPECT_EQ(answer.outcome, Outcome::estimated);
    EXPECT_EQ(answer.intrinsics.fx, 1500);
    EXPECT_EQ(first.bannerKeys(), (std::vector<std::string>{"moge.estimating", "moge.done"}));
    EXPECT_EQ(first.banners[1].text, L10n::t("moge.done", static_cast<double>(answer.intrinsics.fovYDegrees())));
    EXPECT_EQ(first.scheduler.mogeStatusMessage(), "MoGe FoVy=39.6° fx=1500");
  }
  Launch second(defaults, std::nullopt, fixedEstimate);
  EXPECT_EQ(second.frame(1920, 1080).outcome, Outcome::cached);
  EXPECT_EQ(second.estimates, 0);
  EXPECT_EQ(second.creations, 0);  // an estimate in the store needs no model
}

TEST_F(IntrinsicsSchedulerTest, FailedEstimateIsNotStoredSoTheNextLaunchEstimates) {
  {
    Launch first(defaults, std::nullopt, failingEstimate);
    const auto answer = first.frame(1280, 720);
    EXPECT_EQ(answer.outcome, Outcome::fallback);
    EXPECT_EQ(answer.intrinsics, IntrinsicsScheduler::defaultCamera(1280, 720));
    EXPECT_EQ(first.scheduler.mogeStatusMessage(), "MoGe estimate failed: Focal recovery failed");
    EXPECT_EQ(first.bannerKeys(), (std::vector<std::string>{"moge.estimating", "moge.fallback"}));
    EXPECT_EQ(store().load({"cam-1", 1280, 720}), std::nullopt);
    EXPECT_EQ(first.frame(1280, 720).outcome, Outcome::memory);
  }
  Launch second(defaults, std::nullopt, fixedEstimate);
  EXPECT_EQ(second.frame(1280, 720).outcome, Outcome::estimated);
  EXPECT_EQ(second.estimates, 1);
}

// A failed estimate is not stored, yet looking the camera up again in the same run (after an
// invalidation or a round trip through another resolution) must not run the model again.
TEST_F(IntrinsicsSchedulerTest, FailedEstimateIsRememberedForTheRun) {
  Launch launch(defaults, std::nullopt, failingEstimate);
  EXPECT_EQ(launch.frame(1280, 720).outcome, Outcome::fallback);
  ASSERT_EQ(launch.estimates, 1);

  launch.scheduler.invalidateIntrinsicsCache();
  const auto again = launch.frame(1280, 720);
  EXPECT_EQ(again.outcome, Outcome::fallback);
  EXPECT_EQ(again.intrinsics, IntrinsicsScheduler::defaultCamera(1280, 720));
  EXPECT_EQ(launch.frame(1920, 1080).outcome, Outcome::fallback);
  EXPECT_EQ(launch.frame(1280, 720).outcome, Outcome::fallback);
  EXPECT_EQ(launch.frame(1280, 720, "cam-2").outcome, Outcome::fallback);
  EXPECT_EQ(launch.estimates, 3);  // one per camera and resolution
  EXPECT_EQ(launch.bannerKeys(),
            (std::vector<std::string>{"moge.estimating", "moge.fallback", "moge.fallback", "moge.estimating",
                                      "moge.fallback", "moge.fallback", "moge.estimating", "moge.fallback"}));
  EXPECT_EQ(store().load({"cam-1", 1280, 720}), std::nullopt);

  // Asking for a new estimate tries the same estimator again.
  launch.scheduler.requestIntrinsicsReestimate("cam-1", 1280, 720);
  EXPECT_EQ(launch.frame(1280, 720).outcome, Outcome::fallback);
  EXPECT_EQ(launch.estimates, 4);
}

// A fallback stored by a launch without the model is estimated once the model is there; when that
// estimate fails, the stored fallback answers for the rest of the run.
TEST_F(IntrinsicsSchedulerTest, FailedEstimateOverAStoredFallbackIsNotRetried) {
  {
    Launch withoutModel(defaults, kNoModel, fixedEstimate);
    withoutModel.frame(1920, 1080);
  }
  Launch launch(defaults, std::nullopt, failingEstimate);
  EXPECT_EQ(launch.frame(1920, 1080).outcome, Outcome::fallback);
  launch.scheduler.invalidateIntrinsicsCache();
  EXPECT_EQ(launch.frame(1920, 1080).outcome, Outcome::cached);
  EXPECT_EQ(launch.estimates, 1);
}

TEST_F(IntrinsicsSchedulerTest, StoredFallbackGivesWayOnceTheModelIsThere) {
  {
    Launch withoutModel(defaults, kNoModel, fixedEstimate);
    withoutModel.frame(1920, 1080);
  }
  ASSERT_EQ(store().load({"cam-1", 1920, 1080})->source, "fallback");
  Launch withModel(defaults, std::nullopt, fixedEstimate);
  const auto answer = withModel.frame(1920, 1080);
  EXPECT_EQ(answer.outcome, Outcome::estimated);
  EXPECT_EQ(withModel.bannerKeys(), (std::vector<std::string>{"moge.estimating", "moge.done"}));
  EXPECT_EQ(store().load({"cam-1", 1920, 1080})->source, "moge2-onnx");
}

TEST_F(IntrinsicsSchedulerTest, ResolutionsHaveTheirOwnEntries) {
  Launch launch(defaults, std::nullopt, [](const FocalisImage&) -> focalis::Result<CameraIntrinsics> {
    return focalis::Result<CameraIntrinsics>::success({700, 700, 640, 360, 1280, 720, "moge2-onnx"});
  });
  EXPECT_EQ(launch.frame(1280, 720).outcome, Outcome::estimated);
  EXPECT_EQ(launch.frame(1920, 1080).outcome, Outcome::estimated);
  EXPECT_EQ(launch.frame(1280, 720).outcome, Outcome::cached);  // key changed: looked up again
  launch.scheduler.invalidateIntrinsicsCache();
  EXPECT_EQ(launch.frame(1280, 720).outcome, Outcome::cached);
  EXPECT_EQ(launch.frame(1280, 720).outcome, Outcome::memory);
  EXPECT_EQ(launch.estimates, 2);
  EXPECT_EQ(launch.creations, 1);
  EXPECT_TRUE(store().load({"cam-1", 1280, 720}));
}

TEST_F(IntrinsicsSchedulerTest, ReestimateRemovesTheEntryAndForcesAnEstimate) {
  Launch launch(defaults, std::nullopt, fixedEstimate);
  launch.frame(1920, 1080);
  launch.frame(1920, 1080);
  ASSERT_EQ(launch.estimates, 1);

  launch.scheduler.requestIntrinsicsReestimate("cam-1", 1920, 1080);
  EXPECT_EQ(store().load({"cam-1", 1920, 1080}), std::nullopt);
  EXPECT_TRUE(launch.scheduler.forceReestimate());
  EXPECT_EQ(launch.scheduler.cachedIntrinsics(), std::nullopt);
  EXPECT_EQ(launch.banners.back(), (IntrinsicsBanner{"moge.reestimate", L10n::t("moge.reestimate"), true}));

  // Even with an entry back in the store the next frame estimates.
  store().save({"cam-1", 1920, 1080}, IntrinsicsScheduler::defaultCamera(1920, 1080));
  EXPECT_EQ(launch.frame(1920, 1080).outcome, Outcome::estimated);
  EXPECT_EQ(launch.estimates, 2);
  EXPECT_FALSE(launch.scheduler.forceReestimate());
  EXPECT_EQ(store().load({"cam-1", 1920, 1080})->source, "moge2-onnx");
}

TEST_F(IntrinsicsSchedulerTest, EmptyDeviceIsUnknown) {
  Launch launch(defaults, std::nullopt, fixedEstimate);
  launch.frame(640, 480, "");
  EXPECT_EQ(launch.scheduler.cachedIntrinsicsKey(), (MoGeIntrinsicsStore::Key{"unknown", 640, 480}));
  EXPECT_TRUE(store().load({"unknown", 640, 480}));
  launch.scheduler.requestIntrinsicsReestimate("", 640, 480);
  EXPECT_EQ(store().load({"unknown", 640, 480}), std::nullopt);
}

// Without an estimator a re-estimate is answered at once with why there is none; the intrinsics in
// use stay, and the estimator is not created again.
TEST_F(IntrinsicsSchedulerTest, EstimatorIsCreatedOnceEvenWhenItFails) {
  Launch launch(defaults, FocalisError::runtimeError("no runtime"), fixedEstimate);
  EXPECT_EQ(launch.frame(1280, 720).outcome, Outcome::fallback);
  EXPECT_EQ(launch.frame(1920, 1080).outcome, Outcome::fallback);
  launch.scheduler.requestIntrinsicsReestimate("cam-1", 1920, 1080);
  EXPECT_EQ(launch.banners.back(), (IntrinsicsBanner{"moge.unavailable", L10n::t("moge.unavailable"), false}));
  EXPECT_FALSE(launch.scheduler.forceReestimate());
  const auto answer = launch.frame(1920, 1080);
  EXPECT_EQ(answer.outcome, Outcome::memory);
  EXPECT_EQ(answer.intrinsics, IntrinsicsScheduler::defaultCamera(1920, 1080));
  EXPECT_EQ(launch.creations, 1);
  EXPECT_EQ(launch.scheduler.mogeStatusMessage(), "MoGe unavailable: no runtime");
}

// The first look of a run may itself be the user's request (no frame came before it): the missing
// estimator is then named too, not only the default camera.
TEST_F(IntrinsicsSchedulerTest, AReestimateBeforeTheFirstFrameWithoutAModelSaysWhy) {
  Launch launch(defaults, kNoModel, fixedEstimate);
  launch.scheduler.requestIntrinsicsReestimate("cam-1", 1280, 720);
  EXPECT_EQ(launch.frame(1280, 720).outcome, Outcome::fallback);
  EXPECT_EQ(launch.bannerKeys(), (std::vector<std::string>{"moge.reestimate", "moge.estimating", "moge.unavailable"}));
}

TEST_F(IntrinsicsSchedulerTest, ApplicationShipsNoModel) {
  // The resources of this tree hold no MoGe-2 weights, so the application's estimator is missing.
  const auto created = IntrinsicsScheduler::applicationEstimator()();
  ASSERT_FALSE(created.ok());
  EXPECT_EQ(created.error(), kNoModel);
}

TEST_F(IntrinsicsSchedulerTest, RealEstimatorOnAGeneratedModel) {
  const auto model = testing::makeTestModel(dir / "moge-2-vits-normal.onnx", "pinhole 518 294 300");
  ASSERT_FALSE(model.empty());
  std::vector<IntrinsicsBanner> banners;
  IntrinsicsScheduler scheduler(
      store(),
      [&]() -> focalis::Result<IntrinsicsScheduler::Estimate> {
        auto created = focalis::FocalisEstimator::createFromBundle(dir.path(), std::nullopt, focalis::FocalisConfiguration::kDefault);
        using Created = focalis::Result<IntrinsicsScheduler::Estimate>;
        if (!created) return Created::failure(created.error());
        auto estimator = created.value();
        return Created::success([estimator](const FocalisImage& frame) { return estimator->estimate(frame); });
      },
      [&](const IntrinsicsBanner& banner) { banners.push_back(banner); });
  testing::TestFrame frame(1036, 588);
  const FocalisImage image{frame.width, frame.height, frame.width * 4, focalis::FocalisPixelFormat::bgra32, frame.pixels.data()};
  const auto answer = scheduler.ensureCameraIntrinsics(image, "sample-clip", 1036, 588);
  EXPECT_EQ(answer.outcome, Outcome::estimated);
  EXPECT_NEAR(answer.intrinsics.fy, 600, 6);
  EXPECT_EQ(scheduler.mogeStatusMessage().rfind("MoGe FoVy=", 0), 0u);
  EXPECT_EQ(store().load({"sample-clip", 1036, 588}), answer.intrinsics);
}

TEST_F(IntrinsicsSchedulerTest, BannerKeysExistInBothLanguages) {
  const auto root = kanvel::testing::resourcePath("strings");
  for (const char* language : {"en", "ja"}) {
    const auto keys = L10n::allKeys(root / language);
    for (const char* key : {"moge.cached", "moge.estimating", "moge.done", "moge.fallback", "moge.reestimate", "moge.unavailable"}) {
      EXPECT_NE(std::find(keys.begin(), keys.end(), key), keys.end()) << language << " " << key;
      EXPECT_NE(L10n::lookup(root / language, key), key);
    }
  }
}

}  // namespace
}  // namespace kanvel
