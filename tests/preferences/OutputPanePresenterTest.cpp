/*
 * Checks how the output pane's presenter turns the stored protocol, the state of three outputs and
 * button presses into status lines, hints, and started or stopped senders. The tests share a
 * fixture that puts the outputs on one preferences domain and builds the presenter on first use,
 * so a test can prepare stored values before the pane opens. Control then runs from a preference
 * write or a presenter call to a sender, and comes back as status that the test reads. Most
 * expected wording is looked up through L10n keys, so those checks do not depend on the language
 * in use.
 */
#include "PreferencesFixture.h"
#include "platform/time/FakeClock.h"
#include "preferences/OutputPanePresenter.h"
#include "settings/L10n.h"

#include <gtest/gtest.h>

using namespace kanvel;
using namespace kanvel::testing;
using Status = vts::VTubeStudioClient::Status;

namespace {

// Member order matters: f and clock come first because vts is constructed from both, and ifacial
// and vmc from f's domain. Destruction runs in reverse, so the presenter goes before the outputs
// it was handed.
struct OutputsFixture {
  OutputsFixture() : vts(f.domain, KeychainSecretStore(), clock), ifacial(f.domain), vmc(f.domain) {}
  // Builds the presenter on the first call and returns the same one afterwards. A protocol stored
  // before that call is what the pane finds at opening; one stored later reaches it as a change.
  OutputPanePresenter& pane() {
    if (!presenter) presenter.emplace(f.preferences, vts, ifacial, vmc);
    return *presenter;
  }
  PreferencesFixture f;
  time::FakeClock clock;
  vts::VTubeStudioClient vts;
  IFacialMocapUDPSender ifacial;
  VMCProtocolSender vmc;
  std::optional<OutputPanePresenter> presenter;
};

}  // namespace

TEST(OutputPanePresenter, VTubeStudioStatusTable) {
  struct Case {
    Status status;
    VTSStatusPresentation shown;
  };
  // Differs from the plain authenticated status by its note alone, so its row isolates what a note
  // does: a second line of text and the warning tone, with the button and the flags unchanged.
  Status tokenNotKept = Status::authenticated();
  tokenNotKept.tokenNote = "The token could not be stored: the keyring is locked.";
  Status retrying = Status::error("VTube Studio went away");
  // With 7 here the text becomes the error, a line break and the reconnect message filled in with
  // 7. The button key and the last flag also differ from the plain error row.
  retrying.retryIn = 7;
  const Case cases[] = {
      {Status::disconnected(),
       {L10n::t("settings.vts.status.disconnected"), StatusTone::secondary, true, "button.connect", true, true}},
      {Status::connecting(),
       {L10n::t("settings.vts.status.connecting"), StatusTone::warning, false, "button.disconnect", false, false}},
      {Status::waitingForPermission(),
       {L10n::t("settings.vts.status.waiting"), StatusTone::warning, false, "button.disconnect", false, false}},
      {Status::authenticated(),
       {L10n::t("settings.vts.status.connected"), StatusTone::success, false, "button.disconnect", true, false}},
      // Connected for now, and warned that the next connection asks for permission again.
      {tokenNotKept,
       {L10n::t("settings.vts.status.connected") + "\n" + tokenNotKept.tokenNote, StatusTone::warning, false,
        "button.disconnect", true, false}},
      {Status::error("VTube Studio refused"),
       {"VTube Studio refused", StatusTone::danger, true, "button.connect", true, true}},
      // Trying again by itself: the wait left is said, and the button stops the tries.
      {retrying,
       {"VTube Studio went away\n" + L10n::t("vts.status.reconnect_in", int64_t{7}), StatusTone::danger, true,
        "vts.button.stop_retrying_short", true, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown.text);
    // The mapping is called on the class with nothing but a status, so the table needs no fixture
    // and no connection.
    EXPECT_EQ(OutputPanePresenter::present(c.status), c.shown);
  }
}

TEST(OutputPanePresenter, StoredProtocolResolvesLegacySpellings) {
  struct Case {
    std::string stored;
    TrackingOutputProtocol shown;
  };
  // Spellings match exactly, case included: "vmc" selects VMC, but "VMC" falls back to the VTube
  // Studio API, as do the empty text and the combined values such as "both".
  const Case cases[] = {
      {"ifacial_vmc", TrackingOutputProtocol::iFacialMocapUDP}, {"ifacial", TrackingOutputProtocol::iFacialMocapUDP},
      {"vmc", TrackingOutputProtocol::vmc},                     {"", TrackingOutputProtocol::vtsAPI},
      {"both", TrackingOutputProtocol::vtsAPI},                 {"all", TrackingOutputProtocol::vtsAPI},
      {"vts_vmc", TrackingOutputProtocol::vtsAPI},              {"VMC", TrackingOutputProtocol::vtsAPI},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    OutputsFixture o;
    // Stored before the first pane() call, so each case tests what a newly opened pane makes of
    // the text.
    o.f.preferences.outputProtocolRaw = c.stored;
    EXPECT_EQ(o.pane().protocol(), c.shown);
  }
}

TEST(OutputPanePresenter, PickingVMCStopsIFacialMocapAndStartsVMCNeverTouchingVTubeStudio) {
  OutputsFixture o;
  o.f.preferences.outputProtocolRaw = std::string("ifacial");
  // Started by hand, because opening the pane does not start the stored protocol's sender.
  o.ifacial.start();
  ASSERT_TRUE(o.ifacial.isSending());
  // Set before the listener below is attached, so the count covers only what the protocol switches
  // cause. The wish must still be on at the end.
  o.vts.setPreferConnected(true);
  int vtsStatusChanges = 0;
  o.vts.signalStatusChanged().connect([&](const Status&) { ++vtsStatusChanges; });

  // This call also opens the pane, which finds "ifacial" stored, so the switch to VMC is a real
  // change: one sender stops and the other starts.
  o.pane().setProtocol(TrackingOutputProtocol::vmc);
  EXPECT_EQ(o.f.preferences.outputProtocolRaw.get(), "vmc");
  EXPECT_FALSE(o.ifacial.isSending());
  EXPECT_EQ(o.ifacial.statusHint(), "");
  EXPECT_TRUE(o.vmc.isSending());

  // Going back to VTube Studio stops VMC but opens no connection: the status stays disconnected
  // and no change is signalled.
  o.pane().setProtocol(TrackingOutputProtocol::vtsAPI);
  EXPECT_EQ(o.f.preferences.outputProtocolRaw.get(), "vts");
  EXPECT_FALSE(o.vmc.isSending());
  EXPECT_FALSE(o.ifacial.isSending());
  EXPECT_EQ(vtsStatusChanges, 0);
  EXPECT_EQ(o.vts.status(), Status::disconnected());
  EXPECT_TRUE(o.vts.preferConnected());
}

TEST(OutputPanePresenter, AnyWriterOfTheProtocolTriggersTheReactionButOpeningDoesNot) {
  OutputsFixture o;
  o.f.preferences.outputProtocolRaw = std::string("vmc");
  o.pane();
  EXPECT_FALSE(o.vmc.isSending());  // the protocol present at opening is not acted on

  int sectionChanges = 0;
  o.pane().signalProtocolChanged.connect([&] { ++sectionChanges; });
  o.f.preferences.outputProtocolRaw = std::string("ifacial_vmc");  // e.g. the menu, in a legacy spelling
  EXPECT_TRUE(o.ifacial.isSending());
  EXPECT_FALSE(o.vmc.isSending());
  EXPECT_EQ(sectionChanges, 1);

  // The same protocol in its current spelling is no change: the running sender is not restarted.
  const int64_t port = o.ifacial.port();
  o.f.preferences.outputProtocolRaw = std::string("ifacial");
  EXPECT_TRUE(o.ifacial.isSending());
  EXPECT_EQ(o.ifacial.port(), port);
  EXPECT_EQ(sectionChanges, 1);
}

TEST(OutputPanePresenter, AProtocolChangeWhileThePaneIsOffScreenStartsNothing) {
  OutputsFixture o;
  o.pane().setShown(false);
  o.f.preferences.outputProtocolRaw = std::string("vmc");
  EXPECT_FALSE(o.vmc.isSending());
  // Showing the pane again does not catch up on the change made while it was hidden. Only the next
  // change, made while it is shown, starts a sender.
  o.pane().setShown(true);
  EXPECT_FALSE(o.vmc.isSending());
  o.f.preferences.outputProtocolRaw = std::string("ifacial");
  EXPECT_TRUE(o.ifacial.isSending());
}

TEST(OutputPanePresenter, FailedStartsShowAsFailuresNotAsSendingOrStopped) {
  OutputsFixture o;
  o.ifacial.setHost("");
  // A host of blanks alone must fail to start just as an empty one does.
  o.vmc.setHost("   ");
  o.pane().setProtocol(TrackingOutputProtocol::iFacialMocapUDP);
  EXPECT_FALSE(o.ifacial.isSending());
  EXPECT_EQ(o.pane().ifacialStatus(),
            (SenderStatusLine{L10n::t("settings.output.start_failed", L10n::t("ifacial.hint.invalid_endpoint")),
                              StatusTone::danger}));
  EXPECT_EQ(o.pane().ifacialHint(), std::nullopt);  // the reason is in the status line already
  EXPECT_EQ(o.pane().ifacialButtonKey(), "settings.ifacial.start");

  o.pane().setProtocol(TrackingOutputProtocol::vmc);
  EXPECT_FALSE(o.vmc.isSending());
  EXPECT_EQ(o.pane().vmcStatus().tone, StatusTone::danger);
  EXPECT_EQ(o.pane().vmcStatus().text, L10n::t("settings.output.start_failed", L10n::t("vmc.hint.invalid_endpoint")));
  EXPECT_EQ(o.pane().vmcButtonKey(), "settings.vmc.start");

  // Fixed by hand and started from the section: sending, in the success colour.
  o.vmc.setHost("127.0.0.1");
  // The protocol is VMC already, so picking it again would be no change; the section's own button
  // is the way to retry after a failed start.
  o.pane().toggleVMC();
  EXPECT_EQ(o.pane().vmcStatus(), (SenderStatusLine{L10n::t("vmc.hint.sending", "127.0.0.1:39539"), StatusTone::success}));
  o.pane().toggleVMC();
  EXPECT_EQ(o.pane().vmcStatus(), (SenderStatusLine{L10n::t("vmc.hint.stopped"), StatusTone::secondary}));
}

TEST(OutputPanePresenter, ThisComputerSequences) {
  OutputsFixture o;
  o.vts.setHost("192.168.1.20");
  o.vts.setPort(9000);
  o.pane().useThisComputerForVTS();
  EXPECT_EQ(o.vts.endpointLabel(), "127.0.0.1:8001");
  EXPECT_EQ(o.f.domain.string("vts.host"), "127.0.0.1");

  o.ifacial.setHost("10.0.0.5");
  o.ifacial.setPort(50000);
  o.pane().setDelivery(IFacialMocapUDPDeliveryMode::broadcast);
  EXPECT_FALSE(o.pane().ifacialHostEnabled());
  // Broadcast disables the host field, so this must also return delivery to unicast for the local
  // address to count. The port goes from 50000 back to 49983.
  o.pane().useThisComputerForIFacial();
  EXPECT_TRUE(o.pane().ifacialHostEnabled());
  EXPECT_EQ(o.ifacial.deliveryModeRaw(), "unicast");
  o.pane().toggleIFacial();
  EXPECT_EQ(o.pane().ifacialStatus().text, L10n::t("settings.ifacial.sending", "127.0.0.1:49983"));

  o.vmc.setHost("10.0.0.6");
  o.vmc.setPort(40000);
  o.pane().useThisComputerForVMC();
  EXPECT_EQ(o.vmc.endpointLabel(), "127.0.0.1:40000");  // the port stays

  // The wording of our own table is Linux's; the key keeps its name.
  L10n::setOverrideLocale("en");
  EXPECT_EQ(L10n::t("button.this_mac"), "This Computer");
  L10n::setOverrideLocale(std::nullopt);
}

TEST(OutputPanePresenter, ConnectWithAnEmptyHostEndsInTheEndpointErrorAndTheWishOff) {
  OutputsFixture o;
  o.vts.setHost("");
  o.pane().pressConnect();
  EXPECT_EQ(o.vts.status(), Status::error(L10n::t("vts.error.invalid_host_port")));
  EXPECT_EQ(o.pane().vtsStatus().tone, StatusTone::danger);
  // A refused attempt also withdraws the wish to be connected, and the button offers to connect
  // again.
  EXPECT_FALSE(o.vts.preferConnected());
  EXPECT_TRUE(o.pane().vtsStatus().pressConnects);
}

TEST(OutputPanePresenter, DeliveryAndVersionPickersReadUnknownTextsAsTheirDefaults) {
  OutputsFixture o;
  o.ifacial.setDeliveryModeRaw("multicast");
  o.ifacial.setDataVersionRaw("v3");
  // Unknown texts are read as defaults, "multicast" as unicast and "v3" as v2, while the setters
  // below write the raw values to the domain.
  EXPECT_EQ(o.pane().delivery(), IFacialMocapUDPDeliveryMode::unicast);
  EXPECT_TRUE(o.pane().ifacialHostEnabled());
  EXPECT_EQ(o.pane().ifacialVersion(), IFacialMocapDataVersion::v2);
  o.pane().setDelivery(IFacialMocapUDPDeliveryMode::both);
  EXPECT_EQ(o.f.domain.string("ifacial.udp.deliveryMode"), "both");
  // Sending both ways still needs a unicast target, so the host stays editable, unlike with
  // broadcast alone.
  EXPECT_TRUE(o.pane().ifacialHostEnabled());
  o.pane().setIFacialVersion(IFacialMocapDataVersion::v1);
  EXPECT_EQ(o.f.domain.string("ifacial.udp.dataVersion"), "v1");
}

TEST(OutputPanePresenter, AFailureWhileSendingShowsUnderTheSendingStatus) {
  OutputsFixture o;
  o.pane().toggleIFacial();
  ASSERT_TRUE(o.ifacial.isSending());
  EXPECT_EQ(o.pane().ifacialHint(), std::nullopt);  // "sending to" is the status line's already

  // An endpoint edited while sending takes effect at the next packet, which cannot go out.
  o.ifacial.setHost("");
  TrackingSnapshot snapshot;
  snapshot.trackedFaceCount = 1;
  o.ifacial.send(snapshot);
  // A packet that fails does not stop the sender: the status keeps its success tone and the hint
  // alone carries the reason.
  EXPECT_TRUE(o.ifacial.isSending());
  EXPECT_EQ(o.pane().ifacialStatus().tone, StatusTone::success);
  EXPECT_EQ(o.pane().ifacialHint(), L10n::t("ifacial.hint.invalid_endpoint"));

  // Stopping clears the failure, so an old reason does not linger beside the stopped status.
  o.pane().toggleIFacial();
  EXPECT_EQ(o.ifacial.statusHint(), "");
  EXPECT_EQ(o.pane().ifacialHint(), std::nullopt);
  EXPECT_EQ(o.pane().ifacialStatus(), (SenderStatusLine{L10n::t("settings.ifacial.stopped"), StatusTone::secondary}));
}

TEST(OutputPanePresenter, VMCEndpointLocksWhileSendingAndPacketsShowAfterTheFirst) {
  OutputsFixture o;
  EXPECT_TRUE(o.pane().vmcEndpointEditable());
  o.pane().toggleVMC();
  EXPECT_FALSE(o.pane().vmcEndpointEditable());
  // Before the first packet there is no count at all, rather than a zero.
  EXPECT_EQ(o.pane().ifacialPackets(), std::nullopt);
  o.pane().toggleIFacial();
  TrackingSnapshot snapshot;
  snapshot.trackedFaceCount = 1;
  snapshot.blendshapes = {{"jawOpen", 0.5f}};
  o.ifacial.send(snapshot);
  o.ifacial.send(snapshot);
  EXPECT_EQ(o.pane().ifacialPackets(), "2");
  o.pane().toggleIFacial();
  EXPECT_EQ(o.pane().ifacialPackets(), "2");  // stopping does not hide the count
  EXPECT_EQ(o.pane().ifacialHint(), std::nullopt);
}

// The pane's fields hold a port that is not one: the sender still has the last good port, so
// Start refuses with the field's message, sends nothing, and tries afresh once the fields mend.
TEST(OutputPanePresenter, StartRefusesWhileTheFieldsHaveAProblem) {
  using Output = OutputPanePresenter::UDPOutput;
  // Holds the calls for one sender, so the same sequence of steps runs against both.
  struct Case {
    Output output;
    std::function<void(OutputPanePresenter&)> toggle;
    std::function<SenderStatusLine(OutputPanePresenter&)> status;
    std::function<bool(OutputsFixture&)> sending;
    const char* stoppedKey;
  };
  const Case cases[] = {
      {Output::ifacial, [](OutputPanePresenter& p) { p.toggleIFacial(); }, [](OutputPanePresenter& p) { return p.ifacialStatus(); },
       [](OutputsFixture& o) { return o.ifacial.isSending(); }, "settings.ifacial.stopped"},
      {Output::vmc, [](OutputPanePresenter& p) { p.toggleVMC(); }, [](OutputPanePresenter& p) { return p.vmcStatus(); },
       [](OutputsFixture& o) { return o.vmc.isSending(); }, "vmc.hint.stopped"},
  };
  const std::string problem = L10n::t("settings.endpoint.port_invalid");
  for (const Case& c : cases) {
    OutputsFixture o;
    OutputPanePresenter& pane = o.pane();
    int changes = 0;
    // Declared after the fixture and the counter, so it disconnects before either is destroyed.
    ScopedConnection counted = pane.signalStatusChanged.connect([&changes] { ++changes; });
    pane.setFieldProblem(c.output, problem);
    EXPECT_EQ(c.status(pane).text, L10n::t(c.stoppedKey));  // the field shows its own message until Start
    c.toggle(pane);
    EXPECT_FALSE(c.sending(o));
    EXPECT_EQ(c.status(pane), (SenderStatusLine{L10n::t("settings.output.start_failed", problem), StatusTone::danger}));
    EXPECT_GT(changes, 0);

    pane.setFieldProblem(c.output, std::nullopt);
    // Clearing the problem also clears the refusal: the line returns to stopped without another
    // press.
    EXPECT_EQ(c.status(pane), (SenderStatusLine{L10n::t(c.stoppedKey), StatusTone::secondary}));
    c.toggle(pane);
    EXPECT_TRUE(c.sending(o));
    // A problem typed while sending does not stop it; Stop still works.
    pane.setFieldProblem(c.output, problem);
    // The field problem blocks only starting. While sending, the same button takes the stop path
    // and must not be refused.
    c.toggle(pane);
    EXPECT_FALSE(c.sending(o));
  }
}

TEST(OutputPanePresenter, ASendingVMCSaysWhyItsFieldsAreLocked) {
  OutputsFixture o;
  EXPECT_EQ(o.pane().vmcEndpointNote(), std::nullopt);
  o.pane().toggleVMC();
  ASSERT_TRUE(o.vmc.isSending());
  EXPECT_FALSE(o.pane().vmcEndpointEditable());
  // The note accompanies the lock: absent before the start, present while sending, and gone once
  // stopped.
  EXPECT_EQ(o.pane().vmcEndpointNote(), L10n::t("settings.vmc.endpoint_locked"));
  o.pane().toggleVMC();
  EXPECT_EQ(o.pane().vmcEndpointNote(), std::nullopt);
}
