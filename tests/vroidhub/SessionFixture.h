#pragma once

// A session over real clients and a loopback service: one libsoup server plays the token proxy and
// the REST API, an in-memory keychain holds the tokens, a fake clock decides their expiry.
#include "ScriptedBrowser.h"
#include "SoupFixtureServer.h"
#include "support/TempDir.h"

#include "platform/defaults/DefaultsDomain.h"
#include "platform/keychain/InMemoryKeychain.h"
#include "platform/time/FakeClock.h"
#include "settings/ScopedConnection.h"
#include "vroidhub/VRoidHubSession.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>

namespace kanvel::vroidhub_testing {

inline void runUntil(const std::function<bool()>& done) {
  while (!done()) g_main_context_iteration(nullptr, TRUE);
}

inline SoupFixtureServer::Response json(const nlohmann::json& body, int status = 200) {
  return {status, body.dump(), {}, "application/json"};
}

inline nlohmann::json modelJSON(const std::string& id, const std::string& name, std::optional<bool> downloadable = std::nullopt) {
  nlohmann::json model = {{"id", id}, {"name", name}};
  if (downloadable) model["is_downloadable"] = *downloadable;
  return model;
}

// A page in the service's envelope, with a next link when `next` is given.
inline SoupFixtureServer::Response page(const std::vector<nlohmann::json>& models, std::optional<std::string> next = std::nullopt) {
  nlohmann::json body = {{"data", models}};
  if (next) body["_links"] = {{"next", {{"href", "/api/account/character_models?max_id=" + *next}}}};
  return json(body);
}

class SessionFixture : public ::testing::Test {
 protected:
  static constexpr const char* kOwnList = "/api/account/character_models";
  static constexpr const char* kHeartList = "/api/hearts";

  SessionFixture() : store(keychain), browser(center), defaults("com.tessaforge.kanvel", home.path()), downloads(home.path()) {
    config.baseURL = service.url();
    config.clientId = "AbCdEfGhIjKlMnOpQrStUvWxYz0123456789-_AbCdE";
    config.tokenProxyBaseURL = service.url() + "/v1/vroid";
    service.on("GET", "/authorize/confirm", [](const SoupFixtureServer::Request& request) {
      const size_t at = request.query.find("state=");
      const std::string state = request.query.substr(at + 6, request.query.find('&', at) - at - 6);
      return SoupFixtureServer::Response{302, "", {{"Location", "kanvel://oauth/vroidhub/callback?code=C&state=" + state}}, "text/plain"};
    });
    service.on("POST", "/v1/vroid/oauth/token", [](const SoupFixtureServer::Request&) {
      return json({{"access_token", "AT-1"}, {"token_type", "Bearer"}, {"expires_in", 3600}, {"refresh_token", "RT-1"}});
    });
    service.on("POST", "/v1/vroid/oauth/revoke", [](const SoupFixtureServer::Request&) { return json(nlohmann::json::object()); });
    service.on("GET", "/api/account", [](const SoupFixtureServer::Request&) {
      return json({{"data", {{"user_detail", {{"user", {{"id", "u1"}, {"name", "Mika"}}}}}}}});
    });
    service.on("GET", kOwnList, [](const SoupFixtureServer::Request&) { return page({modelJSON("m1", "Own one")}); });
    service.on("GET", kHeartList, [](const SoupFixtureServer::Request&) { return page({modelJSON("h1", "Hearted one")}); });
    oauth = std::make_unique<VRoidHubOAuthClient>(
        VRoidHubOAuthClient::Dependencies{[this] { return config; }, store, center, browser.launcher(), clock});
    api = std::make_unique<VRoidHubAPIClient>([this] { return config; });
  }

  std::unique_ptr<VRoidHubSession> makeSession() {
    auto made = std::make_unique<VRoidHubSession>(
        VRoidHubSession::Dependencies{[this] { return config; }, *oauth, *api, store, defaults, clock, downloads});
    changes = 0;
    connection = made->signalChanged.connect([this] { ++changes; });
    return made;
  }

  // Stores tokens whose access token expires `seconds` from the fake clock's now.
  void storeTokens(double seconds, const std::string& access = "AT-0") {
    const VRoidHubTokenBundle bundle{access, "RT-0", clock.wallNow() + time::Seconds(seconds)};
    keychain.save(VRoidHubTokenStore::kService, VRoidHubTokenStore::kAccount, VRoidHubTokenStore::encodeDocument(bundle));
  }
  bool hasTokens() {
    return keychain.load(VRoidHubTokenStore::kService, VRoidHubTokenStore::kAccount).status == platform::keychain::KeychainStatus::success;
  }

  // Runs `operation` with a completion and waits for it.
  template <class Operation>
  void await(Operation operation) {
    bool finished = false;
    operation([&finished] { finished = true; });
    runUntil([&finished] { return finished; });
  }

  std::vector<std::string> listedIds(const VRoidHubSession& session) const {
    std::vector<std::string> ids;
    for (const auto& model : session.state().models) ids.push_back(model.id);
    return ids;
  }

  testing::TempDir home;
  SoupFixtureServer service;
  VRoidHubConfig config;
  platform::keychain::InMemoryKeychain keychain;
  VRoidHubTokenStore store;
  VRoidHubCallbackCenter center;
  ScriptedBrowser browser;
  time::FakeClock clock;
  platform::DefaultsDomain defaults;
  VRoidHubDownloadFolder downloads;
  std::unique_ptr<VRoidHubOAuthClient> oauth;
  std::unique_ptr<VRoidHubAPIClient> api;
  int changes = 0;
  ScopedConnection connection;
};

}  // namespace kanvel::vroidhub_testing
