/*
 * Translates the session's state into what the picker shows, and its controls into calls on the
 * session. The two static state functions derive everything from their arguments, so the sheet can
 * ask again after each change and compare results. An install runs in two asynchronous steps,
 * download and then copy into the avatar store, joined by finishInstall. That chain carries the
 * session pointer, a copy of the ports and a weak reference to the presenter, so it does not
 * depend on the sheet staying open.
 */
#include "vroidhub/picker/VRoidHubPickerPresenter.h"

#include "platform/log/Log.h"
#include "settings/L10n.h"

namespace kanvel {
namespace {

VRoidHubPickerPane paneFor(const VRoidHubSessionState& s) {
  if (!s.isConfigured) return VRoidHubPickerPane::notConfigured;
  // A login that is already known skips the restoring pane, even while the bootstrap is still
  // running.
  if (s.isBootstrapping && !s.isLoggedIn) return VRoidHubPickerPane::restoring;
  if (!s.isLoggedIn) return s.isLoggingIn ? VRoidHubPickerPane::waitingForBrowser : VRoidHubPickerPane::loginPrompt;
  // Models already loaded win over both a running load and an error. With 20 models shown and a
  // further page failing, the pane stays grid and the error goes above it.
  if (!s.models.empty()) return VRoidHubPickerPane::grid;
  if (s.isLoadingList) return VRoidHubPickerPane::listLoading;
  return s.lastError ? VRoidHubPickerPane::listFailed : VRoidHubPickerPane::emptyList;
}

// The log keeps what the user-facing text leaves out (a transport's reason, a status).
std::string fullDescription(const VRoidHubError& error) {
  // The raw message is added only when it says something the user-facing text does not.
  std::string text = error.errorDescription();
  if (!error.message.empty() && error.message != text) text += " (" + error.message + ")";
  return text;
}

}  // namespace

VRoidHubPickerPresenter::VRoidHubPickerPresenter(VRoidHubSession& session, VRoidHubInstallPorts ports, VRoidHubCallbackCenter& callbackCenter)
    : session_(session), ports_(std::move(ports)), callbackCenter_(callbackCenter) {}

VRoidHubPickerViewState VRoidHubPickerPresenter::viewState(const VRoidHubSessionState& s) {
  VRoidHubPickerViewState view;
  view.pane = paneFor(s);
  view.showsAccountControls = s.isConfigured && s.isLoggedIn;
  view.userName = s.userName;
  view.reloadEnabled = !s.isLoadingList && !s.isDownloading;
  view.logoutEnabled = !s.isDownloading && !s.isLoggingIn;
  view.listKind = s.listKind;
  view.listKindEnabled = !s.isDownloading;
  view.errorText = s.lastError;
  // A detail without an error is left out, as it would have nothing to explain.
  if (s.lastError && s.lastErrorDetail) view.errorDetail = L10n::t("vroidhub.error.detail", *s.lastErrorDetail);
  view.showsErrorAboveList = s.lastError.has_value() && view.pane != VRoidHubPickerPane::listFailed;
  view.modelCount = s.models.size();
  // A further page exists only while the session holds a nextMaxId to continue from.
  view.showsLoadMore = view.pane == VRoidHubPickerPane::grid && s.nextMaxId.has_value();
  view.loadMoreLoading = s.isLoadingList;
  view.loadMoreEnabled = !s.isLoadingList && !s.isDownloading;
  view.showsDownloadOverlay = s.isDownloading;
  view.downloadingName = s.downloadingModelName;
  return view;
}

VRoidHubModelCellState VRoidHubPickerPresenter::cellState(const VRoidHubSessionState& s, std::size_t position) {
  VRoidHubModelCellState cell;
  // The grid may ask for a position the list no longer has, for example 5 after a reload left 3
  // models; it gets a default cell instead of a read past the end.
  if (position >= s.models.size()) return cell;
  const VRoidHubCharacterModel& model = s.models[position];
  cell.displayName = model.displayName();
  if (model.character && model.character->user && !model.character->user->name.empty()) cell.ownerName = model.character->user->name;
  if (model.portraitImage) cell.thumbnailURL = model.portraitImage->thumbnailURL();
  // Matched by id, so a model listed twice shows the veil on both of its cells.
  cell.installing = s.downloadingModelId == model.id;
  cell.installable = VRoidHubSession::isInstallable(s.listKind, model);
  // One download disables every cell, but the opacity follows installability alone, so the other
  // models are not faded by it.
  cell.enabled = cell.installable && !s.isDownloading;
  cell.opacity = cell.installable ? 1.0 : 0.55;
  cell.tooltip = cell.installable ? L10n::t("vroidhub.use_model.help", cell.displayName) : L10n::t("vroidhub.not_downloadable");
  return cell;
}

void VRoidHubPickerPresenter::appear() { session_.ensureBootstrapped(); }
void VRoidHubPickerPresenter::login() { session_.login(); }
void VRoidHubPickerPresenter::logout() { session_.logout(); }
void VRoidHubPickerPresenter::reload() { session_.reloadModels(); }
void VRoidHubPickerPresenter::loadMore() { session_.loadMore(); }
void VRoidHubPickerPresenter::selectListKind(VRoidHubModelListKind kind) { session_.setListKind(kind); }

void VRoidHubPickerPresenter::cancelWait() {
  callbackCenter_.cancelAwaiting();
  // The prompt comes back now, not once the login has unwound.
  session_.setLoggingIn(false);
}

// Ends a pending browser login before closing, so the session is not left waiting for a sheet that
// has gone.
void VRoidHubPickerPresenter::close() {
  if (session_.state().isLoggingIn) cancelWait();
  if (dismiss) dismiss();
}

void VRoidHubPickerPresenter::install(std::size_t position) {
  const VRoidHubSessionState& s = session_.state();
  // Checked again here because the click carries a position that may be out of date, and a second
  // download must not start beside the first.
  if (position >= s.models.size() || s.isDownloading) return;
  // A copy, since `s` refers to the session's live state, which can change once the download
  // starts.
  const VRoidHubCharacterModel model = s.models[position];
  if (!VRoidHubSession::isInstallable(s.listKind, model)) return;
  VRoidHubSession* session = &session_;
  session_.downloadModelFile(model, [session, ports = ports_, weak = weakFactory_.weak()](Result<std::filesystem::path, VRoidHubError> file) {
    // The session answers only while it exists, so it is still there here; the sheet may not be.
    finishInstall(session, ports, weak, std::move(file));
  });
}

// Static, so that it can run after the presenter is gone: what it needs comes in as arguments, and
// only the final dismiss looks at the presenter. Either step's failure is logged and handed to the
// session, whose state outlives the sheet.
void VRoidHubPickerPresenter::finishInstall(VRoidHubSession* session, const VRoidHubInstallPorts& ports, WeakRef<VRoidHubPickerPresenter> presenter,
                                            Result<std::filesystem::path, VRoidHubError> downloaded) {
  if (!downloaded.ok()) {
    log::warning("vroidhub", "VRoid Hub install failed: " + fullDescription(downloaded.error()));
    return session->presentError(downloaded.error().errorDescription(), downloaded.error().detail());
  }
  const std::filesystem::path file = downloaded.value();
  // The continuation keeps its own copy of the ports, and with it whatever their functions share,
  // until the install has answered.
  ports.installUserVRM(file, [session, ports, presenter, file](const Result<void, std::string>& installed) {
    if (!installed.ok()) {
      // The downloaded file stays, so nothing the user waited for is thrown away.
      log::warning("vroidhub", "VRoid Hub install failed: " + installed.error());
      return session->presentError(installed.error());
    }
    // The avatar is installed by now, so a download that cannot be deleted does not turn success
    // into failure.
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
    if (ports.refreshVRMSelection) ports.refreshVRMSelection();
    if (ports.activateApplication) ports.activateApplication();
    // The sheet may have been closed meanwhile; then there is nothing left to dismiss.
    if (presenter && presenter->dismiss) presenter->dismiss();
  });
}

}  // namespace kanvel
