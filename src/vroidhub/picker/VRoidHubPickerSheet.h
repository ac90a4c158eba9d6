#pragma once

#include "settings/ScopedConnection.h"
#include "vroidhub/VRoidHubSession.h"
#include "vroidhub/picker/VRoidHubInstallPorts.h"
#include "vroidhub/picker/VRoidHubModelCell.h"
#include "vroidhub/picker/VRoidHubPickerPresenter.h"

#include <gtkmm.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace kanvel {

// The VRoid Hub model picker: a modal window over its parent with the header, the not-configured,
// login, restoring, grid, failed-list and empty panes, and the download card over everything while a model downloads. Shows the
// session's state alone; the grid is keyed by position and builds cells only for the rows in view.
class VRoidHubPickerSheet : public Gtk::Window {
 public:
  // `callbackCenter` is the one the session's login waits on.
  VRoidHubPickerSheet(VRoidHubSession& session, VRoidHubInstallPorts ports, VRoidHubCallbackCenter& callbackCenter);
  ~VRoidHubPickerSheet() override;

  // Opens a new sheet over `parent`; it deletes itself once closed.
  static VRoidHubPickerSheet& present(Gtk::Window& parent, VRoidHubSession& session, VRoidHubInstallPorts ports,
                                      VRoidHubCallbackCenter& callbackCenter);
  using Gtk::Window::present;

  VRoidHubPickerPresenter& presenter() { return *presenter_; }
  // The page of the content stack on show: "not-configured", "restoring", "login", "models".
  std::string visiblePane() const;
  // Cells bound to a position right now.
  std::vector<VRoidHubModelCell*> boundCells() const;
  bool showsDownloadOverlay() const { return overlay_.get_visible(); }
  // The page of the list area on show: "loading", "grid", "failed", "empty".
  std::string visibleListPage() const;
  // The texts of the failure on show where the state puts it (empty when none is visible).
  std::string shownErrorText() const;
  std::string shownErrorDetail() const;
  // What the not-configured pane tells (empty when another pane is on show).
  std::string shownNotConfiguredHelp() const;

 private:
  void buildHeader();
  void buildLoginPane();
  void buildModelsPane();
  void buildOverlay();
  void buildGrid();
  void installShortcuts();
  void render();
  void renderHeader(const VRoidHubPickerViewState& view);
  void renderLogin(const VRoidHubPickerViewState& view);
  void renderModels(const VRoidHubPickerViewState& view);
  void syncGridModel();
  void refreshCells();

  VRoidHubSession& session_;
  std::unique_ptr<VRoidHubPickerPresenter> presenter_;
  ScopedConnection sessionChanged_;
  std::vector<VRoidHubCharacterModel> shownModels_;
  std::set<VRoidHubModelCell*> cells_;
  bool rendering_ = false;

  Gtk::Overlay root_;
  Gtk::Box frame_{Gtk::Orientation::VERTICAL};
  Gtk::Box header_{Gtk::Orientation::HORIZONTAL, 12};
  Gtk::Label title_;
  Gtk::Label userName_;
  Gtk::Button reload_;
  Gtk::Button logout_;
  Gtk::Button close_;
  Gtk::Separator divider_;
  Gtk::Stack content_;

  Gtk::Box notConfigured_{Gtk::Orientation::VERTICAL, 12};
  Gtk::Label notConfiguredTitle_;
  Gtk::Label notConfiguredHelp_;
  Gtk::Spinner restoringSpinner_;

  Gtk::Box login_{Gtk::Orientation::VERTICAL, 16};
  Gtk::Spinner waitingSpinner_;
  Gtk::Label waiting_;
  Gtk::Button cancelWait_;
  Gtk::Label prompt_;
  Gtk::Button loginButton_;
  Gtk::Box loginFailure_{Gtk::Orientation::VERTICAL, 4};
  Gtk::Label loginError_;
  Gtk::Label loginErrorDetail_;

  Gtk::Box models_{Gtk::Orientation::VERTICAL};
  Gtk::Box segments_{Gtk::Orientation::HORIZONTAL};
  Gtk::ToggleButton mine_;
  Gtk::ToggleButton hearts_;
  Gtk::Label listError_;
  Gtk::Label listErrorDetail_;
  Gtk::Stack listContent_;
  Gtk::Spinner listSpinner_;
  Gtk::Box failed_{Gtk::Orientation::VERTICAL, 8};
  Gtk::Label failedText_;
  Gtk::Label failedDetail_;
  Gtk::Label empty_;
  Gtk::Box gridArea_{Gtk::Orientation::VERTICAL};
  Gtk::ScrolledWindow scroller_;
  Gtk::GridView* grid_ = nullptr;
  Glib::RefPtr<Gtk::StringList> positions_;
  Gtk::Button loadMore_;
  Gtk::Stack loadMoreLabel_;
  Gtk::Spinner loadMoreSpinner_;
  Gtk::Label loadMoreText_;

  Gtk::Box overlay_{Gtk::Orientation::VERTICAL};
  Gtk::Box card_{Gtk::Orientation::VERTICAL, 10};
  Gtk::Spinner cardSpinner_;
  Gtk::Label cardTitle_;
  Gtk::Label cardName_;

  WeakFactory<VRoidHubPickerSheet> weakFactory_{this};
};

}  // namespace kanvel
