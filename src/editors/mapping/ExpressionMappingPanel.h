#pragma once

#include "editors/mapping/ExpressionMappingChannelRow.h"
#include "editors/mapping/ExpressionMappingPanelPresenter.h"
#include "editors/mapping/MappingWidgetParts.h"
#include "settings/ScopedConnection.h"
#include "shell/TimelineTicker.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace kanvel {

// The side panel's expression-mapping editor: header with the unsaved badge or the Perfect Sync
// lock, Save and Discard, expand and collapse all, the filter, the failure line, and the channels
// in region cards with their live read-outs, refreshed on the common 0.2 s timeline.
class ExpressionMappingPanel : public Gtk::Box {
 public:
  struct Models {
    ExpressionMappingController& mapping;
    VRMExpressionCapability& expressions;
    SidePanelSessionState& session;
    const PanelLiveMeterStore& meterStore;
    time::Clock& clock;
  };

  // `dialogs` null: the GTK dialogs.
  ExpressionMappingPanel(Models models, std::shared_ptr<MappingEditorDialogs> dialogs, bool showsTitle);

  ExpressionMappingPanelPresenter& presenter() { return presenter_; }
  // The row of a listed channel, for tests and screenshots.
  ExpressionMappingChannelRow* row(const std::string& id);

 private:
  void buildHeader(bool showsTitle);
  void buildToolbar();
  void observe();
  void refresh();
  void refreshList();
  void rebuildList(const std::vector<BlendshapeRegion::Group<MappingChannel>>& groups);
  void refreshLive();

  Models models_;
  std::shared_ptr<MappingEditorDialogs> dialogs_;
  ExpressionMappingPanelPresenter presenter_;
  bool showsTitle_ = false;
  Gtk::Box* header_ = nullptr;
  Gtk::Image lockIcon_;
  Gtk::Label unsaved_;
  Gtk::Box banner_{Gtk::Orientation::HORIZONTAL, 8};
  Gtk::Box toolbar_{Gtk::Orientation::VERTICAL, 6};
  Gtk::Button* save_ = nullptr;
  Gtk::Button* discard_ = nullptr;
  Gtk::Entry filter_;
  Gtk::Label error_;
  Gtk::ScrolledWindow scroller_;
  Gtk::Box list_{Gtk::Orientation::VERTICAL, 10};
  Gtk::Label* emptyNote_ = nullptr;  // in the list while it has no channels
  std::optional<MappingWidgetParts::ListShape> shown_;
  std::map<std::string, ExpressionMappingChannelRow*> rows_;
  std::vector<ScopedConnection> connections_;
  std::unique_ptr<TimelineTicker> ticker_;
};

}  // namespace kanvel
