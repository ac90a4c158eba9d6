// The picker's presenter and window over a real session against the loopback service, with the
// real avatar store and settings store for installs.
#include "SessionFixture.h"
#include "VRoidHubErrorPrinting.h"
#include "platform/files/AppPaths.h"
#include "platform/gtkstyle/StyleSheet.h"
#include "shell/GtkTestApplication.h"
#include "shell/WidgetRender.h"

#include "settings/AppPreferences.h"
#include "settings/L10n.h"
#include "stage/AvatarAssetSelection.h"
#include "stage/VRMAssetStore.h"
#include "support/VRMFixtures.h"
#include "vroidhub/picker/VRoidHubPickerPresenter.h"
#include "vroidhub/picker/VRoidHubPickerSheet.h"

#include <algorithm>
#include <fstream>

using namespace kanvel;
using namespace kanvel::vroidhub_testing;
using Request = SoupFixtureServer::Request;
using Response = SoupFixtureServer::Response;
using Pane = VRoidHubPickerPane;

namespace {

// Contains the id "lic1" that the licence request is answered with in the fixture; the two must
// change together.
constexpr const char* kDownloadPath = "/api/download_licenses/lic1/download";

// A small PNG of one colour, as a thumbnail host would send.
std::string pngOfColour(uint8_t r, uint8_t g, uint8_t b) {
  const int size = 48;
  // Four bytes a pixel in the order red, green, blue, alpha: 48 * 48 * 4 = 9216 bytes, with a row
  // stride of 192.
  std::vector<uint8_t> pixels(static_cast<size_t>(size) * size * 4);
  for (size_t i = 0; i < pixels.size(); i += 4) {
    pixels[i] = r;
    pixels[i + 1] = g;
    pixels[i + 2] = b;
    pixels[i + 3] = 255;
  }
  g_autoptr(GBytes) raw = g_bytes_new(pixels.data(), pixels.size());
  g_autoptr(GdkTexture) texture = gdk_memory_texture_new(size, size, GDK_MEMORY_R8G8B8A8, raw, size * 4);
  g_autoptr(GBytes) png = gdk_texture_save_to_png_bytes(texture);
  gsize length = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(png, &length));
  // Copied with its length, because PNG data contains zero bytes and the buffer is released on
  // return.
  return std::string(data, length);
}

// Adds the picker's surroundings to the session fixture: a licence and download route that
// succeed, install ports that use the real store, and counters for what the ports were asked to
// do. A test replaces a route or a port to make that one step fail.
class VRoidHubPicker : public SessionFixture {
 protected:
  VRoidHubPicker()
      : preferences(defaults, std::make_shared<AvatarAssetSelection>(defaults, home.path() / "avatars", home.path() / "web")) {
    kanvel::testing::gtkTestApplication();
    // As the application does at start-up: the panels are drawn in its own style.
    kanvel::gtkstyle::installApplicationStyle();
    service.on("POST", "/api/download_licenses", [](const Request&) { return json({{"data", {{"id", "lic1"}}}}); });
    // A real (small) model: the store refuses a download that is not one.
    service.on("GET", kDownloadPath, [](const Request&) {
      return Response{200, kanvel::testing::vrm_fixture::model("Own"), {}, "application/octet-stream"};
    });
    service.on("DELETE", "/api/download_licenses/lic1", [](const Request&) { return Response{204, "", {}, "text/plain"}; });
    ports.installUserVRM = [this](const std::filesystem::path& file, VRoidHubInstallPorts::InstallDone done) {
      installedFrom.push_back(file);
      // The store gets the same defaults and folders as the selection behind the preferences, so
      // that an install made here becomes visible there after a refresh.
      VRMAssetStore store(defaults, home.path() / "avatars", home.path() / "web");
      auto installed = store.installUserVRM(file);
      // The port answers with text, not an error code; that text is what the user ends up seeing
      // as the session's error.
      if (!installed.ok()) return done(Result<void, std::string>::failure(errorDescription(installed.error())));
      done(Result<void, std::string>::success());
    };
    ports.refreshVRMSelection = [this] { preferences.refreshVRMSelection(); };
    ports.activateApplication = [this] { ++activations; };
    // Counts changes of the epoch rather than calls of the refresh port, so a test sees what
    // listeners of the preferences would see.
    epochWatch = preferences.vrmModelEpoch.signalChanged.connect([this](int64_t) { ++refreshes; });
  }

  // The language tests set an override; clearing it here keeps it from reaching the next test,
  // even when an assertion ended the test early.
  ~VRoidHubPicker() override { L10n::setOverrideLocale(std::nullopt); }

  // Stores tokens before making the session, so that the bootstrap finds a login to restore. The
  // caller owns the session and must keep it alive for as long as a presenter or sheet refers to
  // it. The check is an EXPECT because ASSERT cannot be used in a function that returns a value.
  std::unique_ptr<VRoidHubSession> loggedIn() {
    storeTokens(3600);
    auto session = makeSession();
    await([&](auto done) { session->ensureBootstrapped(done); });
    EXPECT_TRUE(session->state().isLoggedIn);
    return session;
  }

  // A picture of the sheet for a person to look at, in KANVEL_SCREENSHOT_DIR (or beside the home
  // folder); its path is printed.
  void snap(VRoidHubPickerSheet& sheet, const std::string& name) {
    const char* folderVariable = std::getenv("KANVEL_SCREENSHOT_DIR");
    const std::filesystem::path folder = folderVariable != nullptr ? folderVariable : (home.path().parent_path() / "screenshots");
    std::filesystem::create_directories(folder);
    // Two drawn frames: the window has laid out and painted what the state asks for.
    int frames = 0;
    // A tick callback runs before its frame is painted, so at the third tick two frames are
    // complete. Returning false on that tick removes the callback, which must happen before the
    // local counter it refers to goes away.
    sheet.add_tick_callback([&frames](const Glib::RefPtr<Gdk::FrameClock>&) { return ++frames < 3; });
    runUntil([&frames] { return frames >= 3; });
    kanvel::testing::RenderedImage image;
    kanvel::testing::renderWidget(sheet, image);
    const auto path = folder / ("vroidhub-" + name + ".png");
    // A failed ASSERT leaves only this helper; the test that called it carries on.
    ASSERT_TRUE(image.savePNG(path.string())) << path << " " << image.width << "x" << image.height << " " << (image.texture != nullptr);
    std::printf("screenshot: %s\n", path.c_str());
  }

  AppPreferences preferences;
  VRoidHubInstallPorts ports;
  // The downloaded files handed to the install port, in order; tests use the paths to see whether
  // a download was deleted or kept.
  std::vector<std::filesystem::path> installedFrom;
  int activations = 0;
  int refreshes = 0;
  // Declared last, so it disconnects before the counter and the preferences it depends on are
  // destroyed.
  ScopedConnection epochWatch;
};

// Leaving out the last argument means the service did not say whether the model may be downloaded,
// which differs from false.
VRoidHubCharacterModel model(std::string id, std::optional<std::string> name, std::optional<bool> downloadable = std::nullopt) {
  VRoidHubCharacterModel m;
  m.id = std::move(id);
  m.name = std::move(name);
  m.isDownloadable = downloadable;
  return m;
}

}  // namespace

// Several flags can be set at once, and the pane depends on which is looked at first. Lack of
// configuration beats a login, a login beats restoring, and models already loaded beat both a
// running reload and an error.
TEST(VRoidHubPickerPresenterRules, ThePaneFollowsTheSessionFirstMatchWinning) {
  struct Case { const char* what; std::function<void(VRoidHubSessionState&)> set; Pane pane; };
  const Case cases[] = {
      {"not configured wins over all", [](auto& s) { s.isConfigured = false; s.isLoggedIn = true; s.isBootstrapping = true; }, Pane::notConfigured},
      {"restoring", [](auto& s) { s.isBootstrapping = true; }, Pane::restoring},
      {"restoring while logged in shows the list", [](auto& s) { s.isBootstrapping = true; s.isLoggedIn = true; s.isLoadingList = true; }, Pane::listLoading},
      {"prompt", [](auto&) {}, Pane::loginPrompt},
      {"waiting", [](auto& s) { s.isLoggingIn = true; }, Pane::waitingForBrowser},
      {"reloading keeps the grid", [](auto& s) { s.isLoggedIn = true; s.isLoadingList = true; s.models = {model("a", "A")}; }, Pane::grid},
      {"empty", [](auto& s) { s.isLoggedIn = true; }, Pane::emptyList},
      {"a failed list is no empty list", [](auto& s) { s.isLoggedIn = true; s.lastError = "failed"; }, Pane::listFailed},
      {"a failed page keeps the grid", [](auto& s) { s.isLoggedIn = true; s.lastError = "failed"; s.models = {model("a", "A")}; }, Pane::grid},
  };
  for (const Case& c : cases) {
    VRoidHubSessionState state;
    // Set before the case is applied, so that the first case can take it away again.
    state.isConfigured = true;
    c.set(state);
    const auto view = VRoidHubPickerPresenter::viewState(state);
    EXPECT_EQ(view.pane, c.pane) << c.what;
    EXPECT_EQ(view.showsAccountControls, state.isConfigured && state.isLoggedIn) << c.what;
  }

  VRoidHubSessionState state;
  state.isConfigured = state.isLoggedIn = true;
  state.models = {model("a", "A")};
  // A cursor for the next page is what makes the button for more models appear.
  state.nextMaxId = "c1";
  EXPECT_TRUE(VRoidHubPickerPresenter::viewState(state).showsLoadMore);
  state.isDownloading = true;
  state.lastError = "failed";
  state.lastErrorDetail = "the service's words";
  EXPECT_TRUE(VRoidHubPickerPresenter::viewState(state).showsErrorAboveList);
  EXPECT_EQ(VRoidHubPickerPresenter::viewState(state).errorDetail, L10n::t("vroidhub.error.detail", "the service's words"));
  // With no models there is no list for the error to stand above, although the error itself is
  // still set.
  state.models.clear();
  EXPECT_FALSE(VRoidHubPickerPresenter::viewState(state).showsErrorAboveList);
  state.models = {model("a", "A")};
  state.lastError.reset();
  state.lastErrorDetail.reset();
  const auto downloading = VRoidHubPickerPresenter::viewState(state);
  // Joined with "or" inside EXPECT_FALSE, so the check passes only if all four controls are
  // disabled during a download.
  EXPECT_FALSE(downloading.loadMoreEnabled || downloading.reloadEnabled || downloading.logoutEnabled || downloading.listKindEnabled);
  EXPECT_TRUE(downloading.showsDownloadOverlay);
  state.nextMaxId.reset();
  EXPECT_FALSE(VRoidHubPickerPresenter::viewState(state).showsLoadMore);
}

TEST(VRoidHubPickerPresenterRules, OnlyAHeartedModelThatMayNotBeDownloadedIsInert) {
  struct Case { VRoidHubModelListKind kind; std::optional<bool> downloadable; bool installable; };
  // A model is blocked only when both hold: it is in the hearts list and the service explicitly
  // said no. An unknown answer stays installable, and one's own model is installable even when
  // marked false.
  const Case cases[] = {
      {VRoidHubModelListKind::hearts, false, false},
      {VRoidHubModelListKind::hearts, std::nullopt, true},
      {VRoidHubModelListKind::hearts, true, true},
      {VRoidHubModelListKind::mine, false, true},
  };
  for (const Case& c : cases) {
    VRoidHubSessionState state;
    state.isConfigured = state.isLoggedIn = true;
    state.listKind = c.kind;
    state.models = {model("a", "Alice", c.downloadable)};
    const auto cell = VRoidHubPickerPresenter::cellState(state, 0);
    EXPECT_EQ(cell.installable, c.installable);
    EXPECT_EQ(cell.enabled, c.installable);
    EXPECT_EQ(cell.opacity, c.installable ? 1.0 : 0.55);
    EXPECT_EQ(cell.tooltip, c.installable ? L10n::t("vroidhub.use_model.help", "Alice") : L10n::t("vroidhub.not_downloadable"));
  }
}

TEST_F(VRoidHubPicker, ASuccessfulInstallRemovesTheDownloadRefreshesOnceAndCloses) {
  auto session = loggedIn();
  VRoidHubPickerPresenter presenter(*session, ports, center);
  int dismissed = 0;
  presenter.dismiss = [&dismissed] { ++dismissed; };
  presenter.install(0);
  // The flag is set before install() returns, which is what lets the second call below be turned
  // away without waiting for the main loop.
  EXPECT_TRUE(session->state().isDownloading);
  EXPECT_TRUE(presenter.cellState(0).installing);
  presenter.install(0);  // a second click while downloading starts nothing
  // An error ends the wait too, so a failed install shows up in the checks below.
  runUntil([&] { return dismissed > 0 || session->state().lastError.has_value(); });

  ASSERT_EQ(installedFrom.size(), 1u);
  EXPECT_EQ(installedFrom[0].filename(), "Own_one.vrm");
  // The store has its own copy by now, so the downloaded file is removed.
  EXPECT_FALSE(std::filesystem::exists(installedFrom[0]));
  EXPECT_EQ(refreshes, 1);
  EXPECT_EQ(activations, 1);
  EXPECT_EQ(dismissed, 1);
  EXPECT_TRUE(preferences.vrmHasUserModel.get());
  EXPECT_EQ(preferences.vrmDisplayName.get(), "Own_one.vrm");
  // A single licence request proves that the second click never reached the service.
  EXPECT_EQ(service.requestsTo("/api/download_licenses").size(), 1u);
}

TEST_F(VRoidHubPicker, AFailedCopyKeepsTheDownloadAndTheSheetAndShowsWhy) {
  auto session = loggedIn();
  // Replaces the store with a port that notes the file and reports a failure; this is put in place
  // before the presenter is made.
  ports.installUserVRM = [this](const std::filesystem::path& file, VRoidHubInstallPorts::InstallDone done) {
    installedFrom.push_back(file);
    done(Result<void, std::string>::failure(errorDescription(VRMAssetStoreError::installFailed)));
  };
  VRoidHubPickerPresenter presenter(*session, ports, center);
  int dismissed = 0;
  presenter.dismiss = [&dismissed] { ++dismissed; };
  presenter.install(0);
  runUntil([&] { return session->state().lastError.has_value(); });
  EXPECT_EQ(session->state().lastError, errorDescription(VRMAssetStoreError::installFailed));
  ASSERT_EQ(installedFrom.size(), 1u);
  // The store took no copy, so the download is kept; the sheet also stays open to show the reason.
  EXPECT_TRUE(std::filesystem::exists(installedFrom[0]));
  EXPECT_EQ(refreshes, 0);
  EXPECT_EQ(dismissed, 0);
  EXPECT_FALSE(presenter.cellState(0).installing);

  // A failed download shows the service's reason the same way.
  service.on("GET", kDownloadPath, [](const Request&) { return Response{429, "", {}, "text/plain"}; });
  // The failed copy must not block another attempt: the same presenter starts a new download,
  // which this time ends in a 429.
  presenter.install(0);
  // The earlier failure already set lastError, so the end of this attempt is read from the
  // download flag.
  runUntil([&] { return !session->state().isDownloading; });
  EXPECT_EQ(session->state().lastError, L10n::t("vroidhub.rate_limited"));
}

TEST_F(VRoidHubPicker, ClosingTheSheetMidInstallLetsTheInstallFinish) {
  auto session = loggedIn();
  // On the heap, because the test destroys the window while the download is still running.
  auto* sheet = new VRoidHubPickerSheet(*session, ports, center);
  sheet->present();
  runUntil([&] { return !sheet->boundCells().empty(); });
  // Held before the click, so the download cannot finish before the sheet is gone.
  service.holdAnswers(kDownloadPath);
  sheet->boundCells().front()->activate();
  // One held answer means the request has arrived at the service and the install is truly under
  // way.
  runUntil([&] { return service.heldCount() == 1; });
  EXPECT_TRUE(sheet->showsDownloadOverlay());
  // Session, ports and callback center belong to the test and live on. What remains of the install
  // must therefore not use the window or its cells.
  delete sheet;

  service.releaseAnswers(kDownloadPath);
  runUntil([&] { return refreshes > 0 || session->state().lastError.has_value(); });
  EXPECT_EQ(refreshes, 1);
  ASSERT_EQ(installedFrom.size(), 1u);
  // The clean-up after a successful copy also happens without a sheet.
  EXPECT_FALSE(std::filesystem::exists(installedFrom[0]));
  EXPECT_FALSE(session->state().isDownloading);
}

TEST_F(VRoidHubPicker, CellsAreKeyedByPositionSoRepeatedIdsShowEachModel) {
  service.on("GET", kOwnList, [](const Request&) {
    // Two models share the id "dup"; a lookup by id would show or install the first one twice.
    return page({modelJSON("dup", "First"), modelJSON("dup", "Second"), modelJSON("x", "Third")});
  });
  auto session = loggedIn();
  VRoidHubPickerSheet sheet(*session, ports, center);
  sheet.present();
  runUntil([&] { return sheet.boundCells().size() == 3; });
  std::vector<std::pair<size_t, std::string>> shown;
  // The order in which the cells are returned is not relied on; sorting by position makes the
  // comparison stable.
  for (auto* cell : sheet.boundCells()) shown.emplace_back(*cell->position(), cell->shownName());
  std::sort(shown.begin(), shown.end());
  EXPECT_EQ(shown, (std::vector<std::pair<size_t, std::string>>{{0, "First"}, {1, "Second"}, {2, "Third"}}));

  // Installing the second one installs that one, named after it.
  for (auto* cell : sheet.boundCells()) {
    // The position is optional, and an empty one compares unequal to 1, so a cell without a model
    // is passed over.
    if (cell->position() == 1u) cell->activate();
  }
  runUntil([&] { return !installedFrom.empty(); });
  EXPECT_EQ(installedFrom[0].filename(), "Second.vrm");
  sheet.close();
}

TEST_F(VRoidHubPicker, ClosingWhileTheBrowserWaitsCancelsTheWait) {
  // The opener reports success without starting a browser, so the login stays waiting until
  // something cancels it.
  VRoidHubOAuthClient waiting({[this] { return config; }, store, center, [](const std::string&, std::function<void(bool)> opened) { opened(true); }, clock});
  VRoidHubSession waitingSession({[this] { return config; }, waiting, *api, store, defaults, clock, downloads});
  VRoidHubPickerPresenter presenter(waitingSession, ports, center);
  bool closed = false;
  presenter.dismiss = [&closed] { closed = true; };
  bool loginEnded = false;
  // The login is already waiting when this call returns; the checks below run without turning the
  // main loop.
  waitingSession.login([&loginEnded] { loginEnded = true; });
  EXPECT_EQ(presenter.viewState().pane, Pane::waitingForBrowser);
  EXPECT_FALSE(presenter.viewState().logoutEnabled);
  ASSERT_TRUE(center.isAwaitingBrowserCallback());

  // Closing dismisses the sheet, stops waiting for the callback and ends the login, all before it
  // returns. The login's own completion is awaited separately below.
  presenter.close();
  EXPECT_TRUE(closed);
  EXPECT_FALSE(center.isAwaitingBrowserCallback());
  EXPECT_FALSE(waitingSession.state().isLoggingIn);
  runUntil([&loginEnded] { return loginEnded; });
  // Giving up the wait is the user's choice and leaves no error behind.
  EXPECT_EQ(waitingSession.state().lastError, std::nullopt);
  // A browser callback after the close finds no login waiting for it.
  center.handle("kanvel://oauth/vroidhub/callback?code=late&state=x");
  // Runs whatever is already pending without blocking, so that anything the late callback had
  // started would show in the checks below.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_FALSE(waitingSession.state().isLoggedIn);
  // No token request means the late code was never exchanged.
  EXPECT_TRUE(service.requestsTo("/v1/vroid/oauth/token").empty());
}

// Pictures of the panes for a person to look at; their paths are printed.
TEST_F(VRoidHubPicker, RendersItsPanes) {
  // The handlers below keep their own copies of the image data.
  const std::string red = pngOfColour(220, 80, 90), blue = pngOfColour(70, 110, 220);
  service.on("GET", "/thumbs/red.png", [red](const Request&) { return Response{200, red, {}, "image/png"}; });
  service.on("GET", "/thumbs/blue.png", [blue](const Request&) { return Response{200, blue, {}, "image/png"}; });

  {
    // This part comes first because no tokens are stored yet; each later part logs in through
    // loggedIn(), which stores them.
    auto session = makeSession();
    await([&](auto done) { session->ensureBootstrapped(done); });
    VRoidHubPickerSheet sheet(*session, ports, center);
    sheet.present();
    runUntil([&] { return sheet.get_mapped(); });
    EXPECT_EQ(sheet.visiblePane(), "login");
    snap(sheet, "login");
    sheet.close();
  }
  {
    const std::string base = service.url();
    service.on("GET", kOwnList, [base](const Request&) {
      // Takes the model by value and returns the changed copy. The address is built from the
      // running service's URL, so thumbnails load from the fixture.
      auto withThumb = [&](nlohmann::json m, const std::string& file) {
        m["portrait_image"] = {{"sq150", {{"url", base + "/thumbs/" + file}}}};
        m["character"] = {{"name", "Chara"}, {"user", {{"id", "o1"}, {"name", "Owner name"}}}};
        return m;
      };
      // The four models cover the outcomes of a thumbnail: two that load, one whose file has no
      // route here, and one without a portrait. The cursor "c1" says that a further page exists.
      return page({withThumb(modelJSON("a", "Sakura school uniform"), "red.png"), withThumb(modelJSON("b", "Blue"), "blue.png"),
                   withThumb(modelJSON("c", "Broken thumb"), "missing.png"), modelJSON("d", "No portrait")},
                  "c1");
    });
    auto session = loggedIn();
    VRoidHubPickerSheet sheet(*session, ports, center);
    sheet.present();
    // Waits for all four cells and until none is still loading; a picture taken earlier could show
    // placeholders.
    runUntil([&] {
      auto cells = sheet.boundCells();
      return cells.size() == 4 && std::none_of(cells.begin(), cells.end(), [](auto* c) {
               return c->thumbnailLook() == VRoidHubModelCell::ThumbnailLook::loading;
             });
    });
    for (auto* cell : sheet.boundCells()) {
      const auto look = cell->thumbnailLook();
      const size_t position = *cell->position();
      // Positions 0 and 1 have images, 2 asked for the missing file, and 3 had nothing to ask for.
      EXPECT_EQ(look, position < 2 ? VRoidHubModelCell::ThumbnailLook::loaded
                      : position == 2 ? VRoidHubModelCell::ThumbnailLook::failed
                                      : VRoidHubModelCell::ThumbnailLook::none) << position;
    }
    snap(sheet, "grid");
    service.holdAnswers(kDownloadPath);
    // With the answer held, the overlay stays up while the picture is taken.
    sheet.presenter().install(0);
    runUntil([&] { return service.heldCount() == 1; });
    snap(sheet, "downloading");
    service.releaseAnswers(kDownloadPath);
    // The install is allowed to end before the sheet and the session leave this scope.
    runUntil([&] { return !session->state().isDownloading; });
  }
  {
    const std::string base = service.url();
    service.on("GET", kHeartList, [base](const Request&) {
      nlohmann::json locked = modelJSON("h1", "Not for download", false);
      locked["portrait_image"] = {{"sq150", {{"url", base + "/thumbs/blue.png"}}}};
      nlohmann::json open = modelJSON("h2", "Free to use");
      open["portrait_image"] = {{"sq150", {{"url", base + "/thumbs/red.png"}}}};
      return page({locked, open});
    });
    auto session = loggedIn();
    // Changing the kind starts a load, so the wait below asks for both an idle list and the two
    // expected models.
    session->setListKind(VRoidHubModelListKind::hearts);
    runUntil([&] { return !session->state().isLoadingList && session->state().models.size() == 2; });
    VRoidHubPickerSheet sheet(*session, ports, center);
    sheet.present();
    runUntil([&] {
      auto cells = sheet.boundCells();
      return cells.size() == 2 && std::all_of(cells.begin(), cells.end(), [](auto* c) {
               return c->thumbnailLook() == VRoidHubModelCell::ThumbnailLook::loaded;
             });
    });
    // Position 0 is the locked model and must not react to clicks; position 1 must.
    for (auto* cell : sheet.boundCells()) EXPECT_EQ(cell->get_sensitive(), cell->position() == 1u);
    snap(sheet, "hearts");
    sheet.close();
  }
  {
    service.on("GET", kOwnList, [](const Request&) { return page({}); });
    auto session = loggedIn();
    VRoidHubPickerSheet sheet(*session, ports, center);
    sheet.present();
    runUntil([&] { return sheet.get_mapped(); });
    // An empty list is still the "models" pane; the panes are chosen by the login, and the pages
    // within this one by the list.
    EXPECT_EQ(sheet.visiblePane(), "models");
    snap(sheet, "empty");
    sheet.close();
  }
}

// A list that fails to load says why in the application's words, in the in-app language, with what
// the service said as the detail; it never says the list is empty.
TEST_F(VRoidHubPicker, AFailedListSaysWhyInBothLanguagesAndNeverThatItIsEmpty) {
  struct Case { const char* name; Response reply; std::string message; std::string words; };
  for (const char* language : {"en", "ja"}) {
    L10n::setOverrideLocale(std::string(language));
    // Built inside the loop because the expected messages are looked up in the language just set.
    const Case cases[] = {
        {"429", {429, "Too Many Requests", {}, "text/plain"}, L10n::t("vroidhub.rate_limited"), "Too Many Requests"},
        {"500", json({{"error", {{"code", "INTERNAL"}, {"message", "Internal server error"}}}}, 500), L10n::t("vroidhub.error.server", 500),
         "Internal server error"},
        {"404", {404, "not found", {}, "text/plain"}, L10n::t("vroidhub.error.not_found"), "not found"},
        {"403", json({{"error", {{"code", "FORBIDDEN"}, {"message", "OAuth forbidden"}}}}, 403), L10n::t("vroidhub.error.forbidden"),
         "OAuth forbidden"},
    };
    for (const Case& c : cases) {
      // The handler refers to the case instead of copying it, so a new handler has to be
      // registered before another session asks for the list once that case is gone. The next pass
      // and the code after the loops both do so.
      service.on("GET", kOwnList, [&c](const Request&) { return c.reply; });
      // None of these four answers ends the login; loggedIn() checks that even though the list
      // failed.
      auto session = loggedIn();
      VRoidHubPickerSheet sheet(*session, ports, center);
      sheet.present();
      runUntil([&] { return sheet.get_mapped(); });
      const std::string what = std::string(language) + " " + c.name;
      EXPECT_EQ(sheet.visiblePane(), "models") << what;
      EXPECT_EQ(sheet.visibleListPage(), "failed") << what;
      EXPECT_EQ(sheet.shownErrorText(), c.message) << what;
      EXPECT_EQ(sheet.shownErrorDetail(), L10n::t("vroidhub.error.detail", c.words)) << what;
      // The service's wording belongs in the detail line only, since it is not translated.
      EXPECT_EQ(sheet.shownErrorText().find(c.words), std::string::npos) << what;
      if (std::string(c.name) == "429" || std::string(c.name) == "500") snap(sheet, std::string("failed-") + c.name + "-" + language);
      sheet.close();
    }
  }
  // A further page that fails keeps the grid, with the failure above it.
  L10n::setOverrideLocale(std::string("en"));
  service.on("GET", kOwnList, [](const Request& request) {
    // Only the request that carries the cursor fails, so the first page loads and its model stays
    // on show.
    if (request.query.find("max_id=c1") != std::string::npos) return Response{503, "", {}, "text/plain"};
    return page({modelJSON("a", "A")}, "c1");
  });
  auto session = loggedIn();
  VRoidHubPickerSheet sheet(*session, ports, center);
  sheet.present();
  await([&](auto done) { session->loadMore(done); });
  EXPECT_EQ(sheet.visibleListPage(), "grid");
  EXPECT_EQ(sheet.shownErrorText(), L10n::t("vroidhub.error.server", 503));
  // The 503 has an empty body, so there are no words of the service to pass on and no detail
  // appears.
  EXPECT_EQ(sheet.shownErrorDetail(), "");
  sheet.close();
}

// Tokens that VRoid Hub refuses after start-up, and cannot be renewed, bring back the login pane
// with the reason; the account and Log Out go with the login.
TEST_F(VRoidHubPicker, ARefusedLoginReturnsToTheLoginPaneWithTheReason) {
  for (const char* language : {"en", "ja"}) {
    L10n::setOverrideLocale(std::string(language));
    service.on("GET", kOwnList, [](const Request&) { return page({modelJSON("m1", "Own one")}); });
    // The previous pass left both routes refusing, so working ones are put back before logging in
    // again.
    service.on("POST", "/v1/vroid/oauth/token", [](const Request&) {
      return json({{"access_token", "AT-1"}, {"token_type", "Bearer"}, {"expires_in", 3600}, {"refresh_token", "RT-1"}});
    });
    auto session = loggedIn();
    VRoidHubPickerSheet sheet(*session, ports, center);
    sheet.present();
    runUntil([&] { return !sheet.boundCells().empty(); });
    // Both tokens revoked on the service's side.
    service.on("GET", kOwnList, [](const Request&) {
      return json({{"error", {{"code", "UNAUTHORIZED"}, {"message", "OAuth unauthorized"}}}}, 401);
    });
    service.on("POST", "/v1/vroid/oauth/token", [](const Request&) {
      return json({{"error", "invalid_grant"}, {"error_description", "The refresh token has been revoked"}}, 400);
    });
    // The reload meets the 401, the renewal that follows meets the 400, and only then does the
    // login end.
    sheet.presenter().reload();
    runUntil([&] { return sheet.visiblePane() == "login"; });
    EXPECT_EQ(sheet.shownErrorText(), L10n::t("vroidhub.error.login_ended")) << language;
    // The detail comes from the refused renewal, not from the "OAuth unauthorized" of the list
    // request that led to it.
    EXPECT_EQ(sheet.shownErrorDetail(), L10n::t("vroidhub.error.detail", "The refresh token has been revoked")) << language;
    EXPECT_FALSE(sheet.presenter().viewState().showsAccountControls) << language;
    // Refused tokens are removed from the store as well, so a later start does not try them again.
    EXPECT_FALSE(hasTokens()) << language;
    snap(sheet, std::string("login-ended-") + language);
    sheet.close();
  }
}

TEST_F(VRoidHubPicker, ALogoutThatCouldNotReachVRoidHubSaysSo) {
  for (const char* language : {"en", "ja"}) {
    L10n::setOverrideLocale(std::string(language));
    // Undoes the failing route that the previous language left behind.
    service.on("POST", "/v1/vroid/oauth/revoke", [](const Request&) { return json(nlohmann::json::object()); });
    auto session = loggedIn();
    VRoidHubPickerSheet sheet(*session, ports, center);
    sheet.present();
    service.on("POST", "/v1/vroid/oauth/revoke", [](const Request&) { return Response{503, "revocation is down", {}, "text/plain"}; });
    bool loggedOut = false;
    session->logout([&loggedOut] { loggedOut = true; });
    // The logout completes although the revocation failed; otherwise this wait would not end.
    runUntil([&] { return loggedOut; });
    EXPECT_EQ(sheet.visiblePane(), "login") << language;
    EXPECT_EQ(sheet.shownErrorText(), L10n::t("vroidhub.logout.revoke_failed")) << language;
    EXPECT_EQ(sheet.shownErrorDetail(), L10n::t("vroidhub.error.detail", "revocation is down")) << language;
    // The tokens on this side go even though the service could not be told, which is why the user
    // is warned.
    EXPECT_FALSE(hasTokens()) << language;
    snap(sheet, std::string("logout-unrevoked-") + language);
    sheet.close();
  }
}

TEST_F(VRoidHubPicker, WithoutTheRegistrationThePickerSaysWhatIsMissingAndWhereToReadOn) {
  // One missing key is enough to count as not configured; the other settings keep the fixture's
  // values.
  config.clientId.clear();
  for (const char* language : {"en", "ja"}) {
    L10n::setOverrideLocale(std::string(language));
    auto session = makeSession();
    VRoidHubPickerSheet sheet(*session, ports, center);
    sheet.present();
    runUntil([&] { return sheet.get_mapped(); });
    // The bootstrap still has to complete without a registration, or a caller waiting for it would
    // hang.
    await([&](auto done) { session->ensureBootstrapped(done); });
    EXPECT_EQ(sheet.visiblePane(), "not-configured") << language;
    EXPECT_FALSE(sheet.presenter().viewState().showsAccountControls) << language;
    // The page it sends the reader to is named where this copy keeps it, and is there.
    const std::filesystem::path page = files::documentationDirectory() / "vroidhub.md";
    // The help text names the full path of the page, and the next check makes sure that a file is
    // really there.
    EXPECT_NE(sheet.shownNotConfiguredHelp().find(page.string()), std::string::npos) << language << ": " << sheet.shownNotConfiguredHelp();
    EXPECT_TRUE(std::filesystem::is_regular_file(page)) << page;
    snap(sheet, std::string("not-configured-") + language);
    sheet.close();
  }
  // Covers both languages: without a client id, neither opening the picker nor the bootstrap
  // contacts the service.
  EXPECT_TRUE(service.requests().empty());
}
