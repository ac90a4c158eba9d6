/*
 * Pins how statusLineText joins a status, the frame rate to one decimal and, where the output
 * routing lets it through, VTube Studio's message.
 */
#include "shell/StatusLine.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>

namespace kanvel {
namespace {

TEST(StatusLine, ShowsVTubeStudiosMessageOnlyWhileItIsTheOutput) {
  const std::string refused = "Connected. VTube Studio refused 3 parameter updates; the latest: bad id";
  struct Case {
    AppUseMode mode;
    TrackingOutputProtocol protocol;
    std::string message;
    std::string shown;
  };
  // Only faceLink together with vtsAPI adds the message. An empty one leaves no trailing
  // separator, and avatarStudio drops it even with vtsAPI chosen.
  const Case cases[] = {
      {AppUseMode::faceLink, TrackingOutputProtocol::vtsAPI, refused,
       "Tracking (FaceKit) \u00B7 29.5 fps \u00B7 " + refused},
      {AppUseMode::faceLink, TrackingOutputProtocol::vtsAPI, "", "Tracking (FaceKit) \u00B7 29.5 fps"},
      {AppUseMode::faceLink, TrackingOutputProtocol::vmc, refused, "Tracking (FaceKit) \u00B7 29.5 fps"},
      {AppUseMode::avatarStudio, TrackingOutputProtocol::vtsAPI, refused, "Tracking (FaceKit) \u00B7 29.5 fps"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(statusLineText("Tracking (FaceKit)", 29.5, OutputRouting::forMode(c.mode, c.protocol), c.message), c.shown);
  }
}

TEST(StatusLine, TheRateIgnoresTheProcessLocaleAndNaN) {
  // German writes a decimal comma, yet 30.04 must still come out as "30.0". The locale belongs to
  // the whole process, hence the return to "C" at the end.
  std::setlocale(LC_ALL, "de_DE.UTF-8");
  const auto routing = OutputRouting::forMode(AppUseMode::faceLink, TrackingOutputProtocol::vmc);
  EXPECT_EQ(statusLineText("No tracked face", 30.04, routing, ""), "No tracked face \u00B7 30.0 fps");
  EXPECT_EQ(statusLineText("No tracked face", std::nan(""), routing, ""), "No tracked face \u00B7 0.0 fps");
  std::setlocale(LC_ALL, "C");
}

}  // namespace
}  // namespace kanvel
