#include "preferences/OutputSettingsPane.h"
#include "platform/gtkstyle/Tooltip.h"

#include "preferences/PreferenceRows.h"
#include "settings/L10n.h"

namespace kanvel {

namespace rows = preference_rows;

namespace {

const char* toneClass(StatusTone tone) {
  switch (tone) {
    case StatusTone::secondary: return "dim-label";
    case StatusTone::warning: return "warning";
    case StatusTone::success: return "success";
    case StatusTone::danger: return "error";
  }
  return "dim-label";
}

template <class E>
std::vector<std::string> optionNames() {
  std::vector<std::string> names;
  for (E value : allCases<E>()) names.push_back(L10n::t(enumCase(value).titleKey));
  return names;
}

template <class E>
std::optional<E> caseAt(unsigned index) {
  const auto cases = allCases<E>();
  if (index >= cases.size()) return std::nullopt;
  return cases[index];
}

void showMessage(Gtk::Label* label, const std::optional<std::string>& message) {
  label->set_text(message.value_or(""));
  label->set_visible(message.has_value());
}

// The field itself is marked too: its message sits under the section's list.
void markField(AdwEntryRow* row, const std::optional<std::string>& message) {
  if (message) gtk_widget_add_css_class(GTK_WIDGET(row), "error");
  else gtk_widget_remove_css_class(GTK_WIDGET(row), "error");
}

// A label that can show a host (a status, a message) breaks a word too long for a line and stops
// after a few lines: a host of thousands of characters, from a settings file, would otherwise make
// the label, and the window with it, as wide as the host, and the window stays that wide.
void keepNarrow(Gtk::Label& label) {
  label.set_wrap(true);
  label.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
  label.set_ellipsize(Pango::EllipsizeMode::END);
  label.set_lines(4);
}

// Port numbers are shown without digit grouping, whatever the locale.
std::string portText(int64_t port) { return std::to_string(port); }

}  // namespace

OutputSettingsPane::OutputSettingsPane(Objects objects)
    : Gtk::Box(Gtk::Orientation::VERTICAL),
      objects_(objects),
      presenter_(objects.preferences, objects.vts, objects.ifacial, objects.vmc),
      vtsCheck_(objects.resolver, HostResolver::Family::any),
      ifacialCheck_(objects.resolver, HostResolver::Family::any),
      vmcCheck_(objects.resolver, HostResolver::Family::ipv4) {
  AdwPreferencesPage* page = rows::page(*this);
  buildProtocolSection(page);
  buildVTSSection(page);
  buildIFacialSection(page);
  buildVMCSection(page);
  observe();
  refresh();
  // The protocol reaction belongs to the tab on screen.
  signal_map().connect([this] { presenter_.setShown(true); });
  signal_unmap().connect([this] { presenter_.setShown(false); });
  presenter_.setShown(get_mapped());
}

OutputSettingsPane::~OutputSettingsPane() { connections_.clear(); }

void OutputSettingsPane::buildProtocolSection(AdwPreferencesPage* page) {
  AdwPreferencesGroup* group = rows::group(page, L10n::t("tab.output"));
  protocolRow_ = rows::comboRow(group, L10n::t("settings.output.protocol"), optionNames<TrackingOutputProtocol>(),
                                static_cast<unsigned>(presenter_.protocol()), [this](unsigned index) {
                                  if (auto protocol = caseAt<TrackingOutputProtocol>(index)) presenter_.setProtocol(*protocol);
                                });
  gtkstyle::setTooltip(GTK_WIDGET(protocolRow_), L10n::t("settings.output.protocol_help"));
  Gtk::Switch* inject = rows::switchRow(group, L10n::t("settings.output.inject_arkit"),
                                        L10n::t("settings.output.inject_arkit_help"),
                                        objects_.preferences.injectARKitCustomParams, connections_);
  injectRow_ = rows::rowOf(*inject);
}

OutputSettingsPane::EndpointRows OutputSettingsPane::buildEndpoint(
    AdwPreferencesGroup* group, const std::string& hostKey, const std::string& portKey,
    const std::string& thisComputerHelp, EndpointFieldCheck& check, std::function<void(const std::string&)> setHost,
    std::function<void(int64_t)> setPort, std::function<void()> useThisComputer) {
  EndpointRows made;
  // While the user types, the check explains a value that cannot work; the output takes a value
  // only when the user commits it (Return, or leaving the field), so that no half-typed address
  // ("7" of "7000") is ever sent to.
  made.host = rows::entryRow(group, L10n::t(hostKey), {}, [&check](const std::string& text) { check.checkHost(text); });
  rows::onEntryCommit(made.host, [this, setHost](const std::string& text) {
    // The host goes to the output as typed.
    setHost(text);
    refresh();
  });
  // Each key press re-lays the whole text out, so a field without a bound grew slower with every
  // character typed.
  rows::limitEntryLength(made.host, EndpointFieldCheck::kMaxHostLength);
  made.thisComputer = Gtk::make_managed<Gtk::Button>(L10n::t("button.this_mac"));
  made.thisComputer->set_valign(Gtk::Align::CENTER);
  if (!thisComputerHelp.empty()) gtkstyle::setTooltip(*made.thisComputer, thisComputerHelp);
  made.thisComputer->signal_clicked().connect(std::move(useThisComputer));
  adw_entry_row_add_suffix(made.host, GTK_WIDGET(made.thisComputer->gobj()));
  made.hostMessage = rows::caption({}, true);
  keepNarrow(*made.hostMessage);
  adw_preferences_group_add(group, GTK_WIDGET(made.hostMessage->gobj()));
  made.port = rows::entryRow(group, L10n::t(portKey), {}, [&check](const std::string& text) { check.checkPort(text); });
  rows::onEntryCommit(made.port, [this, &check, setPort](const std::string& text) {
    // Only a usable port is stored; a refused one leaves the last good port in place and the
    // field keeps what was typed, with its message.
    if (auto port = check.checkPort(text)) setPort(*port);
    refresh();
  });
  gtk_editable_set_max_width_chars(GTK_EDITABLE(made.port), 6);
  rows::limitEntryLength(made.port, EndpointFieldCheck::kMaxPortLength);
  made.portMessage = rows::caption({}, true);
  adw_preferences_group_add(group, GTK_WIDGET(made.portMessage->gobj()));
  return made;
}

void OutputSettingsPane::buildVTSSection(AdwPreferencesPage* page) {
  vts::VTubeStudioClient& vts = objects_.vts;
  vtsGroup_ = rows::group(page, L10n::t("protocol.vts"), L10n::t("settings.vts.footer"));
  vtsRows_ = buildEndpoint(
      vtsGroup_, "settings.vts.host", "settings.vts.port", L10n::t("settings.vts.this_mac_help"), vtsCheck_,
      [&vts](const std::string& host) { vts.setHost(host); }, [&vts](int64_t port) { vts.setPort(port); },
      [this] { presenter_.useThisComputerForVTS(); });
  vtsStatus_ = rows::valueRow(vtsGroup_, L10n::t("settings.vts.status"));
  vtsEndpoint_ = rows::valueRow(vtsGroup_, L10n::t("settings.vts.endpoint"));
  vtsEndpoint_->add_css_class("dim-label");
  vtsEndpoint_->set_selectable(true);
  // The host and the port at either end stay in sight, however long the host is.
  vtsEndpoint_->set_wrap(false);
  vtsEndpoint_->set_ellipsize(Pango::EllipsizeMode::MIDDLE);
  keepNarrow(*vtsStatus_);
  AdwActionRow* reconnectRow = rows::row(vtsGroup_, L10n::t("settings.vts.reconnect"), L10n::t("settings.vts.reconnect_help"));
  vtsReconnect_ = Gtk::make_managed<Gtk::Switch>();
  rows::addSuffix(reconnectRow, *vtsReconnect_);
  adw_action_row_set_activatable_widget(reconnectRow, GTK_WIDGET(vtsReconnect_->gobj()));
  vtsReconnect_->property_active().signal_changed().connect([this, &vts] {
    if (!refreshing_ && vts.preferConnected() != vtsReconnect_->get_active()) vts.setPreferConnected(vtsReconnect_->get_active());
  });
  Gtk::Box* strip = rows::buttonStrip(vtsGroup_);
  vtsConnect_ = rows::stripButton(strip, {}, {}, [this] { presenter_.pressConnect(); });
  vtsConnect_->add_css_class("suggested-action");
  rows::stripButton(strip, L10n::t("settings.vts.reset_token"), L10n::t("settings.vts.reset_token_help"),
                    [&vts] { vts.clearToken(); });
}

void OutputSettingsPane::buildIFacialSection(AdwPreferencesPage* page) {
  IFacialMocapUDPSender& ifacial = objects_.ifacial;
  // The introduction goes first, above the list; the footer closes the section.
  ifacialGroup_ = rows::group(page, L10n::t("settings.ifacial.section"), L10n::t("settings.ifacial.intro"));
  ifacialRows_ = buildEndpoint(
      ifacialGroup_, "settings.ifacial.host", "settings.ifacial.port", L10n::t("settings.ifacial.this_mac_help"),
      ifacialCheck_, [&ifacial](const std::string& host) { ifacial.setHost(host); },
      [&ifacial](int64_t port) { ifacial.setPort(port); }, [this] { presenter_.useThisComputerForIFacial(); });
  deliveryRow_ = rows::comboRow(ifacialGroup_, L10n::t("settings.ifacial.delivery"),
                                optionNames<IFacialMocapUDPDeliveryMode>(), static_cast<unsigned>(presenter_.delivery()),
                                [this](unsigned index) {
                                  if (auto mode = caseAt<IFacialMocapUDPDeliveryMode>(index)) presenter_.setDelivery(*mode);
                                });
  versionRow_ = rows::comboRow(ifacialGroup_, L10n::t("settings.ifacial.data_format"),
                               optionNames<IFacialMocapDataVersion>(), static_cast<unsigned>(presenter_.ifacialVersion()),
                               [this](unsigned index) {
                                 if (auto version = caseAt<IFacialMocapDataVersion>(index)) presenter_.setIFacialVersion(*version);
                               });
  gtkstyle::setTooltip(GTK_WIDGET(versionRow_), L10n::t("settings.ifacial.data_format_help"));
  ifacialStatus_ = rows::valueRow(ifacialGroup_, L10n::t("settings.vts.status"));
  keepNarrow(*ifacialStatus_);
  ifacialPackets_ = rows::valueRow(ifacialGroup_, L10n::t("settings.ifacial.packets"));
  ifacialPackets_->add_css_class("dim-label");
  ifacialHint_ = rows::groupCaption(ifacialGroup_, {});
  keepNarrow(*ifacialHint_);
  Gtk::Box* strip = rows::buttonStrip(ifacialGroup_);
  ifacialToggle_ = rows::stripButton(strip, {}, {}, [this] { presenter_.toggleIFacial(); });
  Gtk::Label* footer = rows::caption(L10n::t("settings.ifacial.footer"));
  footer->set_margin_top(8);
  adw_preferences_group_add(ifacialGroup_, GTK_WIDGET(footer->gobj()));
}

void OutputSettingsPane::buildVMCSection(AdwPreferencesPage* page) {
  VMCProtocolSender& vmc = objects_.vmc;
  vmcGroup_ = rows::group(page, L10n::t("settings.vmc.section"), L10n::t("settings.vmc.footer"));
  vmcRows_ = buildEndpoint(
      vmcGroup_, "settings.vmc.host", "settings.vmc.port", {}, vmcCheck_,
      [&vmc](const std::string& host) { vmc.setHost(host); }, [&vmc](int64_t port) { vmc.setPort(port); },
      [this] { presenter_.useThisComputerForVMC(); });
  vmcLocked_ = rows::caption({});
  adw_preferences_group_add(vmcGroup_, GTK_WIDGET(vmcLocked_->gobj()));
  vmcStatus_ = rows::valueRow(vmcGroup_, L10n::t("settings.vts.status"));
  keepNarrow(*vmcStatus_);
  Gtk::Box* strip = rows::buttonStrip(vmcGroup_);
  vmcToggle_ = rows::stripButton(strip, {}, {}, [this] { presenter_.toggleVMC(); });
}

void OutputSettingsPane::observe() {
  auto onChange = [this] { refresh(); };
  vts::VTubeStudioClient& vts = objects_.vts;
  connections_.emplace_back(vts.signalStatusChanged().connect([this](const auto&) { refresh(); }));
  connections_.emplace_back(vts.signalHostChanged().connect([this](const std::string&) { refresh(); }));
  connections_.emplace_back(vts.signalPortChanged().connect([this](const int64_t&) { refresh(); }));
  connections_.emplace_back(vts.signalPreferConnectedChanged().connect([this](const bool&) { refresh(); }));
  connections_.emplace_back(objects_.ifacial.signalChanged.connect(onChange));
  connections_.emplace_back(objects_.ifacial.signalCountersChanged.connect([this] { refreshIFacialCounters(); }));
  connections_.emplace_back(objects_.vmc.signalChanged.connect(onChange));
  connections_.emplace_back(presenter_.signalProtocolChanged.connect(onChange));
  connections_.emplace_back(presenter_.signalStatusChanged.connect(onChange));
  connections_.emplace_back(objects_.preferences.outputProtocolRaw.signalChanged.connect([this](const std::string&) { refresh(); }));
  for (EndpointFieldCheck* check : {&vtsCheck_, &ifacialCheck_, &vmcCheck_}) {
    connections_.emplace_back(check->signalChanged.connect(onChange));
  }
}

std::optional<std::string> OutputSettingsPane::refreshEndpoint(EndpointRows& rows, EndpointFieldCheck& check,
                                                               const std::string& host, int64_t port, bool editable,
                                                               bool hostEditable) {
  // A host set elsewhere ("this computer") is shown and checked; the user's own text is already
  // checked, and text the user has not committed yet is left alone.
  if (!rows::hasUncommittedEdit(rows.host) && rows::setEntryText(rows.host, host)) check.checkHost(host);
  // A bad port the user typed stays in the field until the stored port changes.
  if (!rows::hasUncommittedEdit(rows.port) && (port != rows.shownPort || !check.portMessage())) {
    rows::setEntryText(rows.port, portText(port));
    if (port != rows.shownPort) check.acceptPort();
    rows.shownPort = port;
  }
  gtk_widget_set_sensitive(GTK_WIDGET(rows.host), editable && hostEditable);
  rows.thisComputer->set_sensitive(editable);
  gtk_widget_set_sensitive(GTK_WIDGET(rows.port), editable);
  const auto hostMessage = hostEditable ? check.hostMessage() : std::nullopt;
  showMessage(rows.hostMessage, hostMessage);
  markField(rows.host, hostMessage);
  showMessage(rows.portMessage, check.portMessage());
  markField(rows.port, check.portMessage());
  if (check.portMessage()) return check.portMessage();
  // While a name resolves the field still shows the last answer's message, which may be stale.
  return check.isResolving() ? std::nullopt : hostMessage;
}

void OutputSettingsPane::refresh() {
  if (refreshing_) return;
  refreshing_ = true;
  const TrackingOutputProtocol protocol = presenter_.protocol();
  if (adw_combo_row_get_selected(protocolRow_) != static_cast<unsigned>(protocol)) {
    rows::replaceComboItems(protocolRow_, optionNames<TrackingOutputProtocol>(), static_cast<unsigned>(protocol));
  }
  gtk_widget_set_visible(injectRow_, protocol == TrackingOutputProtocol::vtsAPI);
  gtk_widget_set_visible(GTK_WIDGET(vtsGroup_), protocol == TrackingOutputProtocol::vtsAPI);
  gtk_widget_set_visible(GTK_WIDGET(ifacialGroup_), protocol == TrackingOutputProtocol::iFacialMocapUDP);
  gtk_widget_set_visible(GTK_WIDGET(vmcGroup_), protocol == TrackingOutputProtocol::vmc);

  vts::VTubeStudioClient& vts = objects_.vts;
  const VTSStatusPresentation status = presenter_.vtsStatus();
  refreshEndpoint(vtsRows_, vtsCheck_, vts.host(), vts.port(), status.endpointEditable, true);
  vtsStatus_->set_text(status.text);
  rows::setToneClass(*vtsStatus_, toneClass(status.tone));
  vtsEndpoint_->set_text(vts.endpointLabel());
  vtsReconnect_->set_active(vts.preferConnected());
  vtsConnect_->set_label(L10n::t(status.connectTitleKey));
  vtsConnect_->set_sensitive(status.connectEnabled);

  IFacialMocapUDPSender& ifacial = objects_.ifacial;
  presenter_.setFieldProblem(OutputPanePresenter::UDPOutput::ifacial,
                             refreshEndpoint(ifacialRows_, ifacialCheck_, ifacial.host(), ifacial.port(), true,
                                             presenter_.ifacialHostEnabled()));
  if (adw_combo_row_get_selected(deliveryRow_) != static_cast<unsigned>(presenter_.delivery())) {
    rows::replaceComboItems(deliveryRow_, optionNames<IFacialMocapUDPDeliveryMode>(),
                            static_cast<unsigned>(presenter_.delivery()));
  }
  if (adw_combo_row_get_selected(versionRow_) != static_cast<unsigned>(presenter_.ifacialVersion())) {
    rows::replaceComboItems(versionRow_, optionNames<IFacialMocapDataVersion>(),
                            static_cast<unsigned>(presenter_.ifacialVersion()));
  }
  refreshIFacialCounters();
  ifacialToggle_->set_label(L10n::t(presenter_.ifacialButtonKey()));

  VMCProtocolSender& vmc = objects_.vmc;
  presenter_.setFieldProblem(OutputPanePresenter::UDPOutput::vmc,
                             refreshEndpoint(vmcRows_, vmcCheck_, vmc.host(), vmc.port(), presenter_.vmcEndpointEditable(), true));
  showMessage(vmcLocked_, presenter_.vmcEndpointNote());
  const SenderStatusLine vmcLine = presenter_.vmcStatus();
  vmcStatus_->set_text(vmcLine.text);
  rows::setToneClass(*vmcStatus_, toneClass(vmcLine.tone));
  vmcToggle_->set_label(L10n::t(presenter_.vmcButtonKey()));
  refreshing_ = false;
}

// The status, packet count and failure hint are all the packet counters change; they change with
// every packet sent, so the rest of the pane is left alone then.
void OutputSettingsPane::refreshIFacialCounters() {
  const SenderStatusLine ifacialLine = presenter_.ifacialStatus();
  ifacialStatus_->set_text(ifacialLine.text);
  rows::setToneClass(*ifacialStatus_, toneClass(ifacialLine.tone));
  const auto packets = presenter_.ifacialPackets();
  ifacialPackets_->set_text(packets.value_or(""));
  gtk_widget_set_visible(rows::rowOf(*ifacialPackets_), packets.has_value());
  const auto hint = presenter_.ifacialHint();
  showMessage(ifacialHint_, hint);
  rows::setToneClass(*ifacialHint_, "error");
}

}  // namespace kanvel
