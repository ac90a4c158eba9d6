#pragma once

#include "platform/dispatch/WeakFactory.h"
#include "vroidhub/VRoidHubCallbackCenter.h"
#include "vroidhub/VRoidHubSession.h"
#include "vroidhub/picker/VRoidHubInstallPorts.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace kanvel {

// The content of the sheet, first match wins in this order.
// A list whose load failed shows its failure in place of the list, never as an empty list.
enum class VRoidHubPickerPane { notConfigured, restoring, loginPrompt, waitingForBrowser, listLoading, grid, listFailed, emptyList };

// How the model at one position of the grid looks.
struct VRoidHubModelCellState {
  std::string displayName;
  std::optional<std::string> ownerName;     // the character's owner, when named
  std::optional<std::string> thumbnailURL;  // none: no picture
  bool installing = false;
  bool installable = true;
  bool enabled = true;
  double opacity = 1.0;
  std::string tooltip;
  bool operator==(const VRoidHubModelCellState&) const = default;
};

// Everything of the sheet but the cells, from the session's state alone.
struct VRoidHubPickerViewState {
  VRoidHubPickerPane pane = VRoidHubPickerPane::loginPrompt;
  bool showsAccountControls = false;
  std::optional<std::string> userName;
  bool reloadEnabled = false;
  bool logoutEnabled = false;
  VRoidHubModelListKind listKind = VRoidHubModelListKind::mine;
  bool listKindEnabled = true;
  std::optional<std::string> errorText;
  std::optional<std::string> errorDetail;  // the service's words, introduced as details
  // The failure sits above the grid; a failed list shows it in the list's place instead.
  bool showsErrorAboveList = false;
  std::size_t modelCount = 0;
  bool showsLoadMore = false;
  bool loadMoreLoading = false;
  bool loadMoreEnabled = false;
  bool showsDownloadOverlay = false;
  std::optional<std::string> downloadingName;
  bool operator==(const VRoidHubPickerViewState&) const = default;
};

// The picker's rules over the long-lived session: what each pane and cell shows, and the actions
// of its controls. Keeps no state of its own but the sheet's dismiss action; work it starts holds
// only the session and the install ports, so closing the sheet stops none of it.
class VRoidHubPickerPresenter {
 public:
  // `callbackCenter` is the one the session's login waits on; closing the sheet ends that wait.
  VRoidHubPickerPresenter(VRoidHubSession& session, VRoidHubInstallPorts ports, VRoidHubCallbackCenter& callbackCenter);

  static VRoidHubPickerViewState viewState(const VRoidHubSessionState& state);
  // The cell at `position` of the session's models (ids may repeat: a position names one cell).
  static VRoidHubModelCellState cellState(const VRoidHubSessionState& state, std::size_t position);

  VRoidHubPickerViewState viewState() const { return viewState(session_.state()); }
  VRoidHubModelCellState cellState(std::size_t position) const { return cellState(session_.state(), position); }

  // Set by the sheet: closes it.
  std::function<void()> dismiss;

  void appear();
  void login();
  void logout();
  void reload();
  void loadMore();
  void selectListKind(VRoidHubModelListKind kind);
  void cancelWait();
  void close();
  // Downloads the model at `position`, installs it as the avatar, refreshes the settings and
  // closes the sheet; a failure is shown above the list and leaves the sheet open.
  void install(std::size_t position);

 private:
  static void finishInstall(VRoidHubSession* session, const VRoidHubInstallPorts& ports, WeakRef<VRoidHubPickerPresenter> presenter,
                            Result<std::filesystem::path, VRoidHubError> downloaded);

  VRoidHubSession& session_;
  VRoidHubInstallPorts ports_;
  VRoidHubCallbackCenter& callbackCenter_;
  WeakFactory<VRoidHubPickerPresenter> weakFactory_{this};
};

}  // namespace kanvel
