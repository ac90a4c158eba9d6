/*
 * Table test of how acceptedDrop picks one file out of a drop: the first .vrm in either letter
 * case beats images, otherwise the first still image wins, and a GIF, other files or an empty drop
 * give nothing.
 */
#include "stage/VRMViewDrop.h"

#include <gtest/gtest.h>

using namespace kanvel;

TEST(VRMViewDrop, AModelWinsOverImagesWhateverTheOrderAndOtherFilesAreRefused) {
  using Files = std::vector<std::filesystem::path>;
  struct Case { Files files; std::optional<VRMViewDrop> expected; };
  const Case cases[] = {
      {{"/d/sky.png", "/d/me.vrm"}, VRMViewDrop{VRMDropKind::vrm, "/d/me.vrm"}},
      {{"/d/me.vrm", "/d/sky.png"}, VRMViewDrop{VRMDropKind::vrm, "/d/me.vrm"}},
      {{"/d/notes.txt", "/d/ME.VRM", "/d/you.vrm"}, VRMViewDrop{VRMDropKind::vrm, "/d/ME.VRM"}},
      {{"/d/party.gif", "/d/Sky.JPEG", "/d/sea.png"}, VRMViewDrop{VRMDropKind::backgroundImage, "/d/Sky.JPEG"}},
      {{"/d/party.gif"}, std::nullopt},
      {{"/d/model.vrm.zip", "/d/vrm"}, std::nullopt},
      {{}, std::nullopt},
  };
  // The last case has no files, so files[0] may be read for the failure text just when the list
  // isn't empty.
  for (const Case& c : cases) EXPECT_EQ(acceptedDrop(c.files), c.expected) << (c.files.empty() ? "" : c.files[0].string());
}
