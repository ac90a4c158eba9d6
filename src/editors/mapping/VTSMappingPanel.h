#pragma once

#include "editors/mapping/VTSMappingChannelRow.h"
#include "editors/mapping/VTSMappingPanelPresenter.h"
#include "pipeline/PanelLiveMeterStore.h"
#include "editors/mapping/MappingWidgetParts.h"
#include "settings/ScopedConnection.h"
#include "shell/TimelineTicker.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/spinner.h>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace kanvel {

// The side panel's VTube Studio mapping editor: the model row (or the tracker's status while there
// is no profile), Save, Save As, Load, Discard and Rescan, the search field and the unset-only
// switch, the failure line, and the channels in region cards whose live graphs follow the common
// 0.2 s timeline.
class VTSMappingPanel : public Gtk::Box {
 public:
  struct Models {
    VTSMappingEditing& vts;
    SidePanelSessionState& session;
    const PanelLiveMeterStore& meterStore;
    time::Clock& clock;
  };

  // `dialogs` null: the GTK dialogs.
  VTSMappingPanel(Models models, std::shared_ptr<MappingEditorDialogs> dialogs, bool includeARKitCustom, bool showsTitle);

  VTSMappingPanelPresenter& presenter() { return presenter_; }
  VTSMappingChannelRow* row(const std::string& id);

 private:
  void buildHeader(bool showsTitle);
  void buildToolbar();
  void observe();
  void refresh();
  void refreshList();
  void rebuildList(VTSMappingPanelPresenter::ListState state,
                   const std::vector<BlendshapeRegion::Group<MappingChannel>>& groups);
  void refreshLive();
  void refreshCaption();

  Models models_;
  std::shared_ptr<MappingEditorDialogs> dialogs_;
  VTSMappingPanelPresenter presenter_;
  bool includeARKitCustom_;
  Gtk::Label unsaved_;
  Gtk::Box modelRow_{Gtk::Orientation::HORIZONTAL, 6};
  Gtk::Label modelName_;
  Gtk::Label caption_;
  Gtk::Button* save_ = nullptr;
  Gtk::Button* saveAs_ = nullptr;
  Gtk::Button* load_ = nullptr;
  Gtk::Button* discard_ = nullptr;
  Gtk::Button rescan_;
  Gtk::Spinner rescanSpinner_;
  Gtk::Entry filter_;
  Gtk::CheckButton unsetOnly_;
  Gtk::Label error_;
  Gtk::ScrolledWindow scroller_;
  Gtk::Box list_{Gtk::Orientation::VERTICAL, 10};
  std::optional<MappingWidgetParts::ListShape> shown_;
  std::map<std::string, VTSMappingChannelRow*> rows_;
  std::vector<ScopedConnection> connections_;
  std::unique_ptr<TimelineTicker> needles_;
  std::unique_ptr<TimelineTicker> captionTicker_;
};

}  // namespace kanvel
