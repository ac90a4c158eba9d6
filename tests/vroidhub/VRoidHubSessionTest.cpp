// The session over real OAuth and REST clients against a loopback service.
#include "SessionFixture.h"
#include "VRoidHubErrorPrinting.h"

#include "settings/L10n.h"

#include <fstream>
#include <sys/stat.h>

using namespace kanvel;
using namespace kanvel::vroidhub_testing;
using Request = SoupFixtureServer::Request;
using Response = SoupFixtureServer::Response;

namespace {

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

VRoidHubCharacterModel makeModel(std::string id, std::optional<std::string> name = std::nullopt, std::optional<bool> downloadable = std::nullopt) {
  VRoidHubCharacterModel model;
  model.id = std::move(id);
  model.name = std::move(name);
  model.isDownloadable = downloadable;
  return model;
}

class VRoidHubSessionTest : public SessionFixture {
 protected:
  std::unique_ptr<VRoidHubSession> loggedIn() {
    storeTokens(3600);
    auto session = makeSession();
    await([&](auto done) { session->ensureBootstrapped(done); });
    EXPECT_TRUE(session->state().isLoggedIn);
    return session;
  }
  Result<std::filesystem::path, VRoidHubError> download(VRoidHubSession& session, const VRoidHubCharacterModel& model) {
    std::optional<Result<std::filesystem::path, VRoidHubError>> outcome;
    session.downloadModelFile(model, [&outcome](Result<std::filesystem::path, VRoidHubError> result) { outcome.emplace(std::move(result)); });
    runUntil([&outcome] { return outcome.has_value(); });
    return *outcome;
  }
  void serveDownloads(const std::string& content) {
    service.on("POST", "/api/download_licenses", [](const Request&) { return json({{"data", {{"id", "lic1"}}}}); });
    service.on("GET", "/api/download_licenses/lic1/download",
               [content](const Request&) { return Response{200, content, {}, "application/octet-stream"}; });
    service.on("DELETE", "/api/download_licenses/lic1", [](const Request&) { return Response{204, "", {}, "text/plain"}; });
  }
};

}  // namespace

TEST_F(VRoidHubSessionTest, BootstrapRefreshesOnlyATokenThatExpiresWithinAMinute) {
  struct Case { double expiresIn; bool refreshed; };
  for (const Case c : {Case{60.0, false}, Case{59.0, true}, Case{-10.0, true}, Case{3600.0, false}}) {
    storeTokens(c.expiresIn);
    const size_t before = service.requests().size();
    auto session = makeSession();
    await([&](auto done) { session->bootstrap(done); });
    std::vector<Request> sent(service.requests().begin() + static_cast<long>(before), service.requests().end());
    const bool refreshed = std::any_of(sent.begin(), sent.end(), [](const Request& r) { return r.path == "/v1/vroid/oauth/token"; });
    EXPECT_EQ(refreshed, c.refreshed) << c.expiresIn;
    std::string bearer;
    for (const auto& request : sent) {
      if (request.path == "/api/account") bearer = request.header("Authorization");
    }
    EXPECT_EQ(bearer, c.refreshed ? "Bearer AT-1" : "Bearer AT-0") << c.expiresIn;
    EXPECT_TRUE(session->state().isLoggedIn);
    EXPECT_EQ(session->state().userName, "Mika");
    EXPECT_EQ(session->state().userId, "u1");
    EXPECT_EQ(listedIds(*session), std::vector<std::string>{"m1"});
    EXPECT_FALSE(session->state().isBootstrapping);
  }
}

// Only a refusal of the tokens ends the stored login; a network failure, a rate limit or a server
// fault keeps it, shows why the login is not back, and the next showing of the picker tries again.
TEST_F(VRoidHubSessionTest, BootstrapClearsTheLoginOnlyWhenTheServiceRefusesIt) {
  struct Case { const char* what; std::function<void()> breakIt; bool keepsTokens; std::string message; };
  const std::string offlineService = [] {
    SoupFixtureServer gone;
    return gone.url();  // the port closes with the server
  }();
  const Case cases[] = {
      {"offline", [&] { config.baseURL = offlineService; }, true, ""},
      {"rate limited", [&] { service.on("GET", "/api/account", [](const Request&) { return Response{429, "", {}, "text/plain"}; }); }, true,
       L10n::t("vroidhub.rate_limited")},
      {"server fault", [&] { service.on("GET", "/api/account", [](const Request&) { return Response{503, "", {}, "text/plain"}; }); }, true,
       L10n::t("vroidhub.error.server", 503)},
      {"token refused", [&] { service.on("GET", "/api/account", [](const Request&) { return Response{401, "", {}, "text/plain"}; }); }, false, ""},
      {"account forbidden",
       [&] { service.on("GET", "/api/account", [](const Request&) { return json({{"error", {{"code", "FORBIDDEN"}}}}, 403); }); }, false, ""},
      {"refresh refused", [&] {
         storeTokens(10);
         service.on("POST", "/v1/vroid/oauth/token", [](const Request&) { return json({{"error", "invalid_grant"}}, 400); });
       }, false, ""},
      {"refresh offline", [&] {
         storeTokens(10);
         config.tokenProxyBaseURL = offlineService + "/v1/vroid";
       }, true, ""},
  };
  for (const Case& c : cases) {
    const VRoidHubConfig saved = config;
    storeTokens(3600);
    c.breakIt();
    auto session = makeSession();
    await([&](auto done) { session->ensureBootstrapped(done); });
    EXPECT_FALSE(session->state().isLoggedIn) << c.what;
    EXPECT_FALSE(session->state().isBootstrapping) << c.what;
    EXPECT_EQ(session->state().userName, std::nullopt) << c.what;
    EXPECT_EQ(hasTokens(), c.keepsTokens) << c.what;
    if (!c.keepsTokens) {
      EXPECT_EQ(session->state().lastError, std::nullopt) << c.what;
    } else if (!c.message.empty()) {
      EXPECT_EQ(session->state().lastError, c.message) << c.what;
    } else {
      EXPECT_TRUE(session->state().lastError.has_value()) << c.what;
    }

    // Back online, the next showing restores the kept login; a cleared one stays logged out.
    config = saved;
    service.on("GET", "/api/account", [](const Request&) { return json({{"data", {{"user_detail", {{"user", {{"id", "u1"}, {"name", "Mika"}}}}}}}}); });
    service.on("POST", "/v1/vroid/oauth/token", [](const Request&) {
      return json({{"access_token", "AT-1"}, {"token_type", "Bearer"}, {"expires_in", 3600}, {"refresh_token", "RT-1"}});
    });
    await([&](auto done) { session->ensureBootstrapped(done); });
    EXPECT_EQ(session->state().isLoggedIn, c.keepsTokens) << c.what;
    if (c.keepsTokens) {
      EXPECT_EQ(session->state().lastError, std::nullopt) << c.what;
    }
    keychain.remove(VRoidHubTokenStore::kService, VRoidHubTokenStore::kAccount);
  }
}

TEST_F(VRoidHubSessionTest, WithoutTokensOrConfigurationBootstrapEndsLoggedOutWithoutRequests) {
  auto session = makeSession();
  await([&](auto done) { session->ensureBootstrapped(done); });
  EXPECT_FALSE(session->state().isLoggedIn);
  EXPECT_TRUE(session->state().isConfigured);

  config.clientId.clear();
  storeTokens(3600);
  await([&](auto done) { session->ensureBootstrapped(done); });
  EXPECT_FALSE(session->state().isConfigured);
  EXPECT_FALSE(session->state().isLoggedIn);
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(VRoidHubSessionTest, LoadMoreAppendsUnlistedModelsAndTakesTheNewCursor) {
  service.on("GET", kOwnList, [](const Request& request) {
    if (request.query.find("max_id=c2") != std::string::npos) return page({modelJSON("a", "A again")});
    if (request.query.find("max_id=c1") != std::string::npos) {
      // "b" is listed already; the page's own two "d" are both kept.
      return page({modelJSON("b", "B again"), modelJSON("d", "D"), modelJSON("d", "D twin")}, "c2");
    }
    return page({modelJSON("a", "A"), modelJSON("b", "B"), modelJSON("c", "C")}, "c1");
  });
  auto session = loggedIn();
  EXPECT_EQ(session->state().nextMaxId, "c1");

  await([&](auto done) { session->loadMore(done); });
  EXPECT_EQ(listedIds(*session), (std::vector<std::string>{"a", "b", "c", "d", "d"}));
  EXPECT_EQ(session->state().models[1].name, "B");
  EXPECT_EQ(session->state().nextMaxId, "c2");
  const auto requests = service.requestsTo(kOwnList);
  EXPECT_NE(requests.back().query.find("count=24"), std::string::npos);
  EXPECT_NE(requests.back().query.find("publication=all"), std::string::npos);

  // A last page of models already listed changes the list not at all, but ends the paging.
  const int before = changes;
  await([&](auto done) { session->loadMore(done); });
  EXPECT_EQ(listedIds(*session), (std::vector<std::string>{"a", "b", "c", "d", "d"}));
  EXPECT_EQ(session->state().nextMaxId, std::nullopt);
  EXPECT_GT(changes, before);
}

TEST_F(VRoidHubSessionTest, LoadMoreSendsNothingWithoutACursorWhileLoadingOrLoggedOut) {
  service.on("GET", kOwnList, [](const Request&) { return page({modelJSON("a", "A")}, "c1"); });
  auto session = loggedIn();
  const size_t sent = service.requestsTo(kOwnList).size();

  // While a reload is under way.
  service.holdAnswers(kOwnList);
  session->reloadModels();
  runUntil([&] { return service.heldCount() == 1; });
  const VRoidHubSessionState loading = session->state();
  session->loadMore();
  EXPECT_EQ(session->state(), loading);
  service.releaseAnswers(kOwnList);
  runUntil([&] { return !session->state().isLoadingList; });
  EXPECT_EQ(service.requestsTo(kOwnList).size(), sent + 1);

  // Without a cursor.
  service.on("GET", kOwnList, [](const Request&) { return page({modelJSON("a", "A")}); });
  await([&](auto done) { session->reloadModels(done); });
  const VRoidHubSessionState last = session->state();
  await([&](auto done) { session->loadMore(done); });
  EXPECT_EQ(session->state(), last);

  // Logged out.
  await([&](auto done) { session->logout(done); });
  EXPECT_TRUE(session->state().models.empty());
  await([&](auto done) { session->loadMore(done); });
  await([&](auto done) { session->reloadModels(done); });
  EXPECT_EQ(service.requestsTo(kOwnList).size(), sent + 2);
}

TEST_F(VRoidHubSessionTest, AReloadForAnEarlierListKindNeverReplacesTheCurrentList) {
  auto session = loggedIn();
  service.holdAnswers(kOwnList);
  bool ownListAnswered = false;
  session->reloadModels([&ownListAnswered] { ownListAnswered = true; });
  runUntil([&] { return service.heldCount() == 1; });
  session->setListKind(VRoidHubModelListKind::hearts);
  runUntil([&] { return listedIds(*session) == std::vector<std::string>{"h1"} && !session->state().isLoadingList; });

  service.releaseAnswers(kOwnList);
  runUntil([&] { return ownListAnswered; });
  EXPECT_EQ(listedIds(*session), std::vector<std::string>{"h1"});
  EXPECT_EQ(session->state().listKind, VRoidHubModelListKind::hearts);
  EXPECT_FALSE(session->state().isLoadingList);

  // Nor does a page that arrives after a logout.
  service.holdAnswers(kHeartList);
  bool heartsAnswered = false;
  session->reloadModels([&heartsAnswered] { heartsAnswered = true; });
  runUntil([&] { return service.heldCount() == 1; });
  await([&](auto done) { session->logout(done); });
  service.releaseAnswers(kHeartList);
  runUntil([&] { return heartsAnswered; });
  EXPECT_TRUE(session->state().models.empty());
  EXPECT_FALSE(session->state().isLoadingList);
}

TEST_F(VRoidHubSessionTest, ListKindIsStoredOnChangeAndReloadsOnlyWhileLoggedIn) {
  auto session = makeSession();
  int writes = 0;
  ScopedConnection watch = defaults.signalChanged.connect([&writes](const std::string& key) {
    if (key == VRoidHubSession::kListKindKey) ++writes;
  });
  session->setListKind(VRoidHubModelListKind::mine);
  EXPECT_EQ(writes, 0);
  EXPECT_EQ(changes, 0);
  session->setListKind(VRoidHubModelListKind::hearts);
  EXPECT_EQ(defaults.string(VRoidHubSession::kListKindKey), "hearts");
  EXPECT_EQ(writes, 1);
  EXPECT_EQ(changes, 1);
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_TRUE(service.requests().empty());

  struct Case { const char* stored; VRoidHubModelListKind expected; };
  for (const Case c : {Case{"hearts", VRoidHubModelListKind::hearts}, Case{"mine", VRoidHubModelListKind::mine},
                       Case{"Hearts", VRoidHubModelListKind::mine}, Case{"", VRoidHubModelListKind::mine}}) {
    defaults.setString(VRoidHubSession::kListKindKey, c.stored);
    EXPECT_EQ(makeSession()->state().listKind, c.expected) << c.stored;
  }
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(VRoidHubSessionTest, OnlyAHeartedModelMarkedNotDownloadableIsRefused) {
  serveDownloads("glTF");
  auto session = loggedIn();
  struct Case { VRoidHubModelListKind kind; std::optional<bool> downloadable; bool refused; };
  const Case cases[] = {
      {VRoidHubModelListKind::hearts, false, true},
      {VRoidHubModelListKind::hearts, std::nullopt, false},
      {VRoidHubModelListKind::hearts, true, false},
      {VRoidHubModelListKind::mine, false, false},
  };
  for (const Case& c : cases) {
    session->setListKind(c.kind);
    await([&](auto done) { session->reloadModels(done); });
    const VRoidHubCharacterModel model = makeModel("m1", "Model", c.downloadable);
    const size_t licences = service.requestsTo("/api/download_licenses").size();
    const int before = changes;
    auto outcome = download(*session, model);
    if (c.refused) {
      ASSERT_FALSE(outcome.ok());
      EXPECT_EQ(outcome.error().kind, VRoidHubError::Kind::notDownloadable);
      EXPECT_EQ(changes, before);  // never marked as downloading
      EXPECT_EQ(service.requestsTo("/api/download_licenses").size(), licences);
    } else {
      ASSERT_TRUE(outcome.ok()) << outcome.error().errorDescription();
      std::filesystem::remove(outcome.value());
    }
  }
}

TEST_F(VRoidHubSessionTest, TheDownloadIsNamedAfterTheModelInAPrivateFolderAndReplacesAnOlderOne) {
  serveDownloads("glTF-new");
  auto session = loggedIn();
  const VRoidHubCharacterModel model = makeModel("m1", "  My Model! ");
  std::vector<bool> downloading;
  ScopedConnection watch = session->signalChanged.connect([&] { downloading.push_back(session->state().isDownloading); });

  auto first = download(*session, model);
  ASSERT_TRUE(first.ok()) << first.error().errorDescription();
  EXPECT_EQ(first.value().filename(), "My_Model_.vrm");
  std::ofstream(first.value()) << "older";
  auto second = download(*session, model);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(second.value(), first.value());
  EXPECT_EQ(readFile(second.value()), "glTF-new");

  const std::filesystem::path folder = second.value().parent_path();
  EXPECT_EQ(folder.parent_path(), home.path());
  EXPECT_EQ(folder.filename().string().rfind("kanvel-vroidhub-", 0), 0u);
  struct stat info{};
  ASSERT_EQ(lstat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // Only the named file is left: the client's own temporary file was moved, not copied.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
  EXPECT_EQ(downloading, (std::vector<bool>{true, false, true, false}));
  EXPECT_EQ(session->state().downloadingModelId, std::nullopt);
}

TEST_F(VRoidHubSessionTest, AFailedDownloadResetsTheDownloadFieldsAndLeavesLastErrorAlone) {
  service.on("POST", "/api/download_licenses", [](const Request&) { return Response{500, "", {}, "text/plain"}; });
  auto session = loggedIn();
  auto outcome = download(*session, makeModel("m1"));
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error(), VRoidHubError::http(500, ""));
  EXPECT_FALSE(session->state().isDownloading);
  EXPECT_EQ(session->state().downloadingModelName, std::nullopt);
  EXPECT_EQ(session->state().lastError, std::nullopt);
}

TEST_F(VRoidHubSessionTest, LoginLoadsTheAccountAndListAndACancelledWaitShowsNothing) {
  auto session = makeSession();
  await([&](auto done) { session->login(done); });
  EXPECT_TRUE(session->state().isLoggedIn);
  EXPECT_FALSE(session->state().isLoggingIn);
  EXPECT_EQ(listedIds(*session), std::vector<std::string>{"m1"});
  EXPECT_TRUE(hasTokens());

  await([&](auto done) { session->logout(done); });
  EXPECT_FALSE(session->state().isLoggedIn);
  EXPECT_FALSE(hasTokens());
  EXPECT_EQ(service.requestsTo("/v1/vroid/oauth/revoke").size(), 2u);

  // A browser that never comes back, and the picker cancelling its wait.
  VRoidHubOAuthClient waiting({[this] { return config; }, store, center, [](const std::string&, std::function<void(bool)> opened) { opened(true); }, clock});
  VRoidHubSession waitingSession({[this] { return config; }, waiting, *api, store, defaults, clock, downloads});
  bool ended = false;
  waitingSession.login([&ended] { ended = true; });
  EXPECT_TRUE(waitingSession.state().isLoggingIn);
  center.cancelAwaiting();
  runUntil([&ended] { return ended; });
  EXPECT_FALSE(waitingSession.state().isLoggingIn);
  EXPECT_EQ(waitingSession.state().lastError, std::nullopt);
}
