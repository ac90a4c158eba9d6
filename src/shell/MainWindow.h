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
  static constexpr int kSidePanelWidth = 400;
  static constexpr int kHandleWidth = 28;
  static constexpr unsigned kLayoutAnimationMs = 200;

  struct Content {
    std::function<Gtk::Widget*()> makeStage;              // a new managed widget for the visualization area
    std::function<Gtk::Widget*()> makeSidePanelEditor;    // a new managed widget below the panel header
    std::function<Gtk::Widget*()> makeStatusBar;          // a new managed status bar
    std::function<Gtk::Widget*()> makeBanners;            // the notice strips under the status bar
    std::function<Gtk::Widget*()> makeDiagnostics;        // the side panel's diagnostics block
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
  void rebuildStatusBar();
  void rebuildBanners();
  void rebuildSplit();
  void rebuildSplitNow(bool newStage);
  Gtk::Widget* buildSidePanel();
  Gtk::Widget* buildCollapsedHandle();
  Gtk::Widget* buildEditorPicker();
  void updateMinimumSize();

  AppPreferences& preferences_;
  SidePanelSessionState& session_;
  Content content_;
  std::unique_ptr<Focus> focus_;
  MainWindowRuntime::Ports ports_;
  std::unique_ptr<MainWindowRuntime> runtime_;
  Gtk::Box root_{Gtk::Orientation::VERTICAL};
  Gtk::Box statusSlot_{Gtk::Orientation::VERTICAL};
  Gtk::Box bannerSlot_{Gtk::Orientation::VERTICAL};
  Gtk::Box split_{Gtk::Orientation::HORIZONTAL};
  Gtk::Box stageSlot_{Gtk::Orientation::HORIZONTAL};
  Gtk::Box panelSlot_{Gtk::Orientation::HORIZONTAL};
  std::optional<StageMode> stageMode_;  // what the stage in its slot was built for
  std::vector<ScopedConnection> connections_;
  std::vector<ScopedConnection> contentConnections_;
  bool panelWasOpen_ = false;
  sigc::connection rebuildIdle_;
  bool rebuildPending_ = false;
};

}  // namespace kanvel
