#pragma once

#include "outputs/ifacialmocap/IFacialMocapUDPSender.h"
#include "outputs/vmc/VMCProtocolSender.h"
#include "outputs/vts/VTubeStudioClient.h"
#include "settings/AppPreferences.h"
#include "settings/ScopedConnection.h"

#include <optional>
#include <string>

namespace kanvel {

// The colour of a status text: the platform's secondary colour, or the theme's warning, success or
// danger colour.
enum class StatusTone { secondary, warning, success, danger };

// How the output pane shows one VTube Studio connection status.
struct VTSStatusPresentation {
  std::string text;
  StatusTone tone = StatusTone::secondary;
  bool endpointEditable = true;  // host, port and "this computer"
  std::string connectTitleKey;
  bool connectEnabled = true;
  bool pressConnects = true;  // false: the button disconnects
  bool operator==(const VTSStatusPresentation&) const = default;
};

// A UDP sender's status line.
struct SenderStatusLine {
  std::string text;
  StatusTone tone = StatusTone::secondary;
  bool operator==(const SenderStatusLine&) const = default;
};

// The output pane's rules: the protocol choice and its reaction on the two UDP senders, the VTube
// Studio connection controls, and the iFacialMocap and VMC sections. Main thread only.
//
// While the pane exists, every change of the stored protocol, whoever made it, starts the chosen
// UDP sender and stops the other; the VTube Studio connection belongs to the main window's runtime
// and is never touched here.
class OutputPanePresenter {
 public:
  enum class UDPOutput { ifacial, vmc };

  static constexpr const char* kThisComputerHost = "127.0.0.1";
  static constexpr int64_t kVTSDefaultPort = 8001;
  static constexpr int64_t kIFacialDefaultPort = 49983;

  OutputPanePresenter(AppPreferences& preferences, vts::VTubeStudioClient& vts, IFacialMocapUDPSender& ifacial,
                      VMCProtocolSender& vmc);

  // The reaction runs only while the pane is on screen; it starts shown. Coming on screen acts on
  // nothing: only later changes count.
  void setShown(bool shown);

  TrackingOutputProtocol protocol() const { return preferences_.outputProtocol(); }
  void setProtocol(TrackingOutputProtocol protocol);
  void syncOutputs(TrackingOutputProtocol protocol);

  static VTSStatusPresentation present(const vts::VTubeStudioClient::Status& status);
  VTSStatusPresentation vtsStatus() const { return present(vts_.status()); }
  void pressConnect();
  void useThisComputerForVTS();

  IFacialMocapUDPDeliveryMode delivery() const { return ifacial_.deliveryMode(); }
  void setDelivery(IFacialMocapUDPDeliveryMode mode);
  IFacialMocapDataVersion ifacialVersion() const { return ifacial_.dataVersion(); }
  void setIFacialVersion(IFacialMocapDataVersion version);
  // Broadcast packets go to 255.255.255.255 and do not use the host.
  bool ifacialHostEnabled() const { return ifacial_.deliveryModeRaw() != "broadcast"; }
  void useThisComputerForIFacial();
  SenderStatusLine ifacialStatus() const;
  std::optional<std::string> ifacialPackets() const;
  // The line under the status: why the sender, still sending, could not reopen its socket or send.
  std::optional<std::string> ifacialHint() const;
  std::string ifacialButtonKey() const;
  void toggleIFacial();

  // What the pane's own fields say about the endpoint typed into them: a port that is not one (it is
  // not stored, so the sender still has the last good one) or a host that is empty or does not
  // resolve. While there is one, Start refuses and the status line gives that message.
  void setFieldProblem(UDPOutput output, std::optional<std::string> problem);

  // The VMC sender keeps its endpoint while it sends; the fields say so instead of looking editable.
  bool vmcEndpointEditable() const { return !vmc_.isSending(); }
  std::optional<std::string> vmcEndpointNote() const;
  void useThisComputerForVMC();
  SenderStatusLine vmcStatus() const;
  std::string vmcButtonKey() const;
  void toggleVMC();

  // The current protocol changed; the pane shows the chosen section.
  sigc::signal<void()> signalProtocolChanged;
  // A refused start or its end changed a status line.
  sigc::signal<void()> signalStatusChanged;

 private:
  struct Fields {
    std::optional<std::string> problem;
    bool refused = false;  // Start was pressed while the fields had a problem
  };
  Fields& fields(UDPOutput output) { return output == UDPOutput::ifacial ? ifacialFields_ : vmcFields_; }
  // Start, unless the fields have a problem: then the refusal shows instead. True when started.
  bool startUnlessRefused(UDPOutput output);
  static std::optional<SenderStatusLine> refusalLine(const Fields& fields);

  AppPreferences& preferences_;
  vts::VTubeStudioClient& vts_;
  IFacialMocapUDPSender& ifacial_;
  VMCProtocolSender& vmc_;
  TrackingOutputProtocol shownProtocol_;
  bool shown_ = true;
  Fields ifacialFields_;
  Fields vmcFields_;
  ScopedConnection protocolConnection_;
};

}  // namespace kanvel
