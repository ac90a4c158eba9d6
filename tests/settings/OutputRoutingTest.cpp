/*
 * Checks how AppPreferences turns two stored texts, the use mode and the output protocol, into one
 * output routing. The constants spell out the expected routings, and the first test writes every
 * pair from its two lists and compares the whole structure. The second test looks at the typed
 * accessors one at a time, including the difference between a mode that was chosen and one that is
 * only a fallback. Each test builds its preferences on a domain in its own temporary folder, with
 * a fake avatar selection.
 */
#include "settings/AppPreferences.h"
#include "support/FakeAvatarSelection.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <optional>
#include <vector>

using namespace kanvel;
using kanvel::platform::DefaultsDomain;
using kanvel::testing::TempDir;

namespace {

// The four routings a window can be in, written out field by field.
const OutputRouting kToVTubeStudio{.avatarStageIsOutput = false,
                                   .sender = TrackingSenderKind::vtubeStudio,
                                   .headSmoothingForcedOff = false,
                                   .remapsChain = false,
                                   .forwarderSends = false,
                                   .vtubeStudioGetsSnapshot = true,
                                   .sidePanelShowsVTSMapping = true};
// Here the forwarder sends and the chain is remapped, while VTube Studio gets no snapshot and its
// mapping panel is hidden: the reverse of kToVTubeStudio in those four fields.
const OutputRouting kToIFacialMocap{.avatarStageIsOutput = false,
                                    .sender = TrackingSenderKind::iFacialMocap,
                                    .headSmoothingForcedOff = false,
                                    .remapsChain = true,
                                    .forwarderSends = true,
                                    .vtubeStudioGetsSnapshot = false,
                                    .sidePanelShowsVTSMapping = false};
// Differs from kToIFacialMocap only in the sender, so confusing the two protocols shows up in that
// field alone.
const OutputRouting kToVMC{.avatarStageIsOutput = false,
                           .sender = TrackingSenderKind::vmc,
                           .headSmoothingForcedOff = false,
                           .remapsChain = true,
                           .forwarderSends = true,
                           .vtubeStudioGetsSnapshot = false,
                           .sidePanelShowsVTSMapping = false};
// The only routing that remaps the chain although the forwarder does not send, and the only one
// that forces head smoothing off.
const OutputRouting kAvatarStage{.avatarStageIsOutput = true,
                                 .sender = TrackingSenderKind::none,
                                 .headSmoothingForcedOff = true,
                                 .remapsChain = true,
                                 .forwarderSends = false,
                                 .vtubeStudioGetsSnapshot = false,
                                 .sidePanelShowsVTSMapping = false};

}  // namespace

// Every stored (use mode, protocol) pair, legacy and unknown spellings included, read back through
// the typed accessors the consumers use.
TEST(OutputRouting, EveryStoredPairRoutesAsTheConsumersDid) {
  TempDir dir;
  DefaultsDomain domain("prefs", dir.path());
  // Locals are destroyed in reverse order, so the preferences go first, then the domain, then its
  // folder.
  AppPreferences preferences(domain, std::make_shared<kanvel::testing::FakeAvatarSelection>());

  // The position in this list is the column in every row below. A new protocol needs an entry in
  // each row, because byProtocol[i] does no bounds check.
  const char* protocols[] = {"vts", "ifacial", "vmc", "both", "ifacial_vmc", "", "VMC", "vts_vmc"};
  struct Row {
    const char* mode;
    std::vector<OutputRouting> byProtocol;  // in the order of `protocols`
  };
  const auto& V = kToVTubeStudio;
  const auto& I = kToIFacialMocap;
  const auto& M = kToVMC;
  const auto& A = kAvatarStage;
  // An empty, unknown or wrongly capitalised mode routes like faceLink. With "faceLink" and
  // "ifacial_vmc", index 4 picks I, the iFacialMocap routing. For "avatarStudio" the protocol
  // makes no difference.
  const Row rows[] = {
      {"faceLink", {V, I, M, V, I, V, V, V}},
      {"", {V, I, M, V, I, V, V, V}},
      {"bogus", {V, I, M, V, I, V, V, V}},
      {"AvatarStudio", {V, I, M, V, I, V, V, V}},
      {"avatarStudio", {A, A, A, A, A, A, A, A}},
  };
  for (const Row& row : rows) {
    for (size_t i = 0; i < std::size(protocols); ++i) {
      SCOPED_TRACE(std::string(row.mode) + " / " + protocols[i]);
      // One preferences object serves all pairs, so both texts are written on each pass; otherwise
      // a value from an earlier pair would remain.
      preferences.useModeRaw = std::string(row.mode);
      preferences.outputProtocolRaw = std::string(protocols[i]);
      EXPECT_EQ(preferences.outputRouting(), row.byProtocol[i]);
    }
  }
}

TEST(OutputRouting, TypedAccessorsResolveLegacyAndUnknownValues) {
  TempDir dir;
  DefaultsDomain domain("prefs", dir.path());
  AppPreferences preferences(domain, std::make_shared<kanvel::testing::FakeAvatarSelection>());

  // useMode gives a mode for every text, while chosenUseMode gives nullopt unless the text is a
  // known mode. For "" they return faceLink and nullopt, which tells a fallback from a stored
  // "faceLink".
  struct ModeCase {
    const char* stored;
    AppUseMode mode;
    std::optional<AppUseMode> chosen;
  };
  const ModeCase modes[] = {
      {"faceLink", AppUseMode::faceLink, AppUseMode::faceLink},
      {"avatarStudio", AppUseMode::avatarStudio, AppUseMode::avatarStudio},
      {"", AppUseMode::faceLink, std::nullopt},
      {"AvatarStudio", AppUseMode::faceLink, std::nullopt},
  };
  for (const ModeCase& c : modes) {
    preferences.useModeRaw = std::string(c.stored);
    EXPECT_EQ(preferences.useMode(), c.mode) << c.stored;
    EXPECT_EQ(preferences.chosenUseMode(), c.chosen) << c.stored;
  }

  struct ProtocolCase {
    const char* stored;
    TrackingOutputProtocol protocol;
  };
  // Matching is case-sensitive, so "Vmc" falls back to vtsAPI, as "both" and the empty text do,
  // while "ifacial_vmc" resolves to iFacialMocapUDP.
  const ProtocolCase protocols[] = {
      {"vts", TrackingOutputProtocol::vtsAPI},          {"ifacial", TrackingOutputProtocol::iFacialMocapUDP},
      {"vmc", TrackingOutputProtocol::vmc},             {"ifacial_vmc", TrackingOutputProtocol::iFacialMocapUDP},
      {"both", TrackingOutputProtocol::vtsAPI},         {"", TrackingOutputProtocol::vtsAPI},
      {"Vmc", TrackingOutputProtocol::vtsAPI},
  };
  for (const ProtocolCase& c : protocols) {
    preferences.outputProtocolRaw = std::string(c.stored);
    EXPECT_EQ(preferences.outputProtocol(), c.protocol) << c.stored;
  }
}
