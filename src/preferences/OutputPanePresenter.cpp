#include "preferences/OutputPanePresenter.h"

#include "settings/L10n.h"

namespace kanvel {

using Kind = vts::VTubeStudioClient::Status::Kind;

OutputPanePresenter::OutputPanePresenter(AppPreferences& preferences, vts::VTubeStudioClient& vts,
                                         IFacialMocapUDPSender& ifacial, VMCProtocolSender& vmc)
    : preferences_(preferences), vts_(vts), ifacial_(ifacial), vmc_(vmc), shownProtocol_(preferences.outputProtocol()) {
  // The protocol the pane opens with is not acted on; only a change is. A legacy spelling that
  // resolves to the shown protocol is no change.
  protocolConnection_ = preferences_.outputProtocolRaw.signalChanged.connect([this](const std::string&) {
    const TrackingOutputProtocol now = protocol();
    if (now == shownProtocol_) return;
    shownProtocol_ = now;
    if (shown_) syncOutputs(now);
    signalProtocolChanged.emit();
  });
}

void OutputPanePresenter::setShown(bool shown) {
  if (shown && !shown_) shownProtocol_ = protocol();
  shown_ = shown;
}

void OutputPanePresenter::setProtocol(TrackingOutputProtocol protocol) {
  preferences_.outputProtocolRaw = std::string(rawValue(protocol));
}

void OutputPanePresenter::syncOutputs(TrackingOutputProtocol protocol) {
  if (protocol == TrackingOutputProtocol::iFacialMocapUDP) {
    if (!ifacial_.isSending()) ifacial_.start();
  } else if (ifacial_.isSending()) {
    ifacial_.stop();
  }
  if (protocol == TrackingOutputProtocol::vmc) {
    if (!vmc_.isSending()) vmc_.start();
  } else if (vmc_.isSending()) {
    vmc_.stop();
  }
}

VTSStatusPresentation OutputPanePresenter::present(const vts::VTubeStudioClient::Status& status) {
  switch (status.kind) {
    case Kind::disconnected:
      return {L10n::t("settings.vts.status.disconnected"), StatusTone::secondary, true, "button.connect", true, true};
    case Kind::connecting:
      return {L10n::t("settings.vts.status.connecting"), StatusTone::warning, false, "button.disconnect", false, false};
    case Kind::waitingForPermission:
      return {L10n::t("settings.vts.status.waiting"), StatusTone::warning, false, "button.disconnect", false, false};
    case Kind::authenticated:
      // A token that could not be kept works only for this connection: connected, with the warning.
      if (!status.tokenNote.empty()) {
        return {L10n::t("settings.vts.status.connected") + "\n" + status.tokenNote, StatusTone::warning, false,
                "button.disconnect", true, false};
      }
      return {L10n::t("settings.vts.status.connected"), StatusTone::success, false, "button.disconnect", true, false};
    case Kind::error:
      // While the client tries again by itself, pressing stops the tries instead of starting one more.
      if (status.retryIn) return {status.details(), StatusTone::danger, true, "vts.button.stop_retrying_short", true, false};
      return {status.message, StatusTone::danger, true, "button.connect", true, true};
  }
  return {};
}

// The status is read once: a press acts on what the button showed.
void OutputPanePresenter::pressConnect() {
  if (present(vts_.status()).pressConnects) {
    vts_.connect();
  } else {
    vts_.disconnect();
  }
}

void OutputPanePresenter::useThisComputerForVTS() {
  vts_.setHost(kThisComputerHost);
  vts_.setPort(kVTSDefaultPort);
}

void OutputPanePresenter::setDelivery(IFacialMocapUDPDeliveryMode mode) {
  ifacial_.setDeliveryModeRaw(std::string(rawValue(mode)));
}

void OutputPanePresenter::setIFacialVersion(IFacialMocapDataVersion version) {
  ifacial_.setDataVersionRaw(std::string(rawValue(version)));
}

void OutputPanePresenter::useThisComputerForIFacial() {
  ifacial_.setHost(kThisComputerHost);
  ifacial_.setPort(kIFacialDefaultPort);
  ifacial_.setDeliveryModeRaw(std::string(rawValue(IFacialMocapUDPDeliveryMode::unicast)));
}

// A start that could not open its socket leaves the sender stopped with the reason in its hint; the
// line says so in the error colour instead of a plain "stopped".
SenderStatusLine OutputPanePresenter::ifacialStatus() const {
  if (!ifacial_.isSending()) {
    if (auto refused = refusalLine(ifacialFields_)) return *refused;
  }
  if (ifacial_.isSending()) return {L10n::t("settings.ifacial.sending", ifacial_.endpointLabel()), StatusTone::success};
  if (ifacial_.statusHintShowsFailure() && !ifacial_.statusHint().empty()) {
    return {L10n::t("settings.output.start_failed", ifacial_.statusHint()), StatusTone::danger};
  }
  return {L10n::t("settings.ifacial.stopped"), StatusTone::secondary};
}

std::optional<std::string> OutputPanePresenter::ifacialPackets() const {
  if (ifacial_.packetsSent() < 1) return std::nullopt;
  return std::to_string(ifacial_.packetsSent());
}

// Only a failure while sending: the sending hint repeats the status line, and a failed start
// already shows its reason there.
std::optional<std::string> OutputPanePresenter::ifacialHint() const {
  if (!ifacial_.isSending() || !ifacial_.statusHintShowsFailure() || ifacial_.statusHint().empty()) return std::nullopt;
  return ifacial_.statusHint();
}

std::string OutputPanePresenter::ifacialButtonKey() const {
  return ifacial_.isSending() ? "settings.ifacial.stop" : "settings.ifacial.start";
}

void OutputPanePresenter::toggleIFacial() {
  if (ifacial_.isSending()) {
    ifacial_.stop();
  } else if (startUnlessRefused(UDPOutput::ifacial)) {
    ifacial_.start();
  }
}

void OutputPanePresenter::useThisComputerForVMC() { vmc_.setHost(kThisComputerHost); }

std::optional<std::string> OutputPanePresenter::vmcEndpointNote() const {
  if (!vmc_.isSending()) return std::nullopt;
  return L10n::t("settings.vmc.endpoint_locked");
}

SenderStatusLine OutputPanePresenter::vmcStatus() const {
  if (!vmc_.isSending()) {
    if (auto refused = refusalLine(vmcFields_)) return *refused;
  }
  if (vmc_.isSending()) return {L10n::t("vmc.hint.sending", vmc_.endpointLabel()), StatusTone::success};
  if (vmc_.statusHintShowsFailure() && !vmc_.statusHint().empty()) {
    return {L10n::t("settings.output.start_failed", vmc_.statusHint()), StatusTone::danger};
  }
  return {L10n::t("vmc.hint.stopped"), StatusTone::secondary};
}

std::string OutputPanePresenter::vmcButtonKey() const {
  return vmc_.isSending() ? "settings.vmc.stop" : "settings.vmc.start";
}

void OutputPanePresenter::toggleVMC() {
  if (vmc_.isSending()) {
    vmc_.stop();
  } else if (startUnlessRefused(UDPOutput::vmc)) {
    vmc_.start();
  }
}

void OutputPanePresenter::setFieldProblem(UDPOutput output, std::optional<std::string> problem) {
  Fields& f = fields(output);
  const Fields before = f;
  f.problem = std::move(problem);
  // Mended fields end the refusal: the next Start is tried afresh.
  if (!f.problem) f.refused = false;
  if (f.problem != before.problem || f.refused != before.refused) signalStatusChanged.emit();
}

// The field's text, not the last good endpoint the sender still holds, is what the user expects to
// be used; starting would send somewhere the pane does not show.
bool OutputPanePresenter::startUnlessRefused(UDPOutput output) {
  Fields& f = fields(output);
  const bool refuse = f.problem.has_value();
  if (f.refused != refuse) {
    f.refused = refuse;
    signalStatusChanged.emit();
  }
  return !refuse;
}

std::optional<SenderStatusLine> OutputPanePresenter::refusalLine(const Fields& fields) {
  if (!fields.refused || !fields.problem) return std::nullopt;
  return SenderStatusLine{L10n::t("settings.output.start_failed", *fields.problem), StatusTone::danger};
}

}  // namespace kanvel
