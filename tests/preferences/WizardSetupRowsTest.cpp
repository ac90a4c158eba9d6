/*
 * Checks the rows of the set-up page and the camera state they are built from. The row tests hand
 * WizardSetupRows::rows a location flag, a camera state and sometimes the looked-again flag, and
 * compare string keys, so no translation is loaded. The probe test goes one step further back and
 * derives a camera state from files in a temporary folder, which grows from step to step.
 */
#include "preferences/CameraAccessProbe.h"
#include "preferences/WizardSetupRows.h"
#include "support/TempDir.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kanvel;

TEST(WizardSetupRows, RowsFollowLocationAndCameraAccess) {
  struct Case {
    bool located;
    CameraAccessState camera;
    std::vector<WizardSetupRow> rows;
  };
  // The extension row closes the list in all four cases: marked as done, with an empty button key,
  // whatever the two inputs are.
  const WizardSetupRow extension{true, "onboarding.setup.extension_title", "onboarding.setup.extension_body", ""};
  const Case cases[] = {
      {true, CameraAccessState::authorized,
       {{true, "onboarding.setup.applications_title", "onboarding.setup.applications_ok", ""},
        {true, "onboarding.setup.camera_title", "onboarding.setup.camera_ok", ""},
        extension}},
      {false, CameraAccessState::notDetermined,
       {{false, "onboarding.setup.applications_title", "onboarding.setup.applications_need", ""},
        {false, "onboarding.setup.camera_title", "onboarding.setup.camera_need", "onboarding.setup.camera_button"},
        extension}},
      {true, CameraAccessState::denied,
       {{true, "onboarding.setup.applications_title", "onboarding.setup.applications_ok", ""},
        {false, "onboarding.setup.camera_title", "onboarding.setup.camera_denied", "onboarding.setup.camera_button"},
        extension}},
      {true, CameraAccessState::restricted,
       {{true, "onboarding.setup.applications_title", "onboarding.setup.applications_ok", ""},
        {false, "onboarding.setup.camera_title", "onboarding.setup.camera_denied", "onboarding.setup.camera_button"},
        extension}},
  };
  // Whole vectors are compared, so a row that is missing, added or out of order fails as well as a
  // wrong key.
  for (const Case& c : cases) EXPECT_EQ(WizardSetupRows::rows(c.located, c.camera), c.rows);
}

// The button only looks again on Linux: after a look the detail says it looked and what it found.
TEST(WizardSetupRows, TheCameraDetailSaysItLookedAgain) {
  struct Case {
    CameraAccessState camera;
    bool lookedAgain;
    const char* detail;
  };
  // Denied and restricted share one text, and an authorized camera keeps its plain one after a
  // second look.
  const Case cases[] = {
      {CameraAccessState::notDetermined, false, "onboarding.setup.camera_need"},
      {CameraAccessState::notDetermined, true, "onboarding.setup.camera_need_again"},
      {CameraAccessState::denied, true, "onboarding.setup.camera_denied_again"},
      {CameraAccessState::restricted, true, "onboarding.setup.camera_denied_again"},
      {CameraAccessState::authorized, true, "onboarding.setup.camera_ok"},
  };
  // Index 1 is the camera row, between applications and extension.
  for (const Case& c : cases) EXPECT_EQ(WizardSetupRows::rows(true, c.camera, c.lookedAgain)[1].detailKey, c.detail);
}

TEST(CameraAccessProbe, ReadsTheVideoNodesPermissions) {
  kanvel::testing::TempDir devices;
  EXPECT_EQ(CameraAccessProbe(devices.path()).state(), CameraAccessState::notDetermined);
  std::ofstream(devices / "null") << "";
  // A node whose name is not a video node's leaves the state undetermined, as an empty folder
  // does.
  EXPECT_EQ(CameraAccessProbe(devices.path()).state(), CameraAccessState::notDetermined);
  std::ofstream(devices / "video0") << "";
  ::chmod((devices / "video0").c_str(), 0);
  // root opens anything, so only an ordinary user sees the refusal.
  if (::geteuid() != 0) {
    EXPECT_EQ(CameraAccessProbe(devices.path()).state(), CameraAccessState::denied);
  }
  // video0 stays closed with mode 0, so this step shows that one node the user can open is enough.
  std::ofstream(devices / "video1") << "";
  ::chmod((devices / "video1").c_str(), 0660);
  EXPECT_EQ(CameraAccessProbe(devices.path()).state(), CameraAccessState::authorized);
}
