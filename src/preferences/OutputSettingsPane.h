#pragma once

#include "preferences/EndpointFieldCheck.h"
#include "preferences/OutputPanePresenter.h"
#include "settings/ScopedConnection.h"

#include <adwaita.h>
#include <gtkmm.h>
#include <vector>

namespace kanvel {

// The output tab: the protocol, and the settings and controls of the chosen output only — the
// VTube Studio connection, or the iFacialMocap or VMC sender. Every host and port can be edited
// here, with a message under a field whose value cannot work.
class OutputSettingsPane : public Gtk::Box {
 public:
  struct Objects {
    AppPreferences& preferences;
    vts::VTubeStudioClient& vts;
    IFacialMocapUDPSender& ifacial;
    VMCProtocolSender& vmc;
    HostResolver& resolver;
  };

  explicit OutputSettingsPane(Objects objects);
  ~OutputSettingsPane() override;

  OutputPanePresenter& presenter() { return presenter_; }

 private:
  // One host field with its "this computer" button, and one port field, each with its message.
  struct EndpointRows {
    AdwEntryRow* host = nullptr;
    Gtk::Button* thisComputer = nullptr;
    Gtk::Label* hostMessage = nullptr;
    AdwEntryRow* port = nullptr;
    Gtk::Label* portMessage = nullptr;
    int64_t shownPort = -1;
  };

  void buildProtocolSection(AdwPreferencesPage* page);
  void buildVTSSection(AdwPreferencesPage* page);
  void buildIFacialSection(AdwPreferencesPage* page);
  void buildVMCSection(AdwPreferencesPage* page);
  EndpointRows buildEndpoint(AdwPreferencesGroup* group, const std::string& hostKey, const std::string& portKey,
                             const std::string& thisComputerHelp, EndpointFieldCheck& check,
                             std::function<void(const std::string&)> setHost, std::function<void(int64_t)> setPort,
                             std::function<void()> useThisComputer);
  void observe();
  void refresh();
  void refreshIFacialCounters();
  // Answers the fields' problem: the port's message, else the host's (none while a name resolves).
  std::optional<std::string> refreshEndpoint(EndpointRows& rows, EndpointFieldCheck& check, const std::string& host,
                                             int64_t port, bool editable, bool hostEditable);

  Objects objects_;
  OutputPanePresenter presenter_;
  EndpointFieldCheck vtsCheck_;
  EndpointFieldCheck ifacialCheck_;
  EndpointFieldCheck vmcCheck_;

  AdwComboRow* protocolRow_ = nullptr;
  GtkWidget* injectRow_ = nullptr;
  AdwPreferencesGroup* vtsGroup_ = nullptr;
  EndpointRows vtsRows_;
  Gtk::Label* vtsStatus_ = nullptr;
  Gtk::Label* vtsEndpoint_ = nullptr;
  Gtk::Switch* vtsReconnect_ = nullptr;
  Gtk::Button* vtsConnect_ = nullptr;

  AdwPreferencesGroup* ifacialGroup_ = nullptr;
  EndpointRows ifacialRows_;
  AdwComboRow* deliveryRow_ = nullptr;
  AdwComboRow* versionRow_ = nullptr;
  Gtk::Label* ifacialStatus_ = nullptr;
  Gtk::Label* ifacialPackets_ = nullptr;
  Gtk::Label* ifacialHint_ = nullptr;
  Gtk::Button* ifacialToggle_ = nullptr;

  AdwPreferencesGroup* vmcGroup_ = nullptr;
  EndpointRows vmcRows_;
  Gtk::Label* vmcLocked_ = nullptr;
  Gtk::Label* vmcStatus_ = nullptr;
  Gtk::Button* vmcToggle_ = nullptr;

  bool refreshing_ = false;
  std::vector<ScopedConnection> connections_;
};

}  // namespace kanvel
