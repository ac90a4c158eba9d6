#include "camera-extension/CameraPublisher.h"

#include "support/GLibWarnings.h"

#include <gtest/gtest.h>

#include <gst/gst.h>

#include <vector>

namespace kanvel::extension {
namespace {

// A device node that cannot take the frames is refused when the pipeline starts, with its reason,
// and the pipeline built for it is taken down again.
TEST(CameraPublisher, ALoopbackPathThatTakesNoOutputIsRefusedWithItsReason) {
  gst_init(nullptr, nullptr);
  if (GstElementFactory* factory = gst_element_factory_find("v4l2sink")) {
    gst_object_unref(factory);
  } else {
    GTEST_SKIP() << "GStreamer's v4l2sink is not installed";
  }
  testing::GLibWarnings warnings;
  const std::vector<std::string> paths = {"/nonexistent/kanvel-video9", "/dev/null"};
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    std::string why;
    EXPECT_EQ(CameraPublisher::v4l2Loopback(path, why), nullptr);
    EXPECT_EQ(why, path + " did not start");
  }
  for (const auto& message : warnings.messages()) ADD_FAILURE() << message;
}

}  // namespace
}  // namespace kanvel::extension
