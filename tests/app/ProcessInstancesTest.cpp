// The instances the application entry hands to the windows are the ones its video routing drives:
// what the banners, the wizard and the settings read of a sender is what the routing started.
#include "app/ProcessInstances.h"
#include "platform/time/FakeClock.h"
#include "video/NDISender.h"
#include "video/SyphonSender.h"
#include "video/VirtualCameraManager.h"

#include <gtest/gtest.h>

namespace kanvel {
namespace {

using Route = VirtualCameraManager::OutputRoute;

TEST(ProcessInstances, TheRoutingDrivesTheSendersHandedOut) {
  time::FakeClock clock;
  ProcessInstances instances(clock);
  VirtualCameraManager& routing = instances.virtualCamera();
  ASSERT_EQ(&routing, &instances.virtualCamera());
  SyphonSender& sharing = instances.syphon();
  NDISender& ndi = instances.ndi();

  routing.applyOutputRoute(Route::syphon);
  EXPECT_TRUE(sharing.isSending.get()) << sharing.lastError.get().value_or("");
  EXPECT_EQ(routing.lastError.get(), std::nullopt);

  routing.applyOutputRoute(Route::ndi);
  EXPECT_FALSE(sharing.isSending.get());
  // With or without an NDI runtime on this machine, the start shows on the sender handed out.
  EXPECT_TRUE(ndi.isSending.get() || ndi.lastError.get().has_value());
  EXPECT_EQ(routing.lastError.get(), ndi.lastError.get());

  routing.applyOutputRoute(Route::off);
  EXPECT_FALSE(ndi.isSending.get());
  EXPECT_FALSE(sharing.isSending.get());
}

}  // namespace
}  // namespace kanvel
