#pragma once

#include "settings/ScopedConnection.h"
#include "shell/MainWindowRuntime.h"
#include "shell/SidePanelRules.h"

#include <functional>
#include <gtkmm.h>
#include <memory>
#include <optional>

namespace kanvel {

// The main window: status bar, the visualization area and the side panel (or its collapsed handle),
// with the runtime rules of MainWindowRuntime attached to its content.
class MainWindow : public Gtk::ApplicationWindow {
 public:
  struct Content {
    std::function<Gtk::Widget*()> makeStage;              // a new managed widget for the visualization area
    std::function<Gtk::Widget*()> makeSidePanelEditor;    // a new managed widget below the panel header
    std::function<std::string()> statusText;              // polled for the status bar
    std::function<Gtk::Widget*()> makeBanners;            // the notice strips under the status bar
    std::function<void(MainWindow&, bool isFirstRun)> presentModeWizard;  // calls wizardFinished() when done
  };

  MainWindow(const Glib::RefPtr<Gtk::Application>& application, MainWindowRuntime::Ports ports, Content content);
  ~MainWindow() override;

  MainWindowRuntime& runtime() { return *runtime_; }
  void wizardFinished();
  // Keeps a connection of the window's own reactions; it ends with the window.
  void adoptConnection(sigc::connection connection) { connections_.push_back(connection); }

 private:
  class Focus;

  void replaceContent();
  void buildStatusBar();
  void rebuildBanners();
  void rebuildSplit();
  void rebuildSplitNow(bool newStage);
  Gtk::Widget* buildSidePanel();
  Gtk::Widget* buildCollapsedHandle();
  void updateMinimumSize();
  void updateStatus();

  AppPreferences& preferences_;
  SidePanelSessionState& session_;
  Content content_;
  std::unique_ptr<Focus> focus_;
  MainWindowRuntime::Ports ports_;
  std::unique_ptr<MainWindowRuntime> runtime_;
  Gtk::Box root_{Gtk::Orientation::VERTICAL};
  Gtk::Box statusBar_{Gtk::Orientation::HORIZONTAL, 10};
  Gtk::Label statusLabel_;
  Gtk::Box bannerSlot_{Gtk::Orientation::VERTICAL};
  Gtk::Box split_{Gtk::Orientation::HORIZONTAL};
  Gtk::Box stageSlot_{Gtk::Orientation::HORIZONTAL};
  Gtk::Box panelSlot_{Gtk::Orientation::HORIZONTAL};
  std::optional<StageMode> stageMode_;  // what the stage in its slot was built for
  std::vector<ScopedConnection> connections_;
  std::vector<ScopedConnection> contentConnections_;
  sigc::connection statusTimer_;
  sigc::connection rebuildIdle_;
  bool rebuildPending_ = false;
};

}  // namespace kanvel
