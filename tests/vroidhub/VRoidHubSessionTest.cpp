// The session over real OAuth and REST clients against a loopback service.
#include "SessionFixture.h"
#include "VRoidHubErrorPrinting.h"

#include "settings/L10n.h"

#include <fstream>
#include <set>
#include <sys/stat.h>

using namespace kanvel;
using namespace kanvel::vroidhub_testing;
using Request = SoupFixtureServer::Request;
using Response = SoupFixtureServer::Response;

namespace {

// A file that cannot be opened reads as an empty string, so a comparison with the expected content
// fails instead of throwing. Binary mode keeps the bytes as they are on disk.
std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Both optional fields stay unset unless a test gives them. For `downloadable` that makes three
// states, and the refusal test below needs the unset one kept apart from `false`.
VRoidHubCharacterModel makeModel(std::string id, std::optional<std::string> name = std::nullopt, std::optional<bool> downloadable = std::nullopt) {
  VRoidHubCharacterModel model;
  model.id = std::move(id);
  model.name = std::move(name);
  model.isDownloadable = downloadable;
  return model;
}

class VRoidHubSessionTest : public SessionFixture {
 protected:
  // Gets the login back from stored tokens instead of the browser flow. An hour of remaining life
  // is well outside the one-minute renewal window, so this start-up sends no token request that
  // would disturb a test's counts.
  std::unique_ptr<VRoidHubSession> loggedIn() {
    storeTokens(3600);
    auto session = makeSession();
    await([&](auto done) { session->ensureBootstrapped(done); });
    EXPECT_TRUE(session->state().isLoggedIn);
    return session;
  }
  // Turns the asynchronous download into a blocking call by running the loop until the callback
  // has filled `outcome`. The callback writes to a local of this function, so returning before it
  // has run would leave it with a dangling reference. The optional tells "not answered yet" from
  // an answer of either kind.
  Result<std::filesystem::path, VRoidHubError> download(VRoidHubSession& session, const VRoidHubCharacterModel& model) {
    std::optional<Result<std::filesystem::path, VRoidHubError>> outcome;
    session.downloadModelFile(model, [&outcome](Result<std::filesystem::path, VRoidHubError> result) { outcome.emplace(std::move(result)); });
    runUntil([&outcome] { return outcome.has_value(); });
    return *outcome;
  }
  // A download takes three steps: ask for a licence, fetch the file under the licence's id, then
  // give the licence back. The id `lic1` in the first answer is what makes the other two paths
  // match. The content is captured by value because the handler outlives this call.
  void serveDownloads(const std::string& content) {
    service.on("POST", "/api/download_licenses", [](const Request&) { return json({{"data", {{"id", "lic1"}}}}); });
    service.on("GET", "/api/download_licenses/lic1/download",
               [content](const Request&) { return Response{200, content, {}, "application/octet-stream"}; });
    service.on("DELETE", "/api/download_licenses/lic1", [](const Request&) { return Response{204, "", {}, "text/plain"}; });
  }
};

}  // namespace

// The first two cases pin the edge: with exactly 60 seconds left the stored token is used as it
// is, with 59 it is renewed first. A token that expired ten seconds ago takes the same renewal
// path, so it does not count as a lost login.
TEST_F(VRoidHubSessionTest, BootstrapRefreshesOnlyATokenThatExpiresWithinAMinute) {
  struct Case { double expiresIn; bool refreshed; };
  for (const Case c : {Case{60.0, false}, Case{59.0, true}, Case{-10.0, true}, Case{3600.0, false}}) {
    storeTokens(c.expiresIn);
    // The service's request log keeps growing through the loop, so each case looks only at what
    // was sent after this count. Otherwise the renewal of the 59 second case would also be seen in
    // the 3600 second case.
    const size_t before = service.requests().size();
    auto session = makeSession();
    await([&](auto done) { session->bootstrap(done); });
    std::vector<Request> sent(service.requests().begin() + static_cast<long>(before), service.requests().end());
    const bool refreshed = std::any_of(sent.begin(), sent.end(), [](const Request& r) { return r.path == "/v1/vroid/oauth/token"; });
    EXPECT_EQ(refreshed, c.refreshed) << c.expiresIn;
    // Keeps the header of the last account request. It shows that a renewed token is used at once:
    // after a renewal the account is asked for with AT-1, not with the AT-0 that was stored.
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
  // An empty `message` is read in two ways further down. When the tokens are kept it means that
  // any error text will do, as for network failures, whose wording is not fixed here. When they
  // are cleared, no error is expected at all.
  struct Case { const char* what; std::function<void()> breakIt; bool keepsTokens; std::string message; };
  // Starting a server and destroying it yields a well-formed local address where nothing listens,
  // so "offline" can be tested without touching a real network.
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
         // Overwrites the one-hour token stored by the loop. With ten seconds left the session has
         // to renew before it asks for the account, so the refusal comes from the token endpoint
         // and not from the API.
         storeTokens(10);
         service.on("POST", "/v1/vroid/oauth/token", [](const Request&) { return json({{"error", "invalid_grant"}}, 400); });
       }, false, ""},
      {"refresh offline", [&] {
         // The short life again forces a renewal, but here just the token proxy is unreachable
         // while the API would still answer. That is a network failure, so the login has to be
         // kept.
         storeTokens(10);
         config.tokenProxyBaseURL = offlineService + "/v1/vroid";
       }, true, ""},
  };
  for (const Case& c : cases) {
    // Some cases point `config` at a dead address. The copy is taken before `breakIt` so that the
    // second half of the case can go back online.
    const VRoidHubConfig saved = config;
    // This has to come before `breakIt`, since two of the cases replace these tokens with ones
    // about to expire.
    storeTokens(3600);
    c.breakIt();
    auto session = makeSession();
    await([&](auto done) { session->ensureBootstrapped(done); });
    EXPECT_FALSE(session->state().isLoggedIn) << c.what;
    EXPECT_FALSE(session->state().isBootstrapping) << c.what;
    EXPECT_EQ(session->state().userName, std::nullopt) << c.what;
    EXPECT_EQ(hasTokens(), c.keepsTokens) << c.what;
    // A refusal at start-up clears the tokens without any message. This differs from a refusal
    // during a running session, which the tests further down expect to show that the login has
    // ended.
    if (!c.keepsTokens) {
      EXPECT_EQ(session->state().lastError, std::nullopt) << c.what;
    } else if (!c.message.empty()) {
      EXPECT_EQ(session->state().lastError, c.message) << c.what;
    } else {
      EXPECT_TRUE(session->state().lastError.has_value()) << c.what;
    }

    // Back online, the next showing restores the kept login; a cleared one stays logged out.
    config = saved;
    // Registering a path again takes the place of the failing answer, so the account and token
    // endpoints work for the second attempt whichever of them the case had broken.
    service.on("GET", "/api/account", [](const Request&) { return json({{"data", {{"user_detail", {{"user", {{"id", "u1"}, {"name", "Mika"}}}}}}}}); });
    service.on("POST", "/v1/vroid/oauth/token", [](const Request&) {
      return json({{"access_token", "AT-1"}, {"token_type", "Bearer"}, {"expires_in", 3600}, {"refresh_token", "RT-1"}});
    });
    // The same session object is asked again. `ensureBootstrapped` therefore must not treat a
    // failed attempt as done for good, or a kept login would not come back until a new session was
    // made.
    await([&](auto done) { session->ensureBootstrapped(done); });
    EXPECT_EQ(session->state().isLoggedIn, c.keepsTokens) << c.what;
    if (c.keepsTokens) {
      EXPECT_EQ(session->state().lastError, std::nullopt) << c.what;
    }
    keychain.remove(VRoidHubTokenStore::kService, VRoidHubTokenStore::kAccount);
  }
}

// Checks the two ways to have nothing to start from: a configured session without tokens, then
// stored tokens without a client id. Both finish with the callback run, which `await` needs, and
// with no request sent.
TEST_F(VRoidHubSessionTest, WithoutTokensOrConfigurationBootstrapEndsLoggedOutWithoutRequests) {
  auto session = makeSession();
  await([&](auto done) { session->ensureBootstrapped(done); });
  EXPECT_FALSE(session->state().isLoggedIn);
  EXPECT_TRUE(session->state().isConfigured);

  // The session already exists at this point and still has to report that it is not configured, so
  // the configuration is read anew at each start-up and not copied once when the session is made.
  config.clientId.clear();
  storeTokens(3600);
  await([&](auto done) { session->ensureBootstrapped(done); });
  EXPECT_FALSE(session->state().isConfigured);
  EXPECT_FALSE(session->state().isLoggedIn);
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(VRoidHubSessionTest, LoadMoreAppendsUnlistedModelsAndTakesTheNewCursor) {
  // The cursor in the query picks the page: none gives a, b, c with cursor c1; c1 gives b, d, d
  // with cursor c2; c2 gives a alone and no cursor, which marks the last page.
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
  // New entries are checked against the list as it was before the page came. So b is dropped as
  // already listed, while both d entries pass because neither was listed yet.
  EXPECT_EQ(listedIds(*session), (std::vector<std::string>{"a", "b", "c", "d", "d"}));
  // The entry that was there first wins: b keeps the name "B" and does not become "B again".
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
  // Counts the list request made by the login, so that later totals can be given as `sent` plus
  // the reloads this test makes itself.
  const size_t sent = service.requestsTo(kOwnList).size();

  // While a reload is under way.
  service.holdAnswers(kOwnList);
  session->reloadModels();
  runUntil([&] { return service.heldCount() == 1; });
  // The whole state is compared, not just the list, so an ignored `loadMore` may not touch a
  // loading flag or an error either.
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
  // Both calls are awaited though nothing is sent when logged out: their callbacks must still run,
  // or a caller waiting for them would hang.
  await([&](auto done) { session->loadMore(done); });
  await([&](auto done) { session->reloadModels(done); });
  // The two extra requests are the two reloads made while logged in. None of the three `loadMore`
  // calls and not the reload after the logout added one.
  EXPECT_EQ(service.requestsTo(kOwnList).size(), sent + 2);
}

TEST_F(VRoidHubSessionTest, AReloadForAnEarlierListKindNeverReplacesTheCurrentList) {
  auto session = loggedIn();
  // The own list is held back while the hearts list answers at once, which forces the older
  // request to finish after the newer one.
  service.holdAnswers(kOwnList);
  bool ownListAnswered = false;
  session->reloadModels([&ownListAnswered] { ownListAnswered = true; });
  runUntil([&] { return service.heldCount() == 1; });
  // Changing the kind while logged in starts a reload by itself; the test waits for its result,
  // h1, without calling `reloadModels`.
  session->setListKind(VRoidHubModelListKind::hearts);
  runUntil([&] { return listedIds(*session) == std::vector<std::string>{"h1"} && !session->state().isLoadingList; });

  service.releaseAnswers(kOwnList);
  // The callback of the overtaken reload still runs. Waiting for it proves that the late page was
  // handled and dropped, and not merely still on its way when the list is checked.
  runUntil([&] { return ownListAnswered; });
  EXPECT_EQ(listedIds(*session), std::vector<std::string>{"h1"});
  EXPECT_EQ(session->state().listKind, VRoidHubModelListKind::hearts);
  EXPECT_FALSE(session->state().isLoadingList);

  // Nor does a page that arrives after a logout.
  service.holdAnswers(kHeartList);
  // The same race with a logout as the newer event. A late page must neither put models back into
  // a logged-out session nor leave the loading flag set.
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
  // Counts writes to this one key. `watch` must stay in scope, because the connection ends with
  // it.
  ScopedConnection watch = defaults.signalChanged.connect([&writes](const std::string& key) {
    if (key == VRoidHubSession::kListKindKey) ++writes;
  });
  // `mine` is already the current kind, so setting it again has to do nothing: no write to the
  // settings and no change signal.
  session->setListKind(VRoidHubModelListKind::mine);
  EXPECT_EQ(writes, 0);
  EXPECT_EQ(changes, 0);
  session->setListKind(VRoidHubModelListKind::hearts);
  EXPECT_EQ(defaults.string(VRoidHubSession::kListKindKey), "hearts");
  EXPECT_EQ(writes, 1);
  EXPECT_EQ(changes, 1);
  // Runs everything already pending without blocking. A request wrongly started by the change of
  // kind would get its chance to go out here; without this the empty log below would prove little.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_TRUE(service.requests().empty());

  struct Case { const char* stored; VRoidHubModelListKind expected; };
  // The stored word has to match exactly. "Hearts" with a capital and an empty value both fall
  // back to `mine`.
  for (const Case c : {Case{"hearts", VRoidHubModelListKind::hearts}, Case{"mine", VRoidHubModelListKind::mine},
                       Case{"Hearts", VRoidHubModelListKind::mine}, Case{"", VRoidHubModelListKind::mine}}) {
    defaults.setString(VRoidHubSession::kListKindKey, c.stored);
    // A new session is made for each stored value, since this is about what a session picks up
    // when it is created.
    EXPECT_EQ(makeSession()->state().listKind, c.expected) << c.stored;
  }
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(VRoidHubSessionTest, OnlyAHeartedModelMarkedNotDownloadableIsRefused) {
  serveDownloads("glTF");
  auto session = loggedIn();
  // An unset flag counts as permission, so just an explicit `false` is refused, and then just in
  // the hearts list. The last case shows that the same `false` does not stop a user from
  // downloading a model from the own list.
  struct Case { VRoidHubModelListKind kind; std::optional<bool> downloadable; bool refused; };
  const Case cases[] = {
      {VRoidHubModelListKind::hearts, false, true},
      {VRoidHubModelListKind::hearts, std::nullopt, false},
      {VRoidHubModelListKind::hearts, true, false},
      {VRoidHubModelListKind::mine, false, false},
  };
  for (const Case& c : cases) {
    session->setListKind(c.kind);
    // Waits for the list to settle after the change of kind. Changes from a reload still under way
    // could otherwise fall between taking `before` and comparing it.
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
  // The name shows how the file name is made: the outer spaces are trimmed, then the inner space
  // and the "!" each become an underscore, which gives "My_Model_.vrm".
  const VRoidHubCharacterModel model = makeModel("m1", "  My Model! ");
  std::vector<bool> downloading;
  // Notes the flag at each change signal, so the test sees the order of the transitions and not
  // just the final value.
  ScopedConnection watch = session->signalChanged.connect([&] { downloading.push_back(session->state().isDownloading); });

  auto first = download(*session, model);
  ASSERT_TRUE(first.ok()) << first.error().errorDescription();
  EXPECT_EQ(first.value().filename(), "My_Model_.vrm");
  // Puts other content into the first file, so that finding "glTF-new" after the second download
  // proves a replacement. The temporary stream is closed at the end of the statement, before the
  // next download starts.
  std::ofstream(first.value()) << "older";
  auto second = download(*session, model);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(second.value(), first.value());
  EXPECT_EQ(readFile(second.value()), "glTF-new");

  const std::filesystem::path folder = second.value().parent_path();
  EXPECT_EQ(folder.parent_path(), home.path());
  // `rfind` with position 0 can match only at the start, so this checks for a prefix. The rest of
  // the folder name is left open.
  EXPECT_EQ(folder.filename().string().rfind("kanvel-vroidhub-", 0), 0u);
  struct stat info{};
  // `lstat` does not follow a symbolic link, so the mode checked is that of the entry itself and
  // not of something it points to.
  ASSERT_EQ(lstat(folder.c_str(), &info), 0);
  // The mask removes the file type bits. What is left must be 0700: full access for the owner and
  // none for group or others.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // Only the named file is left: the client's own temporary file was moved, not copied.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
  // Each download signals exactly twice, once when it starts and once when it ends, so two
  // downloads give four entries.
  EXPECT_EQ(downloading, (std::vector<bool>{true, false, true, false}));
  EXPECT_EQ(session->state().downloadingModelId, std::nullopt);
}

TEST_F(VRoidHubSessionTest, AFailedDownloadResetsTheDownloadFieldsAndLeavesLastErrorAlone) {
  // The licence request is the first step of a download, so nothing is fetched. The login is not
  // affected, because this path plays no part in start-up.
  service.on("POST", "/api/download_licenses", [](const Request&) { return Response{500, "", {}, "text/plain"}; });
  auto session = loggedIn();
  auto outcome = download(*session, makeModel("m1"));
  ASSERT_FALSE(outcome.ok());
  // The caller gets the status and the body through the result. That is the reason `lastError` can
  // stay empty below: the failure is reported once, to whoever asked for the download.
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
  // Logging out revokes two tokens, one request each. The logout test at the end tells them apart
  // by whether the body mentions `refresh_token`.
  EXPECT_EQ(service.requestsTo("/v1/vroid/oauth/revoke").size(), 2u);

  // A browser that never comes back, and the picker cancelling its wait.
  VRoidHubOAuthClient waiting({[this] { return config; }, store, center, [](const std::string&, std::function<void(bool)> opened) { opened(true); }, clock});
  VRoidHubSession waitingSession({[this] { return config; }, waiting, *api, store, defaults, clock, downloads});
  bool ended = false;
  waitingSession.login([&ended] { ended = true; });
  // The flag is checked without running the loop first, so `login` has to set it before it
  // returns.
  EXPECT_TRUE(waitingSession.state().isLoggingIn);
  center.cancelAwaiting();
  runUntil([&ended] { return ended; });
  EXPECT_FALSE(waitingSession.state().isLoggingIn);
  // A wait cancelled by the user is not a failure: the login ends, its callback runs and no error
  // is shown.
  EXPECT_EQ(waitingSession.state().lastError, std::nullopt);
}

namespace {

// The service as it answers once the tokens it issued are revoked: every API call with a token it
// no longer takes gets its 401, and the token proxy renews a refresh token once (rotating it).
class VRoidHubRefusedTokens : public VRoidHubSessionTest {
 protected:
  // Puts the account, both lists and the licence and file requests behind the token check. The
  // DELETE that gives the licence back is answered without it, so a test with a refused token does
  // not depend on how that call is authorised.
  VRoidHubRefusedTokens() {
    // The null handler tells `guard` to choose a stock answer by the path.
    for (const char* path : {"/api/account", kHeartList}) guard("GET", path, nullptr);
    guard("POST", "/api/download_licenses", [](const Request&) { return json({{"data", {{"id", "lic1"}}}}); });
    guard("GET", "/api/download_licenses/lic1/download", [](const Request&) { return Response{200, "glTF", {}, "application/octet-stream"}; });
    service.on("DELETE", "/api/download_licenses/lic1", [](const Request&) { return Response{204, "", {}, "text/plain"}; });
    // Two pages: "a" with cursor c1, then "b" without a cursor. The load-more case needs a cursor
    // to be present right after the login.
    service.on("GET", kOwnList, guarded([](const Request& request) {
      if (request.query.find("max_id=c1") != std::string::npos) return page({modelJSON("b", "B")});
      return page({modelJSON("a", "A")}, "c1");
    }));
    serveRotatingProxy();
  }

  // Each refresh token renews once, for a new pair.
  void serveRotatingProxy() {
    service.on("POST", "/v1/vroid/oauth/token", [this](const Request& request) {
      const std::string presented = formValue(request.body, "refresh_token");
      if (!liveRefreshTokens.contains(presented)) {
        return json({{"error", "invalid_grant"}, {"error_description", "The refresh token is no longer valid"}}, 400);
      }
      // The presented token is removed before the new pair is made, so a second request with the
      // same one gets `invalid_grant`. This is what lets the tests notice a renewal that is sent
      // twice.
      liveRefreshTokens.erase(presented);
      const int n = ++issued;
      const std::string access = "AT-" + std::to_string(n), refresh = "RT-" + std::to_string(n);
      // The older access tokens stay accepted after a renewal. A test that wants them refused
      // clears the set itself.
      acceptedTokens.insert(access);
      liveRefreshTokens.insert(refresh);
      return json({{"access_token", access}, {"token_type", "Bearer"}, {"expires_in", 3600}, {"refresh_token", refresh}});
    });
  }

  // Reads one field of a form-encoded body, without decoding it. Searching for the name with its
  // "=" skips places where the name is a value: in "grant_type=refresh_token&refresh_token=RT-0"
  // the first "refresh_token" is followed by "&", so the result is "RT-0".
  static std::string formValue(const std::string& body, const std::string& name) {
    const size_t at = body.find(name + "=");
    if (at == std::string::npos) return {};
    const size_t start = at + name.size() + 1;
    // For the last field there is no "&", and `npos - start` is then larger than what is left.
    // `substr` cuts such a length at the end of the string.
    return body.substr(start, body.find('&', start) - start);
  }

  // The inner handler is copied, but the token sets are read through `this` at each request. A
  // test can therefore revoke a token by changing `acceptedTokens`, without registering the route
  // again.
  SoupFixtureServer::Handler guarded(SoupFixtureServer::Handler handler) {
    return [this, handler](const Request& request) {
      const std::string bearer = request.header("Authorization");
      // The prefix is tested first, so `substr(7)`, which drops the seven characters of "Bearer ",
      // cannot run past the end of a missing or short header.
      if (!bearer.starts_with("Bearer ") || !acceptedTokens.contains(bearer.substr(7))) {
        return json({{"error", {{"code", "UNAUTHORIZED"}, {"message", "OAuth unauthorized"}}}}, 401);
      }
      return handler(request);
    };
  }
  // Puts the fixture's answer for `path` (or `handler`) behind the token check.
  void guard(const std::string& method, const std::string& path, SoupFixtureServer::Handler handler) {
    if (!handler) {
      if (path == "/api/account") {
        handler = [](const Request&) { return json({{"data", {{"user_detail", {{"user", {{"id", "u1"}, {"name", "Mika"}}}}}}}}); };
      } else {
        handler = [](const Request&) { return page({modelJSON("h1", "Hearted one")}); };
      }
    }
    service.on(method, path, guarded(handler));
  }

  // Logged in with AT-0 and RT-0, both good so far.
  std::unique_ptr<VRoidHubSession> loggedInWithLiveTokens(const std::string& refreshToken = "RT-0") {
    acceptedTokens = {"AT-0"};
    liveRefreshTokens = {refreshToken};
    // The expiry counts from the clock's present time. A case that moved the clock forward
    // therefore does not shorten the login of the next one.
    const VRoidHubTokenBundle bundle{"AT-0", refreshToken, clock.wallNow() + time::Seconds(3600.0)};
    keychain.save(VRoidHubTokenStore::kService, VRoidHubTokenStore::kAccount, VRoidHubTokenStore::encodeDocument(bundle));
    auto session = makeSession();
    await([&](auto done) { session->ensureBootstrapped(done); });
    EXPECT_TRUE(session->state().isLoggedIn);
    EXPECT_EQ(listedIds(*session), std::vector<std::string>{"a"});
    return session;
  }
  // Reads the keychain itself, so the tests check what would survive a restart and not what the
  // session holds in memory.
  std::optional<VRoidHubTokenBundle> storedTokens() {
    auto raw = keychain.load(VRoidHubTokenStore::kService, VRoidHubTokenStore::kAccount);
    if (raw.status != platform::keychain::KeychainStatus::success) return std::nullopt;
    return VRoidHubTokenStore::decodeDocument(raw.secret);
  }
  // A running total for the whole test, so callers in a loop compare it with a count taken
  // beforehand.
  size_t refreshes() const { return service.requestsTo("/v1/vroid/oauth/token").size(); }
  // Ending a login during a session has to clear the account, the list, the cursor and the stored
  // tokens together, and to leave a message. Anything left over would show one user's data in a
  // logged-out picker.
  void expectLoginEnded(const VRoidHubSession& session, const std::string& what) {
    EXPECT_FALSE(session.state().isLoggedIn) << what;
    EXPECT_EQ(session.state().userName, std::nullopt) << what;
    EXPECT_EQ(session.state().userId, std::nullopt) << what;
    EXPECT_TRUE(session.state().models.empty()) << what;
    EXPECT_EQ(session.state().nextMaxId, std::nullopt) << what;
    EXPECT_FALSE(session.state().isLoadingList) << what;
    EXPECT_FALSE(hasTokens()) << what;
    EXPECT_EQ(session.state().lastError, L10n::t("vroidhub.error.login_ended")) << what;
  }

  // The access tokens the service takes at the moment. Clearing the set revokes them all, and a
  // renewal adds the new one.
  std::set<std::string> acceptedTokens{"AT-0"};
  std::set<std::string> liveRefreshTokens{"RT-0"};
  // The number of the newest pair. It is not reset between the cases of a loop, so token names do
  // not repeat and "AT-" with this number names the latest token.
  int issued = 0;
};

}  // namespace

// An access token revoked after start-up is renewed once through the refresh token, and the call
// that was refused goes again with the new one: for the list, the next page and a download.
TEST_F(VRoidHubRefusedTokens, ARefusedAccessTokenIsRenewedOnceAndTheCallRetried) {
  // `run` makes one kind of call and tells whether it brought its real result, so a call that
  // merely ended without an error does not pass.
  struct Case { const char* what; std::function<bool(VRoidHubSession&)> run; };
  const Case cases[] = {
      {"reload", [&](VRoidHubSession& s) { await([&](auto done) { s.reloadModels(done); }); return listedIds(s) == std::vector<std::string>{"a"}; }},
      {"load more", [&](VRoidHubSession& s) { await([&](auto done) { s.loadMore(done); }); return listedIds(s) == std::vector<std::string>{"a", "b"}; }},
      {"download", [&](VRoidHubSession& s) {
         auto file = download(s, makeModel("m1", "Model"));
         const bool arrived = file.ok() && readFile(file.value()) == "glTF";
         if (file.ok()) std::filesystem::remove(file.value());
         return arrived;
       }},
  };
  for (const Case& c : cases) {
    auto session = loggedInWithLiveTokens();
    const size_t before = refreshes();
    acceptedTokens.clear();  // AT-0 revoked; the refresh token still good
    EXPECT_TRUE(c.run(*session)) << c.what;
    // Exactly one renewal per call: none would mean the refusal was taken as final, two would mean
    // the renewed token was not used for the retry.
    EXPECT_EQ(refreshes(), before + 1) << c.what;
    EXPECT_TRUE(session->state().isLoggedIn) << c.what;
    EXPECT_EQ(session->state().userName, "Mika") << c.what;
    EXPECT_EQ(session->state().lastError, std::nullopt) << c.what;
    const auto stored = storedTokens();
    ASSERT_TRUE(stored) << c.what;
    // The new pair has to be saved, the refresh token included, since RT-0 is used up by then.
    // Over the three cases the stored tokens are AT-1, AT-2 and AT-3.
    EXPECT_EQ(stored->accessToken, "AT-" + std::to_string(issued)) << c.what;
    EXPECT_EQ(stored->refreshToken, "RT-" + std::to_string(issued)) << c.what;
    EXPECT_EQ(service.requests().back().header("Authorization"), "Bearer " + stored->accessToken) << c.what;
  }
}

// A refusal that renewing cannot mend ends the login as start-up does: tokens gone, the account
// and the list gone, the reason shown. A renewal that fails for any other reason keeps the login.
TEST_F(VRoidHubRefusedTokens, ARefusalThatRenewingCannotMendEndsTheLogin) {
  const std::string offline = [] {
    SoupFixtureServer gone;
    return gone.url();
  }();
  // `refreshesSent` counts what reached this service, so it is 0 when the proxy address is dead.
  // `detail` is the service's own wording expected beside the general message when the login ends.
  struct Case {
    const char* what;
    std::string refreshToken;
    std::function<void()> breakIt;
    bool ends;
    size_t refreshesSent;
    std::optional<std::string> detail;
    std::optional<std::string> otherwise;  // the message when the login stays
  };
  // In "expiring token not renewed" AT-0 is still accepted. Moving the clock by 3590 of its 3600
  // seconds leaves 10, less than the minute allowed, so the session renews before the call, and
  // the refusal of that renewal alone ends the login.
  const Case cases[] = {
      {"refresh token revoked", "RT-0", [&] { acceptedTokens.clear(); liveRefreshTokens.clear(); }, true, 1,
       "The refresh token is no longer valid", {}},
      {"client refused", "RT-0", [&] {
         acceptedTokens.clear();
         // This answer has no description, so the detail falls back to the error code itself,
         // "invalid_client".
         service.on("POST", "/v1/vroid/oauth/token", [](const Request&) { return json({{"error", "invalid_client"}}, 401); });
       }, true, 1, "invalid_client", {}},
      {"renewed token refused too", "RT-0", [&] {
         acceptedTokens.clear();
         // The renewal succeeds, but AT-X is not put into `acceptedTokens`, so the retried call is
         // refused as well. One renewal is expected and no more: the session has to give up here
         // and not renew in a loop. The detail then comes from the API's 401.
         service.on("POST", "/v1/vroid/oauth/token", [](const Request&) {
           return json({{"access_token", "AT-X"}, {"token_type", "Bearer"}, {"expires_in", 3600}, {"refresh_token", "RT-X"}});
         });
       }, true, 1, "OAuth unauthorized", {}},
      {"no refresh token", "", [&] { acceptedTokens.clear(); }, true, 0, "OAuth unauthorized", {}},
      {"expiring token not renewed", "RT-0", [&] { clock.advance(time::Seconds(3590.0)); liveRefreshTokens.clear(); }, true, 1,
       "The refresh token is no longer valid", {}},
      {"proxy offline", "RT-0", [&] { acceptedTokens.clear(); config.tokenProxyBaseURL = offline + "/v1/vroid"; }, false, 0, {},
       L10n::t("vroidhub.error.network")},
      {"proxy fault", "RT-0", [&] {
         acceptedTokens.clear();
         // A 502 says nothing about the tokens, so it must not be taken for a refusal. The login
         // and the stored tokens stay and the server error is shown.
         service.on("POST", "/v1/vroid/oauth/token", [](const Request&) { return Response{502, "", {}, "text/plain"}; });
       }, false, 1, {}, L10n::t("vroidhub.error.server", 502)},
  };
  for (const Case& c : cases) {
    const VRoidHubConfig saved = config;
    // The login is made before anything is broken, so each case is about a session that was
    // working.
    auto session = loggedInWithLiveTokens(c.refreshToken);
    const size_t before = refreshes();
    c.breakIt();
    await([&](auto done) { session->reloadModels(done); });
    EXPECT_EQ(refreshes(), before + c.refreshesSent) << c.what;
    if (c.ends) {
      expectLoginEnded(*session, c.what);
      EXPECT_EQ(session->state().lastErrorDetail, c.detail) << c.what;
      // Nothing more is sent for a login that is over.
      const size_t sent = service.requests().size();
      await([&](auto done) { session->reloadModels(done); });
      // With the tokens gone, neither a reload nor another start-up has anything to send, but both
      // still run their callbacks.
      await([&](auto done) { session->ensureBootstrapped(done); });
      EXPECT_EQ(service.requests().size(), sent) << c.what;
    } else {
      EXPECT_TRUE(session->state().isLoggedIn) << c.what;
      EXPECT_TRUE(hasTokens()) << c.what;
      EXPECT_EQ(session->state().lastError, c.otherwise) << c.what;
    }
    config = saved;
    // Two cases replace the token endpoint, so the rotating one is put back for the next case. The
    // token sets are renewed by `loggedInWithLiveTokens`.
    serveRotatingProxy();
    keychain.remove(VRoidHubTokenStore::kService, VRoidHubTokenStore::kAccount);
  }
}

// A download and a reload refused together renew the tokens once: with a refresh token that is
// good for one use, a second renewal would be refused and end a login that is fine.
TEST_F(VRoidHubRefusedTokens, CallsRefusedTogetherShareOneRenewal) {
  auto session = loggedInWithLiveTokens();
  acceptedTokens.clear();
  std::optional<Result<std::filesystem::path, VRoidHubError>> downloaded;
  bool reloaded = false;
  // Both calls start before the loop runs again, so both go out with the revoked AT-0 and are
  // refused. The one that learns of it second has to wait for the renewal already under way,
  // because RT-0 is good for one use.
  session->downloadModelFile(makeModel("m1", "Model"), [&](auto file) { downloaded.emplace(std::move(file)); });
  session->reloadModels([&] { reloaded = true; });
  runUntil([&] { return reloaded && downloaded.has_value(); });
  ASSERT_TRUE(downloaded->ok()) << downloaded->error().errorDescription();
  std::filesystem::remove(downloaded->value());
  // The login itself needed no renewal, so this total is the one shared by both calls.
  EXPECT_EQ(refreshes(), 1u);
  EXPECT_TRUE(session->state().isLoggedIn);
  EXPECT_EQ(listedIds(*session), std::vector<std::string>{"a"});
  EXPECT_EQ(session->state().lastError, std::nullopt);
}

// At start-up too a refused access token is renewed before the stored login is given up.
TEST_F(VRoidHubRefusedTokens, AtStartUpARefusedAccessTokenIsRenewedFirst) {
  liveRefreshTokens = {"RT-0"};
  acceptedTokens.clear();
  // The stored token still has an hour to run, so the renewal cannot come from its age. It has to
  // be caused by the 401 to the account request.
  storeTokens(3600);
  auto session = makeSession();
  await([&](auto done) { session->ensureBootstrapped(done); });
  EXPECT_TRUE(session->state().isLoggedIn);
  EXPECT_EQ(session->state().userName, "Mika");
  EXPECT_EQ(refreshes(), 1u);
  ASSERT_TRUE(storedTokens());
  EXPECT_EQ(storedTokens()->accessToken, "AT-1");
}

// Logging out always ends the login here; when VRoid Hub could not be told, the user learns so.
TEST_F(VRoidHubSessionTest, LogoutSaysWhenVRoidHubCouldNotBeToldToEndTheLogin) {
  const std::string offline = [] {
    SoupFixtureServer gone;
    return gone.url();
  }();
  // When `told` is false and `detail` is unset, any detail text is accepted, because the wording
  // of a network failure is not fixed here.
  struct Case { const char* what; std::function<void()> arrange; bool told; std::optional<std::string> detail; };
  const Case cases[] = {
      {"revoked", [] {}, true, std::nullopt},
      {"proxy fault", [&] {
         // Only the revocation that names the refresh token fails; the other one succeeds. One
         // failure of the two is enough for the user to be told.
         service.on("POST", "/v1/vroid/oauth/revoke", [](const Request& r) {
           if (r.body.find("refresh_token") == std::string::npos) return json(nlohmann::json::object());
           return json({{"error", "server_error"}, {"error_description", "revocation store unavailable"}}, 500);
         });
       }, false, "revocation store unavailable"},
      {"proxy offline", [&] { config.tokenProxyBaseURL = offline + "/v1/vroid"; }, false, std::nullopt},
  };
  for (const Case& c : cases) {
    const VRoidHubConfig saved = config;
    auto session = loggedIn();
    // Comes after the login, so the broken proxy affects the logout alone.
    c.arrange();
    await([&](auto done) { session->logout(done); });
    // These two checks hold for all the cases: the local login and the stored tokens go whatever
    // the service answers.
    EXPECT_FALSE(session->state().isLoggedIn) << c.what;
    EXPECT_FALSE(hasTokens()) << c.what;
    if (c.told) {
      EXPECT_EQ(session->state().lastError, std::nullopt) << c.what;
    } else {
      EXPECT_EQ(session->state().lastError, L10n::t("vroidhub.logout.revoke_failed")) << c.what;
      if (c.detail) EXPECT_EQ(session->state().lastErrorDetail, c.detail) << c.what;
      else EXPECT_TRUE(session->state().lastErrorDetail.has_value()) << c.what;  // the network's own words
    }
    config = saved;
    // Puts back a revocation that succeeds, in place of the failing answer of the proxy fault
    // case.
    service.on("POST", "/v1/vroid/oauth/revoke", [](const Request&) { return json(nlohmann::json::object()); });
  }
}
