#pragma once

#include "platform/dispatch/WeakFactory.h"
#include "platform/result/Result.h"
#include "platform/time/Clock.h"
#include "vroidhub/VRoidHubBrowserLauncher.h"
#include "vroidhub/VRoidHubCallbackCenter.h"
#include "vroidhub/VRoidHubConfig.h"
#include "vroidhub/VRoidHubDecoding.h"
#include "vroidhub/VRoidHubError.h"
#include "vroidhub/VRoidHubHTTPClient.h"
#include "vroidhub/VRoidHubPKCE.h"
#include "vroidhub/VRoidHubRecords.h"
#include "vroidhub/VRoidHubTokenBundle.h"
#include "vroidhub/VRoidHubTokenStore.h"

#include <functional>
#include <string>

namespace kanvel {

// Obtains, renews and gives up the user's VRoid Hub tokens: the authorization-code flow with PKCE
// (S256) through the default browser, with the token exchange, refresh and revocation sent to the
// maker's token proxy (no client secret leaves the machine). Keeps no state of its own between
// operations; main thread only.
class VRoidHubOAuthClient {
 public:
  using ConfigSource = std::function<VRoidHubConfig()>;
  using BundleDone = std::function<void(Result<VRoidHubTokenBundle, VRoidHubError>)>;
  using RevokeDone = std::function<void(Result<void, VRoidHubError>)>;

  struct Dependencies {
    ConfigSource config;
    VRoidHubTokenStore& tokenStore;
    VRoidHubCallbackCenter& callbackCenter;
    VRoidHubBrowserLauncher browser;
    time::Clock& clock;
    vroidhub_pkce::RandomSource random = vroidhub_pkce::systemRandom;
  };

  explicit VRoidHubOAuthClient(Dependencies dependencies);

  // Opens the authorization page, waits for the browser's callback, exchanges the code and stores
  // the tokens. Fails before opening anything when not configured.
  void login(BundleDone done);
  // A new bundle from the refresh token, stored; a reply without a new refresh token keeps the old
  // one. A failure leaves the stored tokens as they were.
  void refresh(const VRoidHubTokenBundle& current, BundleDone done);
  // Revokes the access and the refresh token, then clears the store whatever the proxy answered.
  // Succeeds only when both revocations were accepted; the tokens are cleared either way.
  void revoke(const VRoidHubTokenBundle& current, RevokeDone done);

  // The authorization page with its seven-pair query.
  static std::string authorizeURL(const VRoidHubConfig& config, const std::string& state, const std::string& challenge);
  // The code of a browser callback, after checking its state, its error and its code.
  static Result<std::string, VRoidHubError> readCallback(const std::string& url, const std::string& expectedState);
  // The proxy base and a relative path joined as text with one "/".
  static std::string proxyURL(const std::string& base, const std::string& path);

 private:
  void awaitCallback(const VRoidHubConfig& config, const std::string& verifier, const std::string& state, BundleDone done);
  void exchangeCode(const VRoidHubConfig& config, const std::string& code, const std::string& verifier, BundleDone done);
  void requestTokens(const VRoidHubConfig& config, const std::string& body, vroidhub_decoding::RefreshTokenRule rule,
                     std::function<void(Result<VRoidHubOAuthTokenResponse, VRoidHubError>)> done);
  void saveAndReturn(VRoidHubTokenBundle bundle, BundleDone done);
  VRoidHubHTTPRequest proxyRequest(const VRoidHubConfig& config, const std::string& path, const std::string& body) const;

  Dependencies deps_;
  VRoidHubHTTPClient http_;
  WeakFactory<VRoidHubOAuthClient> weakFactory_{this};
};

}  // namespace kanvel
