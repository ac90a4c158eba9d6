// The OAuth and REST clients against loopback fixtures: a token proxy and service (one libsoup
// server), a file host (a second one), a scripted browser and an in-memory keychain.
#include "VRoidHubErrorPrinting.h"
#include "ScriptedBrowser.h"
#include "SoupFixtureServer.h"

#include "platform/files/AppPaths.h"
#include "platform/keychain/InMemoryKeychain.h"
#include "platform/time/FakeClock.h"
#include "vroidhub/VRoidHubAPIClient.h"
#include "vroidhub/VRoidHubOAuthClient.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kanvel;
using Kind = VRoidHubError::Kind;
using Request = SoupFixtureServer::Request;
using Response = SoupFixtureServer::Response;
using Pairs = std::vector<std::pair<std::string, std::string>>;
using vroidhub_testing::ScriptedBrowser;

namespace {

template <class Predicate>
void runUntil(Predicate done) {
  while (!done()) g_main_context_iteration(nullptr, TRUE);
}

// Waits for one asynchronous answer of type T.
template <class T>
struct Answer {
  std::optional<T> value;
  std::function<void(T)> callback() {
    return [this](T answer) { value.emplace(std::move(answer)); };
  }
  T wait() {
    runUntil([this] { return value.has_value(); });
    return *value;
  }
};

Pairs formPairs(const std::string& text) {
  Pairs pairs;
  std::stringstream stream(text);
  std::string item;
  while (std::getline(stream, item, '&')) {
    const size_t equals = item.find('=');
    g_autofree char* key = g_uri_unescape_string(item.substr(0, equals).c_str(), nullptr);
    g_autofree char* value = g_uri_unescape_string(equals == std::string::npos ? "" : item.substr(equals + 1).c_str(), nullptr);
    pairs.emplace_back(key, value);
  }
  return pairs;
}

std::string gzip(const std::string& data) {
  g_autoptr(GZlibCompressor) compressor = g_zlib_compressor_new(G_ZLIB_COMPRESSOR_FORMAT_GZIP, 9);
  std::string out(data.size() + 1024, '\0');
  gsize read = 0, written = 0;
  g_autoptr(GError) error = nullptr;
  g_converter_convert(G_CONVERTER(compressor), data.data(), data.size(), out.data(), out.size(), G_CONVERTER_INPUT_AT_END, &read, &written, &error);
  EXPECT_EQ(error, nullptr);
  out.resize(written);
  return out;
}

std::string closedPortURL() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

Response json(const nlohmann::json& body, int status = 200) { return {status, body.dump(), {}, "application/json"}; }

const char* kTokenReply = R"({"access_token": "AT-1", "token_type": "Bearer", "expires_in": 3600, "refresh_token": "RT-1"})";

class VRoidHubNetwork : public ::testing::Test {
 protected:
  VRoidHubNetwork() : store(keychain), browser(center) {
    config.baseURL = service.url();
    config.clientId = "AbCdEfGhIjKlMnOpQrStUvWxYz0123456789-_AbCdE";
    config.tokenProxyBaseURL = service.url() + "/v1/vroid";
    service.on("GET", "/authorize/confirm", [this](const Request& request) {
      std::string state;
      for (const auto& [key, value] : formPairs(request.query)) {
        if (key == "state") state = value;
      }
      return Response{302, "", {{"Location", "kanvel://oauth/vroidhub/callback?code=" + callbackCode + "&state=" + state}}, "text/plain"};
    });
    service.on("POST", "/v1/vroid/oauth/token", [this](const Request&) { return tokenResponse; });
    service.on("POST", "/v1/vroid/oauth/revoke", [](const Request&) { return Response{200, "", {}, "text/plain"}; });
  }

  std::unique_ptr<VRoidHubOAuthClient> oauthClient() {
    return std::make_unique<VRoidHubOAuthClient>(VRoidHubOAuthClient::Dependencies{
        [this] { return config; }, store, center, browser.launcher(), clock});
  }
  std::unique_ptr<VRoidHubAPIClient> apiClient(VRoidHubDownloadLimits limits = {}) {
    return std::make_unique<VRoidHubAPIClient>([this] { return config; }, limits);
  }
  std::optional<VRoidHubTokenBundle> stored() {
    auto raw = keychain.load(VRoidHubTokenStore::kService, VRoidHubTokenStore::kAccount);
    if (raw.status != platform::keychain::KeychainStatus::success) return std::nullopt;
    return VRoidHubTokenStore::decodeDocument(raw.secret);
  }
  Result<VRoidHubTokenBundle, VRoidHubError> login(VRoidHubOAuthClient& client) {
    Answer<Result<VRoidHubTokenBundle, VRoidHubError>> answer;
    client.login(answer.callback());
    return answer.wait();
  }

  SoupFixtureServer service;
  VRoidHubConfig config;
  platform::keychain::InMemoryKeychain keychain;
  VRoidHubTokenStore store;
  VRoidHubCallbackCenter center;
  ScriptedBrowser browser;
  time::FakeClock clock;
  std::string callbackCode = "CODE-1";
  Response tokenResponse{200, kTokenReply, {}, "application/json"};
};

const VRoidHubTokenBundle kStoredBundle{"AT-0", "RT-0", time::WallTime(time::Seconds(1.0))};

// An envelope error from a reply outside 2xx keeps the reply's status.
VRoidHubError refusal(int status, std::string code, std::string message) {
  VRoidHubError error = VRoidHubError::api(std::move(code), std::move(message));
  error.status = status;
  return error;
}

}  // namespace

TEST_F(VRoidHubNetwork, LoginRunsTheBrowserFlowAndStoresTheTokens) {
  auto client = oauthClient();
  ::testing::internal::CaptureStderr();
  auto outcome = login(*client);
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(outcome.ok()) << outcome.error().errorDescription();
  const VRoidHubTokenBundle expected{"AT-1", "RT-1", clock.wallNow() + time::Seconds(3600.0)};
  EXPECT_EQ(outcome.value(), expected);
  EXPECT_EQ(stored(), expected);

  const auto authorize = service.requestsTo("/authorize/confirm");
  ASSERT_EQ(authorize.size(), 1u);
  const Pairs query = formPairs(authorize[0].query);
  std::vector<std::string> keys;
  for (const auto& pair : query) keys.push_back(pair.first);
  EXPECT_EQ(keys, (std::vector<std::string>{"response_type", "client_id", "redirect_uri", "scope", "state", "code_challenge", "code_challenge_method"}));
  EXPECT_NE(authorize[0].query.find("redirect_uri=kanvel%3A%2F%2Foauth%2Fvroidhub%2Fcallback&"), std::string::npos);
  EXPECT_EQ(query[1].second, config.clientId);
  EXPECT_EQ(query[4].second.size(), 64u);

  const auto token = service.requestsTo("/v1/vroid/oauth/token");
  ASSERT_EQ(token.size(), 1u);
  const Pairs body = formPairs(token[0].body);
  ASSERT_EQ(body.size(), 4u);
  EXPECT_EQ(body[0], (std::pair<std::string, std::string>{"redirect_uri", "kanvel://oauth/vroidhub/callback"}));
  EXPECT_EQ(body[1], (std::pair<std::string, std::string>{"grant_type", "authorization_code"}));
  EXPECT_EQ(body[2], (std::pair<std::string, std::string>{"code", "CODE-1"}));
  EXPECT_EQ(body[3].first, "code_verifier");
  EXPECT_EQ(vroidhub_pkce::makeCodeChallenge(body[3].second), query[5].second);
  EXPECT_EQ(token[0].header("X-Api-Version"), "11");
  EXPECT_EQ(token[0].header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_FALSE(token[0].hasHeader("Authorization"));

  // The log names the page, never its state or challenge.
  EXPECT_NE(log.find("VRoid Hub authorize URL: " + service.url() + "/authorize/confirm"), std::string::npos) << log;
  EXPECT_EQ(log.find(query[4].second), std::string::npos) << log;
  EXPECT_EQ(log.find("code_challenge"), std::string::npos) << log;
  EXPECT_FALSE(center.isAwaitingBrowserCallback());
}

TEST_F(VRoidHubNetwork, WithoutARegisteredClientNothingIsOpenedOrSent) {
  for (auto change : std::vector<std::function<void()>>{[this] { config.clientId.clear(); }, [this] { config.tokenProxyBaseURL.clear(); },
                                                        [this] { config.tokenProxyBaseURL = "http://proxy.example/v1/vroid"; }}) {
    const VRoidHubConfig saved = config;
    change();
    auto client = oauthClient();
    auto outcome = login(*client);
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error().kind, Kind::notConfigured);
    Answer<Result<VRoidHubTokenBundle, VRoidHubError>> refreshed;
    client->refresh(kStoredBundle, refreshed.callback());
    EXPECT_EQ(refreshed.wait().error().kind, Kind::notConfigured);
    config = saved;
  }
  EXPECT_TRUE(browser.openedURLs.empty());
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(VRoidHubNetwork, ABrowserThatCannotOpenCancelsTheLogin) {
  browser.opens = false;
  auto client = oauthClient();
  auto outcome = login(*client);
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error().kind, Kind::cancelled);
  EXPECT_FALSE(center.isAwaitingBrowserCallback());
}

TEST_F(VRoidHubNetwork, ASecondLoginCancelsTheFirstAndAFailedRandomSourceStartsNone) {
  auto client = oauthClient();
  browser.opens = true;
  // The first login's browser never comes back: its launcher is replaced by one that does nothing.
  VRoidHubOAuthClient waiting({[this] { return config; }, store, center, [](const std::string&, std::function<void(bool)> done) { done(true); }, clock});
  Answer<Result<VRoidHubTokenBundle, VRoidHubError>> first;
  waiting.login(first.callback());
  ASSERT_TRUE(center.isAwaitingBrowserCallback());
  auto second = login(*client);
  EXPECT_EQ(first.wait().error().kind, Kind::cancelled);
  EXPECT_TRUE(second.ok());

  VRoidHubOAuthClient broken({[this] { return config; }, store, center, browser.launcher(), clock, [](uint8_t*, size_t) { return false; }});
  const size_t opened = browser.openedURLs.size();
  auto failed = login(broken);
  EXPECT_EQ(failed.error().kind, Kind::randomUnavailable);
  EXPECT_EQ(browser.openedURLs.size(), opened);
}

TEST_F(VRoidHubNetwork, FailedTokenRepliesLeaveTheStoredTokens) {
  ASSERT_TRUE(keychain.save(VRoidHubTokenStore::kService, VRoidHubTokenStore::kAccount, VRoidHubTokenStore::encodeDocument(kStoredBundle)).ok());
  struct Case { Response reply; VRoidHubError error; };
  const Case cases[] = {
      {{401, "invalid_grant", {}, "text/plain"}, VRoidHubError::http(401, "invalid_grant")},
      {{200, R"({"access_token": "a", "expires_in": 1})", {}, "application/json"}, VRoidHubError::of(Kind::decoding)},
      {{500, "\xff\xfe", {}, "text/plain"}, VRoidHubError::http(500, "")},
  };
  auto client = oauthClient();
  for (const Case& c : cases) {
    tokenResponse = c.reply;
    auto outcome = login(*client);
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error(), c.error);
    EXPECT_EQ(stored(), kStoredBundle);
  }
  tokenResponse = {200, kTokenReply, {}, "application/json"};
  keychain.failSaves(platform::keychain::KeychainStatus::locked);
  auto unsaved = login(*client);
  EXPECT_EQ(unsaved.error().kind, Kind::keychain);
  EXPECT_EQ(stored(), kStoredBundle);
}

TEST_F(VRoidHubNetwork, RefreshKeepsTheRefreshTokenWhenTheReplyHasNone) {
  auto client = oauthClient();
  struct Case { const char* reply; std::string refreshToken; };
  const Case cases[] = {
      {R"({"access_token": "AT-2", "expires_in": 60})", "RT-0"},
      {R"({"access_token": "AT-2", "expires_in": 60, "refresh_token": "RT-2"})", "RT-2"},
  };
  for (const Case& c : cases) {
    tokenResponse = {200, c.reply, {}, "application/json"};
    Answer<Result<VRoidHubTokenBundle, VRoidHubError>> answer;
    client->refresh(kStoredBundle, answer.callback());
    auto outcome = answer.wait();
    ASSERT_TRUE(outcome.ok()) << c.reply;
    const VRoidHubTokenBundle expected{"AT-2", c.refreshToken, clock.wallNow() + time::Seconds(60.0)};
    EXPECT_EQ(outcome.value(), expected);
    EXPECT_EQ(stored(), expected);
  }
  const auto requests = service.requestsTo("/v1/vroid/oauth/token");
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(formPairs(requests[0].body), (Pairs{{"redirect_uri", "kanvel://oauth/vroidhub/callback"}, {"grant_type", "refresh_token"}, {"refresh_token", "RT-0"}}));
}

TEST_F(VRoidHubNetwork, RevokeSendsBothTokensAndClearsTheStore) {
  ASSERT_TRUE(keychain.save(VRoidHubTokenStore::kService, VRoidHubTokenStore::kAccount, VRoidHubTokenStore::encodeDocument(kStoredBundle)).ok());
  auto client = oauthClient();
  Answer<Result<void, VRoidHubError>> answer;
  client->revoke(kStoredBundle, answer.callback());
  EXPECT_TRUE(answer.wait().ok());
  EXPECT_FALSE(stored());
  auto revocations = service.requestsTo("/v1/vroid/oauth/revoke");
  ASSERT_EQ(revocations.size(), 2u);
  std::sort(revocations.begin(), revocations.end(), [](const Request& a, const Request& b) { return a.body < b.body; });
  EXPECT_EQ(formPairs(revocations[0].body), (Pairs{{"token", "AT-0"}}));
  EXPECT_EQ(formPairs(revocations[1].body), (Pairs{{"token", "RT-0"}, {"token_type_hint", "refresh_token"}}));
  for (const auto& request : revocations) {
    EXPECT_EQ(request.header("Authorization"), "Bearer AT-0");
  }
}

TEST_F(VRoidHubNetwork, AFailedRevocationIsReportedAndTheTokensAreClearedAnyway) {
  struct Case { std::function<void()> arrange; Kind kind; };
  const Case cases[] = {
      {[this] { config.tokenProxyBaseURL = closedPortURL() + "/v1/vroid"; }, Kind::transport},
      {[this] { config.tokenProxyBaseURL = service.url() + "/v1/vroid";
                service.on("POST", "/v1/vroid/oauth/revoke", [](const Request& r) {
          return Response{r.body.find("refresh_token") != std::string::npos ? 500 : 200, "", {}, "text/plain"};
        }); }, Kind::http},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(keychain.save(VRoidHubTokenStore::kService, VRoidHubTokenStore::kAccount, VRoidHubTokenStore::encodeDocument(kStoredBundle)).ok());
    c.arrange();
    auto client = oauthClient();
    Answer<Result<void, VRoidHubError>> answer;
    client->revoke(kStoredBundle, answer.callback());
    auto outcome = answer.wait();
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error().kind, c.kind);
    EXPECT_FALSE(stored());
  }
}

TEST_F(VRoidHubNetwork, AccountRepliesAndTheirFailures) {
  const nlohmann::json account = {{"data", {{"user_detail", {{"user", {{"id", "u1"}, {"name", "Mika"}}}}}}}};
  struct Case { Response reply; std::optional<VRoidHubError> error; };
  const Case cases[] = {
      {json(account), std::nullopt},
      {{429, "Too Many Requests", {}, "text/plain"}, VRoidHubError::http(429, "Too Many Requests")},
      {json({{"error", {{"code", "RATE"}, {"message", "slow"}}}}, 429), VRoidHubError::http(429, R"({"error":{"code":"RATE","message":"slow"}})")},
      {{500, "<html>oops</html>", {}, "text/html"}, VRoidHubError::http(500, "<html>oops</html>")},
      {json({{"error", {{"code", "INTERNAL"}, {"message", "Something broke"}}}}, 500), refusal(500, "INTERNAL", "Something broke")},
      {json({{"error", {{"code", "UNAUTHORIZED"}}}}, 401), refusal(401, "UNAUTHORIZED", "UNAUTHORIZED")},
      {json({{"data", account["data"]}, {"error", {{"code", "E"}}}}), refusal(200, "E", "E")},
      {json({{"data", account["data"]}, {"error", {{"message", "no code"}}}}), std::nullopt},
      {json({{"data", nullptr}}), VRoidHubError::of(Kind::decoding)},
      {{200, "not json", {}, "text/plain"}, VRoidHubError::of(Kind::decoding)},
  };
  auto client = apiClient();
  for (const Case& c : cases) {
    service.on("GET", "/api/account", [&c](const Request&) { return c.reply; });
    Answer<Result<VRoidHubCurrentUser, VRoidHubError>> answer;
    client->fetchAccount("AT-1", answer.callback());
    auto outcome = answer.wait();
    if (!c.error) {
      ASSERT_TRUE(outcome.ok()) << c.reply.body;
      EXPECT_EQ(outcome.value().userDetail.user.name, "Mika");
    } else {
      ASSERT_FALSE(outcome.ok()) << c.reply.body;
      EXPECT_EQ(outcome.error(), *c.error) << c.reply.body;
    }
  }
  const auto request = service.requestsTo("/api/account").front();
  EXPECT_EQ(request.header("Authorization"), "Bearer AT-1");
  EXPECT_EQ(request.header("X-Api-Version"), "11");
  EXPECT_FALSE(request.hasHeader("Accept-Encoding"));
  EXPECT_FALSE(request.hasHeader("Content-Type"));
}

TEST_F(VRoidHubNetwork, ListsPageThroughRelativeAndAbsoluteNextLinks) {
  const nlohmann::json page = {{"id", "m1"}, {"name", "One"}};
  service.on("GET", "/api/account/character_models", [&](const Request& request) {
    if (request.query.find("max_id") == std::string::npos) {
      return json({{"data", {page}}, {"_links", {{"next", {{"href", "/api/account/character_models?max_id=123&count=24"}}}}}});
    }
    return json({{"data", nlohmann::json::array()}, {"_links", {{"next", {{"href", ""}}}}}});
  });
  service.on("GET", "/api/hearts", [&](const Request&) {
    return json({{"data", {page, page}}, {"_links", {{"next", {{"href", config.baseURL + "/api/hearts?count=24&max_id=h9&max_id=h10"}}}}}});
  });
  auto client = apiClient();
  using PageResult = Result<VRoidHubAPIClient::ModelPage, VRoidHubError>;
  Answer<PageResult> first;
  client->fetchAccountCharacterModels("AT", std::nullopt, 24, "all", first.callback());
  auto firstPage = first.wait();
  ASSERT_TRUE(firstPage.ok());
  EXPECT_EQ(firstPage.value().models.size(), 1u);
  EXPECT_EQ(firstPage.value().nextMaxId, "123");
  Answer<PageResult> second;
  client->fetchAccountCharacterModels("AT", firstPage.value().nextMaxId, 24, "all", second.callback());
  auto secondPage = second.wait();
  ASSERT_TRUE(secondPage.ok());
  EXPECT_TRUE(secondPage.value().models.empty());
  EXPECT_FALSE(secondPage.value().nextMaxId);

  Answer<PageResult> hearts;
  client->fetchHeartCharacterModels("AT", std::nullopt, 24, hearts.callback());
  auto heartPage = hearts.wait();
  ASSERT_TRUE(heartPage.ok());
  EXPECT_EQ(heartPage.value().models.size(), 2u);
  EXPECT_EQ(heartPage.value().nextMaxId, "h9");
  Answer<PageResult> moreHearts;
  client->fetchHeartCharacterModels("AT", std::string("h9"), 24, moreHearts.callback());
  EXPECT_TRUE(moreHearts.wait().ok());

  const auto own = service.requestsTo("/api/account/character_models");
  ASSERT_EQ(own.size(), 2u);
  EXPECT_EQ(own[0].query, "count=24&publication=all");
  EXPECT_EQ(own[1].query, "count=24&publication=all&max_id=123");
  const auto hearted = service.requestsTo("/api/hearts");
  ASSERT_EQ(hearted.size(), 2u);
  EXPECT_EQ(hearted[0].query, "application_id=" + config.clientId + "&count=24");
  EXPECT_EQ(hearted[1].query, "application_id=" + config.clientId + "&count=24&max_id=h9");
}

TEST(VRoidHubAPIClient, NextMaxId) {
  const std::string base = "https://hub.example";
  struct Case { std::optional<std::string> href; std::optional<std::string> cursor; };
  const Case cases[] = {
      {"/api/hearts?max_id=123&count=24", "123"},
      {"https://hub.example/api/hearts?max_id=123&count=24", "123"},
      {"/api/hearts?count=24", std::nullopt},
      {"", std::nullopt},
      {std::nullopt, std::nullopt},
      {"/api/hearts?max_id=1&max_id=2", "1"},
      {"/api/hearts?max_id", std::nullopt},
      {"/api/hearts?max_id=", std::nullopt},
      {"/api/hearts", std::nullopt},
      {"?max_id=a%20b", "a b"},
  };
  for (const Case& c : cases) {
    VRoidHubLinks links{VRoidHubLinkHref{c.href}};
    EXPECT_EQ(VRoidHubAPIClient::nextMaxId(links, base), c.cursor) << c.href.value_or("(none)");
  }
  EXPECT_FALSE(VRoidHubAPIClient::nextMaxId(std::nullopt, base));
  EXPECT_FALSE(VRoidHubAPIClient::nextMaxId(VRoidHubLinks{}, base));
}

class VRoidHubDownload : public VRoidHubNetwork {
 protected:
  VRoidHubDownload() {
    fileContent = std::string(200000, 'v') + "glTF-binary";
    service.on("POST", "/api/download_licenses", [](const Request&) { return json({{"data", {{"id", "lic/1 x"}}}}); });
    service.on("GET", "/api/download_licenses/lic%2F1%20x/download", [this](const Request&) {
      return Response{302, "", {{"Location", fileHost.url() + "/files/model.vrm?sig=1"}}, "text/plain"};
    });
    service.on("DELETE", "/api/download_licenses/lic%2F1%20x", [](const Request&) { return Response{500, "", {}, "text/plain"}; });
    serveGzippedFile();
  }

  void serveGzippedFile() {
    fileHost.on("GET", "/files/model.vrm", [this](const Request&) {
      return Response{200, gzip(fileContent), {{"Content-Encoding", "gzip"}}, "application/octet-stream"};
    });
  }

  Result<VRoidHubDownloadedFile, VRoidHubError> download(VRoidHubAPIClient& client, const std::string& modelId = "12345") {
    Answer<Result<VRoidHubDownloadedFile, VRoidHubError>> answer;
    client.downloadVRM(modelId, "AT-1", answer.callback());
    return answer.wait();
  }

  SoupFixtureServer fileHost;
  std::string fileContent;
};

TEST_F(VRoidHubDownload, FollowsTheRedirectWithoutCredentialsAndStreamsToAPrivateFile) {
  auto client = apiClient();
  auto outcome = download(*client);
  ASSERT_TRUE(outcome.ok()) << outcome.error().errorDescription() << " " << outcome.error().message;
  const auto& file = outcome.value();
  EXPECT_EQ(readFile(file.path), fileContent);
  EXPECT_EQ(file.size, fileContent.size());
  EXPECT_EQ(file.path.parent_path(), files::privateTemporaryDirectory());
  struct stat info{};
  ASSERT_EQ(stat(file.path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  std::filesystem::remove(file.path);

  const auto licence = service.requestsTo("/api/download_licenses").front();
  EXPECT_EQ(licence.method, "POST");
  EXPECT_EQ(licence.body, R"({"character_model_id":"12345"})");
  EXPECT_EQ(licence.header("Content-Type"), "application/json");
  EXPECT_FALSE(licence.hasHeader("Accept-Encoding"));
  const auto fileRequest = service.requestsTo("/api/download_licenses/lic%2F1%20x/download").front();
  EXPECT_EQ(fileRequest.header("Authorization"), "Bearer AT-1");
  EXPECT_EQ(fileRequest.header("Accept-Encoding"), "gzip");

  ASSERT_EQ(fileHost.requests().size(), 1u);
  const auto& hop = fileHost.requests().front();
  EXPECT_EQ(hop.query, "sig=1");
  EXPECT_FALSE(hop.hasHeader("Authorization"));
  EXPECT_FALSE(hop.hasHeader("X-Api-Version"));

  // The licence is deleted afterwards; its failure does not matter.
  runUntil([&] { return !service.requestsTo("/api/download_licenses/lic%2F1%20x").empty(); });
  EXPECT_EQ(service.requestsTo("/api/download_licenses/lic%2F1%20x").front().method, "DELETE");
}

TEST_F(VRoidHubDownload, FailedDownloadsLeaveNoFileAndKeepTheLicence) {
  struct Case { const char* what; std::function<void()> arrange; uint64_t limit; VRoidHubError error; };
  const Case cases[] = {
      {"file host 404", [this] { fileHost.on("GET", "/files/model.vrm", [](const Request&) { return Response{404, "gone", {}, "text/plain"}; }); },
       512ull << 20, VRoidHubError::http(404, "")},
      {"empty file", [this] { fileHost.on("GET", "/files/model.vrm", [](const Request&) { return Response{200, "", {}, "application/octet-stream"}; }); },
       512ull << 20, VRoidHubError::http(200, "")},
      {"past the limit after unpacking", [this] { serveGzippedFile(); }, 100000, VRoidHubError::downloadFailed("file larger than the limit")},
      {"declared past the limit", [this] { fileHost.on("GET", "/files/model.vrm", [this](const Request&) { return Response{200, fileContent, {}, "application/octet-stream"}; }); },
       1000, VRoidHubError::downloadFailed("file larger than the limit")},
      {"redirect to cleartext elsewhere", [this] { service.on("GET", "/api/download_licenses/lic%2F1%20x/download", [](const Request&) {
          return Response{302, "", {{"Location", "http://files.example/model.vrm"}}, "text/plain"}; }); },
       512ull << 20, VRoidHubError::downloadFailed("redirect to an insecure location")},
  };
  const auto folder = files::privateTemporaryDirectory();
  for (const Case& c : cases) {
    c.arrange();
    auto client = apiClient({c.limit, 5});
    auto outcome = download(*client);
    ASSERT_FALSE(outcome.ok()) << c.what;
    EXPECT_EQ(outcome.error(), c.error) << c.what;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      EXPECT_EQ(entry.path().filename().string().find("vroidhub-download"), std::string::npos) << c.what << ": " << entry.path();
    }
  }
  EXPECT_TRUE(service.requestsTo("/api/download_licenses/lic%2F1%20x").empty());
}

TEST_F(VRoidHubDownload, ALicenceRefusalEndsTheDownloadBeforeAnyFileRequest) {
  service.on("POST", "/api/download_licenses", [](const Request&) { return json({{"error", {{"code", "FORBIDDEN"}, {"message", "Not yours"}}}}, 403); });
  auto client = apiClient();
  auto outcome = download(*client);
  EXPECT_EQ(outcome.error(), refusal(403, "FORBIDDEN", "Not yours"));
  EXPECT_TRUE(fileHost.requests().empty());
}
