/*
 * Exercises one frame-sharing section of the settings, for NDI or for Syphon, through what it
 * shows and what its buttons do. A test sets the state of a fake output, a stored name or the
 * video route, calls the section, and reads back the texts, the clipboard, the recorded sender
 * starts and the route. Name changes travel from the preference through the section and the pane
 * to the sender, so the fixture joins these parts over one set of preferences. Time moves only
 * when a test advances the fake clock. The last two tests put a real sender behind the section to
 * check how a sender that cannot start is explained.
 */
#include "PreferencesFixture.h"
#include "VideoOutputFakes.h"
#include "platform/time/FakeClock.h"
#include "preferences/FrameSharingSectionPresenter.h"
#include "preferences/SenderSharingOutput.h"
#include "video/NDISender.h"
#include "video/SyphonSender.h"
#include "settings/L10n.h"

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

using namespace kanvel;
using namespace kanvel::testing;
using Route = VirtualCameraManager::OutputRoute;

namespace {

// Stands in for a sender: the getters hand back public fields, so a test changes the state by
// plain assignment between two calls. The observe method drops its callback and returns no
// connections, which means the section is not told of a change. The tests therefore read the
// section again after setting a field.
class FakeSharingOutput final : public FrameSharingOutput {
 public:
  bool isAvailable() const override { return available; }
  void refreshAvailability() override { ++refreshes; }
  bool isSending() const override { return sending; }
  std::optional<std::string> lastError() const override { return error; }
  std::optional<std::string> advertisedName() const override { return advertised; }
  std::optional<std::string> readerCommand() const override { return reader; }
  int64_t framesSent() const override { return frames; }
  std::vector<sigc::connection> observe(std::function<void()>) override { return {}; }

  bool available = true;
  // Counts the calls of refreshAvailability, which changes nothing else here; a test that wants
  // the output to become available sets that field itself.
  int refreshes = 0;
  bool sending = false;
  std::optional<std::string> error;
  std::optional<std::string> advertised;
  std::optional<std::string> reader;
  int64_t frames = 0;
};

// Declaration order matters. Members are built from top to bottom, and the pane and the section
// take references to the preferences, video outputs, background store, intake, output and clock,
// so those must come first. Destruction runs the other way, so both go before the things they
// refer to.
struct SectionFixture {
  // The keys also choose the name preference that is bound to the section. Passing the Syphon keys
  // with the NDI name would commit into the wrong setting.
  explicit SectionFixture(FrameSharingKeys keys = FrameSharingKeys::ndi())
      : backgrounds(f.domain, f.dir / "user"),
        pane(f.preferences, video.vcam, backgrounds, intake, {}),
        section(keys, keys == FrameSharingKeys::ndi() ? f.preferences.ndiSourceName : f.preferences.syphonServerName,
                output, pane, video.vcam, clock, [this](const std::string& text) { clipboard.push_back(text); }) {
    // The fake senders fetch their name through these callbacks, which read the preference at the
    // time of the call. A restart after a commit therefore sees the new name. Both are connected
    // whatever the keys are.
    video.ndi.nameSource = [this] { return f.preferences.ndiSourceName.get(); };
    video.syphon.nameSource = [this] { return f.preferences.syphonServerName.get(); };
  }
  PreferencesFixture f;
  VideoOutputs video;
  BackgroundAssetStore backgrounds;
  AvatarFileIntake intake{AvatarFileIntake::inlineRunner()};
  FakeSharingOutput output;
  time::FakeClock clock;
  std::vector<std::string> clipboard;
  VirtualCameraPanePresenter pane;
  FrameSharingSectionPresenter section;
};

// The settings pane a section with a real sender belongs to.
struct PaneFixture {
  // The fixture holds no section, because a test must first build its sender and the output around
  // it. Those locals are declared after the fixture and so are destroyed before the pane, manager
  // and clock they use.
  PaneFixture() : backgrounds(f.domain, f.dir / "user"), pane(f.preferences, video.vcam, backgrounds, intake, {}) {}
  PreferencesFixture f;
  VideoOutputs video;
  BackgroundAssetStore backgrounds;
  AvatarFileIntake intake{AvatarFileIntake::inlineRunner()};
  VirtualCameraPanePresenter pane;
  time::FakeClock clock;
};

}  // namespace

// Trimming takes spaces, tabs, carriage returns and newlines from both ends and leaves inner
// spaces alone: "In  side" keeps its two. A name with nothing left after trimming becomes
// "kanvel", so an empty name is not stored.
TEST(FrameSharingSectionPresenter, CommitTrimsTheNameAndFallsBackToKanvel) {
  struct Case {
    std::string typed;
    std::string stored;
  };
  const Case cases[] = {
      {"  Studio A \n", "Studio A"},
      {"\tStage\r\n", "Stage"},
      {"   ", "kanvel"},
      {"\n", "kanvel"},
      {"", "kanvel"},
      {"In  side", "In  side"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    SectionFixture s;
    // A plain assignment plays the part of the text field. Cleaning the value while the user types
    // would remove a space before the next word, so that waits for commitName.
    s.f.preferences.ndiSourceName = c.typed;
    EXPECT_EQ(s.f.preferences.ndiSourceName.get(), c.typed);  // typing stores as typed
    s.section.commitName();
    EXPECT_EQ(s.f.preferences.ndiSourceName.get(), c.stored);
  }
}

// Runs the same steps for both kinds of section; the keys decide which preference is edited and
// which fake sender must see the restart.
TEST(FrameSharingSectionPresenter, ApplyingTheNameRestartsARunningOutputUnderTheNewName) {
  for (const FrameSharingKeys& keys : {FrameSharingKeys::ndi(), FrameSharingKeys::syphon()}) {
    SCOPED_TRACE(keys.section);
    SectionFixture s(keys);
    const bool ndi = keys == FrameSharingKeys::ndi();
    auto& name = ndi ? s.f.preferences.ndiSourceName : s.f.preferences.syphonServerName;
    FakeFrameSender& sender = ndi ? s.video.ndi : s.video.syphon;
    s.pane.setDestination(keys.destination);
    // Choosing the destination starts the sender once, under the name that new preferences hold.
    // The test stops here if that fails, since the later comparison expects this entry in front of
    // the new one.
    ASSERT_EQ(sender.startedNames, std::vector<std::string>{"kanvel"});

    // The padding shows the order inside the commit: the trimmed name must be stored before the
    // restart. Otherwise the sender, which reads the preference, would record " Booth 2 " instead
    // of "Booth 2".
    name = std::string(" Booth 2 ");
    s.section.commitName();
    EXPECT_EQ(sender.startedNames, (std::vector<std::string>{"kanvel", "Booth 2"}));
    EXPECT_EQ(s.video.vcam.outputRoute.get(), VirtualCameraPanePresenter::routeFor(keys.destination));
  }
}

TEST(FrameSharingSectionPresenter, ApplyingTheNameStartsAnOutputThatHadFallenBackToOff) {
  SectionFixture s;
  // The error must be set before the destination is chosen, so that this start fails. The route
  // drops to off while the stored destination remains NDI, and that stored choice is what the
  // commit acts on later.
  s.video.ndi.startError = "no NDI runtime";
  s.pane.setDestination(AvatarVideoDestination::ndi);
  ASSERT_EQ(s.video.vcam.outputRoute.get(), Route::off);
  s.video.ndi.startError.reset();
  s.f.preferences.ndiSourceName = std::string("Later");
  s.section.commitName();
  // Comparing the last name alone makes it irrelevant whether the failed first start was recorded
  // too.
  EXPECT_EQ(s.video.ndi.startedNames.back(), "Later");
  EXPECT_EQ(s.video.vcam.outputRoute.get(), Route::ndi);
}

// The commit has two parts: the name is trimmed and stored in each case, " x " becoming "x", but
// the output is touched only if the stored destination is this section's own. The value "NDI" in
// capitals does not count as that destination, so the match is exact.
TEST(FrameSharingSectionPresenter, ApplyingTheNameForAnotherDestinationTouchesNoOutput) {
  for (const std::string stored : {"virtualCamera", "syphon", "NDI"}) {
    SCOPED_TRACE(stored);
    SectionFixture s;
    // Written straight to the preference and not through the pane, because choosing a destination
    // in the pane would start an output and spoil the zero counts below.
    s.f.preferences.avatarVideoDestinationRaw = stored;
    s.f.preferences.ndiSourceName = std::string(" x ");
    s.section.commitName();
    EXPECT_EQ(s.f.preferences.ndiSourceName.get(), "x");
    EXPECT_TRUE(s.video.ndi.startedNames.empty());
    EXPECT_EQ(s.video.sink.starts, 0);
  }
}

// With the first copy at 0 s and the second at 1.0 s, the confirmation must end at 2.5 s. It is
// still there at 2.0 and 2.49 s and gone at 2.51 s. Had the second copy not restarted the time, it
// would have ended at 1.5 s.
TEST(FrameSharingSectionPresenter, CopyConfirmationLastsOneAndAHalfSecondsFromTheLastCopy) {
  SectionFixture s;
  EXPECT_FALSE(s.section.canCopy());
  s.section.copyAdvertisedPath();
  EXPECT_TRUE(s.clipboard.empty());
  EXPECT_FALSE(s.section.pathCopied());

  s.output.advertised = std::string("HOST (kanvel)");
  ASSERT_TRUE(s.section.canCopy());
  s.section.copyAdvertisedPath();
  EXPECT_EQ(s.clipboard, std::vector<std::string>{"HOST (kanvel)"});
  EXPECT_TRUE(s.section.pathCopied());

  s.clock.advance(time::Seconds(1.0));
  s.section.copyAdvertisedPath();  // restarts the 1.5 s
  s.clock.advance(time::Seconds(1.0));
  EXPECT_TRUE(s.section.pathCopied());
  s.clock.advance(time::Seconds(0.49));
  EXPECT_TRUE(s.section.pathCopied());
  s.clock.advance(time::Seconds(0.02));
  EXPECT_FALSE(s.section.pathCopied());
  // No timer may be left on the clock: the one from the first copy must not survive the second
  // copy.
  EXPECT_EQ(s.clock.pendingCount(), 0u);
}

// A Linux program finds the frame server by its socket, not by the name it would be advertised
// under elsewhere: the section shows and copies the socket path and the command that reads it, each
// with a confirmation of its own. NDI receivers find a source by its name: no command there.
TEST(FrameSharingSectionPresenter, FrameSharingShowsAndCopiesTheSocketAndTheReaderCommand) {
  SectionFixture s(FrameSharingKeys::syphon());
  ASSERT_TRUE(s.section.hasReaderCommand());
  // While the output has neither value, both rows show an idle text. That text is a placeholder,
  // so copying must leave the clipboard alone.
  EXPECT_EQ(s.section.advertisedPath(), L10n::t("settings.syphon.socket_idle"));
  EXPECT_EQ(s.section.readerCommandText(), L10n::t("settings.syphon.reader_idle"));
  EXPECT_FALSE(s.section.canCopyReaderCommand());
  s.section.copyReaderCommand();
  EXPECT_TRUE(s.clipboard.empty());

  const std::string socket = "/run/user/1000/kanvel/kanvel.sock";
  const std::string command = "gst-launch-1.0 shmsrc socket-path=" + socket +
                              " is-live=true ! \"$(cat /run/user/1000/kanvel/kanvel.caps)\" ! videoconvert ! autovideosink";
  s.output.advertised = socket;
  s.output.reader = command;
  EXPECT_EQ(s.section.advertisedPath(), socket);
  EXPECT_EQ(s.section.readerCommandText(), command);
  s.section.copyReaderCommand();
  EXPECT_EQ(s.clipboard, std::vector<std::string>{command});
  EXPECT_TRUE(s.section.readerCommandCopied());
  EXPECT_FALSE(s.section.pathCopied());
  // The two confirmations run on separate timers. The command is copied at 0 s and the path at 1.0
  // s. At 1.6 s the command's has ended while the path's is 0.6 s old, and at 2.6 s the path's has
  // ended as well.
  s.clock.advance(time::Seconds(1.0));
  s.section.copyAdvertisedPath();
  EXPECT_EQ(s.clipboard, (std::vector<std::string>{command, socket}));
  EXPECT_TRUE(s.section.pathCopied());
  s.clock.advance(time::Seconds(0.6));
  EXPECT_FALSE(s.section.readerCommandCopied());  // 1.5 s after its own copy
  EXPECT_TRUE(s.section.pathCopied());
  s.clock.advance(time::Seconds(1.0));
  EXPECT_FALSE(s.section.pathCopied());

  SectionFixture ndi(FrameSharingKeys::ndi());
  ndi.output.advertised = std::string("HOST (kanvel)");
  ndi.output.reader = command;  // whatever the output says, the NDI section has no command row
  EXPECT_FALSE(ndi.section.hasReaderCommand());
  EXPECT_FALSE(ndi.section.canCopyReaderCommand());
  ndi.section.copyReaderCommand();
  EXPECT_TRUE(ndi.clipboard.empty());
}

// Separates two kinds of missing name. Without a value the idle text is shown; with an empty
// string that empty string is shown. Neither may reach the clipboard, so testing for a value alone
// is not enough before a copy.
TEST(FrameSharingSectionPresenter, AnEmptyAdvertisedNameShowsButCannotBeCopied) {
  SectionFixture s;
  EXPECT_EQ(s.section.advertisedPath(), L10n::t("settings.ndi.advertised_name_idle"));
  s.output.advertised = std::string();
  EXPECT_EQ(s.section.advertisedPath(), "");
  s.section.copyAdvertisedPath();
  EXPECT_TRUE(s.clipboard.empty());
  EXPECT_FALSE(s.section.pathCopied());
}

// The sender's error wins as soon as it has a value, even an empty one. In the last row the empty
// text hides "from the route", and the section then reports no error at all instead of an empty
// line.
TEST(FrameSharingSectionPresenter, ErrorTextPrefersTheSendersOwnEvenWhenEmpty) {
  struct Case {
    std::optional<std::string> senderError;
    std::optional<std::string> managerError;
    std::optional<std::string> shown;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, std::nullopt},
      {std::nullopt, "from the route", "from the route"},
      {"from the sender", "from the route", "from the sender"},
      {"", "from the route", std::nullopt},
  };
  for (const Case& c : cases) {
    SectionFixture s;
    s.output.error = c.senderError;
    s.video.vcam.lastError = c.managerError;
    EXPECT_EQ(s.section.errorText(), c.shown);
  }
}

TEST(FrameSharingSectionPresenter, FrameCountOnlyWhileSendingAndAfterAFrame) {
  SectionFixture s;
  // A count left over from earlier sending must stay hidden while nothing is being sent.
  s.output.frames = 12;
  EXPECT_FALSE(s.section.showsStreaming());
  EXPECT_EQ(s.section.framesText(), std::nullopt);
  s.output.sending = true;
  s.output.frames = 0;
  EXPECT_TRUE(s.section.showsStreaming());
  EXPECT_EQ(s.section.framesText(), std::nullopt);
  s.output.frames = 1234567;
  EXPECT_EQ(s.section.framesText(), L10n::t("settings.ndi.frames_sent_fmt", int64_t{1234567}));
  // The digits have to stand together: a text with grouping, such as "1,234,567", would fail here.
  EXPECT_NE(s.section.framesText()->find("1234567"), std::string::npos);
}

TEST(FrameSharingSectionPresenter, StatusAndRecheck) {
  SectionFixture s(FrameSharingKeys::syphon());
  s.output.available = false;
  EXPECT_EQ(s.section.statusText(), L10n::t("settings.syphon.status_missing"));
  EXPECT_TRUE(s.section.statusIsWarning());
  s.f.preferences.avatarVideoDestinationRaw = std::string("syphon");
  s.output.available = true;
  // One press does two things: it refreshes the availability, and because the stored destination
  // is this section's own it also opens the route. The route is not set by hand anywhere in this
  // test.
  s.section.recheck();
  EXPECT_EQ(s.output.refreshes, 1);
  EXPECT_EQ(s.video.vcam.outputRoute.get(), Route::syphon);
  EXPECT_EQ(s.section.statusText(), L10n::t("settings.syphon.status_ready"));
}

// Frame sharing without a private runtime folder says that, and what to do, in the section; the
// failed start does not say it a second time.
TEST(FrameSharingSectionPresenter, FrameSharingWithoutARuntimeFolderIsExplainedOnce) {
  PaneFixture p;
  // Default options name no runtime folder, which is the condition under test, so the result does
  // not depend on the machine that runs it.
  SyphonSender sharing(SyphonSender::Options{});
  SenderSharingOutput<SyphonSender> output(sharing, &SyphonSender::advertisedServerName);
  FrameSharingSectionPresenter section(FrameSharingKeys::syphon(), p.f.preferences.syphonServerName, output, p.pane,
                                       p.video.vcam, p.clock, {});
  const auto why = section.unavailable();
  ASSERT_TRUE(why);
  EXPECT_EQ(why->headline, L10n::t("settings.syphon.no_runtime_folder"));
  EXPECT_EQ(why->detail, L10n::t("settings.syphon.no_runtime_folder_detail"));
  sharing.start("kanvel");
  // The sender does record the failed start, in the same words as the headline. It is the section
  // that leaves it out of its error text.
  EXPECT_EQ(sharing.lastError.get(), why->headline);
  EXPECT_EQ(section.errorText(), std::nullopt) << "the reason is shown once, above";
}

// Without a runtime the NDI section says so and why, with the places it is looked for; the start
// that fails for the same reason does not repeat it as an error, while another error still shows.
TEST(FrameSharingSectionPresenter, AnNDIRuntimeThatCannotStartIsExplainedOnce) {
  PaneFixture p;
  // Both places lie under the test's own folder and do not exist yet, so an NDI runtime installed
  // on the machine cannot change the result.
  const std::filesystem::path candidates[] = {p.f.dir / "system/lib/libndi.so.6", p.f.dir / "opt/ndi/lib/libndi.so.6"};
  NDISender ndi(NDISender::Options{{candidates[0], candidates[1]}, ::getuid()});
  SenderSharingOutput<NDISender> output(ndi, &NDISender::advertisedSourceName);
  FrameSharingSectionPresenter section(FrameSharingKeys::ndi(), p.f.preferences.ndiSourceName, output, p.pane, p.video.vcam,
                                       p.clock, {});
  int changes = 0;
  auto connections = output.observe([&] { ++changes; });

  // The section was built before the language changes, so its texts must be looked up at each call
  // and not kept from construction.
  for (const char* language : {"en", "ja"}) {
    SCOPED_TRACE(language);
    L10n::setOverrideLocale(std::string(language));
    EXPECT_EQ(section.statusText(), L10n::t("settings.ndi.status_missing"));
    EXPECT_TRUE(section.statusIsWarning());
    const auto why = section.unavailable();
    ASSERT_TRUE(why);
    EXPECT_EQ(why->headline, L10n::t("settings.ndi.cannot_start.not_installed"));
    // The explanation lists the folders that are searched, so the parent path is looked for and
    // not the library's file name.
    for (const auto& candidate : candidates) {
      EXPECT_NE(why->detail.find(candidate.parent_path().string()), std::string::npos) << why->detail;
    }
    EXPECT_NE(why->detail.find(L10n::t("settings.ndi.install_hint")), std::string::npos);
  }
  L10n::setOverrideLocale(std::nullopt);

  // This start runs in the default language, and the sender keeps the message in that language.
  // After the switch to Japanese the headline no longer needs to match it word for word, yet the
  // error must stay hidden, so comparing the two texts would not be enough.
  ndi.start("kanvel");
  EXPECT_EQ(ndi.lastError.get(), section.unavailable()->headline);
  EXPECT_EQ(section.errorText(), std::nullopt) << "the reason is shown once, above";
  L10n::setOverrideLocale(std::string("ja"));
  EXPECT_EQ(section.errorText(), std::nullopt) << "nor again in the language the start failed in";
  L10n::setOverrideLocale(std::nullopt);

  // The runtime turns up, but in a folder others may write: the reason changes, and the section hears of it.
  std::filesystem::create_directories(candidates[1].parent_path());
  std::ofstream(candidates[1]) << "not a library";
  // Setting the mode explicitly matters, because the umask would normally remove write permission
  // for others from a newly created folder.
  std::filesystem::permissions(candidates[1].parent_path(), std::filesystem::perms(0777));
  // Clears earlier notifications, so that a count above zero can only come from the recheck.
  changes = 0;
  section.recheck();
  EXPECT_GT(changes, 0);
  ASSERT_TRUE(section.unavailable());
  EXPECT_EQ(section.unavailable()->headline, L10n::t("settings.ndi.cannot_start.writable_fmt", candidates[1].string()));
}
