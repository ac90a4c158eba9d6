#pragma once

#include "shell/BannerPresenter.h"

#include <functional>
#include <gtkmm.h>
#include <map>

namespace kanvel {

// The notice strips as given: one row per banner with its icon or spinner, message and buttons.
// Peer and system texts are set as plain text, never as markup. Rebuilt only when what it shows
// changes.
class BannerStrip : public Gtk::Box {
 public:
  enum class Action {
    showInstallFolder,
    openPrivacySettings,
    retryCamera,
    openSettings,
    cancelVTS,
    retryVTS,
    installVirtualCamera,
    openCameraExtensionSettings,
    restartComputer,
    openVirtualCameraTab,
    openTrackingTab,
    copyCommand,       // handled by the strip: the banner's command goes to the clipboard
    dismissVTSError,
  };

  explicit BannerStrip(std::function<void(Action)> act);

  // `installBusy` disables the virtual camera's install button.
  void show(const std::vector<BannerView>& banners, bool installBusy);
  const std::vector<BannerView>& shown() const { return shown_; }

  // Buttons whose page has no counterpart on Linux say so under the banner's message.
  static std::optional<std::string> explanationKey(Action action);

 private:
  Gtk::Widget* row(const BannerView& banner, bool installBusy);
  static Gtk::Button* copyButton(const std::string& command, bool top);
  Gtk::Button* closeButton(Action action);

  std::function<void(Action)> act_;
  std::vector<BannerView> shown_;
  bool busy_ = false;
  bool built_ = false;
  std::map<BannerVariant, std::string> explanations_;  // survive rebuilds while the banner stays
};

}  // namespace kanvel
