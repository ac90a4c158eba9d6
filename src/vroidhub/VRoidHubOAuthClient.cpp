/*
 * Runs the browser login, the renewal and the revocation of VRoid Hub tokens as chains of
 * callbacks. A login checks the settings, draws a verifier and a state, waits on the callback
 * center, reads the code from the callback URL, trades it with the verifier for tokens and saves
 * the bundle before answering. A refresh joins that path at the token request, which both share.
 * Revocation sends two requests and clears the store once both are settled. Callbacks carry their
 * data as captured copies, and weak references end a login or refresh quietly when the client is
 * gone.
 */
#include "vroidhub/VRoidHubOAuthClient.h"

#include "platform/log/Log.h"

#include <glib.h>

#include <algorithm>
#include <map>
#include <memory>

namespace kanvel {
namespace {

using BundleResult = Result<VRoidHubTokenBundle, VRoidHubError>;
using TokenReply = Result<VRoidHubOAuthTokenResponse, VRoidHubError>;

// The authorize path is appended straight to the base URL and so brings its own slash; the two
// proxy paths have none, because `proxyURL` supplies the separator.
constexpr const char* kAuthorizePath = "/authorize/confirm";
constexpr const char* kTokenPath = "oauth/token";
constexpr const char* kRevokePath = "oauth/revoke";

VRoidHubError failure(VRoidHubError::Kind kind) { return VRoidHubError::of(kind); }

// GLib returns null for a malformed escape or one that decodes to a zero byte, and the text is
// then kept undecoded: "a%20b" gives "a b", while "a%zz" stays as it is.
std::string percentDecoded(std::string_view text) {
  g_autofree char* decoded = g_uri_unescape_segment(text.data(), text.data() + text.size(), nullptr);
  return decoded != nullptr ? std::string(decoded) : std::string(text);
}

// The first item of each name; an item without "=" has no value. "+" stays "+".
std::map<std::string, std::optional<std::string>> queryItems(const std::string& url) {
  std::map<std::string, std::optional<std::string>> items;
  const size_t mark = url.find('?');
  if (mark == std::string::npos) return items;
  // Cuts out the text between "?" and "#": in "x?a=1&b#f" they sit at 1 and 7, so 5 characters
  // remain, "a=1&b". Without a "#" the count is huge and `substr` stops at the end of the URL.
  const std::string query = url.substr(mark + 1, url.find('#', mark) - mark - 1);
  size_t start = 0;
  // With no "&" left, `end` is the query's length and the next `start` lies past it, which ends
  // the loop. An empty query still passes once and yields one item with an empty name.
  while (start <= query.size()) {
    const size_t end = std::min(query.find('&', start), query.size());
    const std::string_view item(query.data() + start, end - start);
    const size_t equals = item.find('=');
    const std::string name = percentDecoded(item.substr(0, equals));
    std::optional<std::string> value;
    if (equals != std::string_view::npos) value = percentDecoded(item.substr(equals + 1));
    items.try_emplace(name, std::move(value));
    start = end + 1;
  }
  return items;
}

// An absent name and a name without "=" both come back as none, so `readCallback` treats a bare
// "code" as missing, while "error=" still counts as an error with empty text.
std::optional<std::string> itemValue(const std::map<std::string, std::optional<std::string>>& items, const char* name) {
  auto found = items.find(name);
  return found == items.end() ? std::nullopt : found->second;
}

}  // namespace

// The token store, the callback center and the clock are held by reference, so they must outlive
// this client.
VRoidHubOAuthClient::VRoidHubOAuthClient(Dependencies dependencies) : deps_(std::move(dependencies)) {}

std::string VRoidHubOAuthClient::authorizeURL(const VRoidHubConfig& config, const std::string& state, const std::string& challenge) {
  const std::string query = vroidhub_pkce::formQuery({
      {"response_type", "code"},
      {"client_id", config.clientId},
      {"redirect_uri", VRoidHubConfig::kRedirectURI},
      {"scope", "default"},
      {"state", state},
      {"code_challenge", challenge},
      {"code_challenge_method", "S256"},
  });
  return config.baseURL + kAuthorizePath + "?" + query;
}

Result<std::string, VRoidHubError> VRoidHubOAuthClient::readCallback(const std::string& url, const std::string& expectedState) {
  using Outcome = Result<std::string, VRoidHubError>;
  const auto items = queryItems(url);
  // The state comes first, also for an error: an error callback with a foreign state was not sent
  // for this login and must not end it with the sender's message.
  const auto state = itemValue(items, "state");
  if (!state || *state != expectedState) return Outcome::failure(failure(VRoidHubError::Kind::stateMismatch));
  if (const auto error = itemValue(items, "error")) {
    // Without a description the error code doubles as the message: "error=access_denied" alone
    // yields that text for both.
    return Outcome::failure(VRoidHubError::api(*error, itemValue(items, "error_description").value_or(*error)));
  }
  const auto code = itemValue(items, "code");
  if (!code || code->empty()) return Outcome::failure(failure(VRoidHubError::Kind::invalidCallback));
  return Outcome::success(*code);
}

std::string VRoidHubOAuthClient::proxyURL(const std::string& base, const std::string& path) {
  if (!base.empty() && base.back() == '/') return base + path;
  return base + "/" + path;
}

VRoidHubHTTPRequest VRoidHubOAuthClient::proxyRequest(const VRoidHubConfig& config, const std::string& path, const std::string& body) const {
  VRoidHubHTTPRequest request;
  request.method = "POST";
  request.url = proxyURL(config.tokenProxyBaseURL, path);
  request.headers = {{"X-Api-Version", "11"}, {"Content-Type", "application/x-www-form-urlencoded"}};
  request.body = body;
  return request;
}

void VRoidHubOAuthClient::login(BundleDone done) {
  // One snapshot of the settings serves the whole login, so a change made while the user is in the
  // browser cannot send the code to another proxy than the one checked here.
  const VRoidHubConfig config = deps_.config();
  if (auto problem = config.checkForLogin()) return done(BundleResult::failure(*problem));
  // The two values are drawn separately: the state travels in the browser's URL, whereas the
  // verifier is held back until the token request and only its hash goes into that URL.
  const auto verifier = vroidhub_pkce::makeCodeVerifier(deps_.random);
  const auto state = vroidhub_pkce::makeCodeVerifier(deps_.random);
  if (!verifier || !state) {
    log::error("vroidhub", "The system random generator failed; no VRoid Hub login is started");
    return done(BundleResult::failure(failure(VRoidHubError::Kind::randomUnavailable)));
  }
  awaitCallback(config, *verifier, *state, std::move(done));
}

void VRoidHubOAuthClient::awaitCallback(const VRoidHubConfig& config, const std::string& verifier, const std::string& state, BundleDone done) {
  const std::string url = authorizeURL(config, state, vroidhub_pkce::makeCodeChallenge(verifier));
  // The query carries the state and the challenge: neither belongs in a log.
  log::info("vroidhub", "VRoid Hub authorize URL: " + url.substr(0, url.find('?')));
  auto weak = weakFactory_.weak();
  // The wait is registered before the browser is launched, so that a quick callback finds it in
  // place. Only a callback that passes `readCallback` leads on to the exchange.
  deps_.callbackCenter.beginAwaiting(state, [weak, config, verifier, state, done](Result<std::string, VRoidHubError> callback) {
    if (!weak) return;
    if (!callback.ok()) return done(BundleResult::failure(callback.error()));
    auto code = readCallback(callback.value(), state);
    if (!code.ok()) return done(BundleResult::failure(code.error()));
    weak->exchangeCode(config, code.value(), verifier, [weak, done](BundleResult bundle) {
      if (!weak) return;
      if (!bundle.ok()) return done(std::move(bundle));
      weak->saveAndReturn(std::move(bundle).value(), done);
    });
  });
  VRoidHubCallbackCenter* center = &deps_.callbackCenter;
  // The launch result does not answer the login directly; `done` is reached only through the wait
  // above. The center is used here without asking whether the client still exists.
  deps_.browser(url, [center, state](bool opened) {
    // Only this login's wait is cancelled: a newer login may have replaced it meanwhile.
    if (!opened && center->expectedState() == state) center->cancelAwaiting();
  });
}

void VRoidHubOAuthClient::exchangeCode(const VRoidHubConfig& config, const std::string& code, const std::string& verifier, BundleDone done) {
  const std::string body = vroidhub_pkce::formQuery({
      {"redirect_uri", VRoidHubConfig::kRedirectURI},
      {"grant_type", "authorization_code"},
      {"code", code},
      {"code_verifier", verifier},
  });
  time::Clock* clock = &deps_.clock;
  // A first exchange has no earlier refresh token to fall back on, hence `required`; `refresh`
  // passes `optional`.
  requestTokens(config, body, vroidhub_decoding::RefreshTokenRule::required, [clock, done](TokenReply reply) {
    if (!reply.ok()) return done(BundleResult::failure(reply.error()));
    const auto& tokens = reply.value();
    // The relative lifetime becomes an absolute wall time, counted from the handling of the reply:
    // 3600 seconds at 12:00:00 give 13:00:00.
    done(BundleResult::success({tokens.accessToken, tokens.refreshToken.value_or(std::string()),
                                clock->wallNow() + time::Seconds(static_cast<double>(tokens.expiresIn))}));
  });
}

// Sorts the outcomes for both callers: a transport failure is passed on unchanged, a status
// outside 200 to 299 becomes an `http` error with the reply's body, and a body that does not
// decode under `rule` becomes `decoding`.
void VRoidHubOAuthClient::requestTokens(const VRoidHubConfig& config, const std::string& body, vroidhub_decoding::RefreshTokenRule rule,
                                        std::function<void(TokenReply)> done) {
  http_.send(proxyRequest(config, kTokenPath, body), [rule, done](Result<VRoidHubHTTPReply, VRoidHubError> reply) {
    if (!reply.ok()) return done(TokenReply::failure(reply.error()));
    const VRoidHubHTTPReply& answer = reply.value();
    if (answer.status < 200 || answer.status > 299) return done(TokenReply::failure(VRoidHubError::http(answer.status, answer.body)));
    auto tokens = vroidhub_decoding::decodeTokenResponse(answer.body, rule);
    if (!tokens) return done(TokenReply::failure(failure(VRoidHubError::Kind::decoding)));
    done(TokenReply::success(std::move(*tokens)));
  });
}

// Success is reported only after the store has confirmed the save, so a caller never receives a
// bundle as valid that was not stored.
void VRoidHubOAuthClient::saveAndReturn(VRoidHubTokenBundle bundle, BundleDone done) {
  deps_.tokenStore.save(bundle, [bundle, done](Result<void, VRoidHubError> saved) {
    if (!saved.ok()) return done(BundleResult::failure(saved.error()));
    done(BundleResult::success(bundle));
  });
}

void VRoidHubOAuthClient::refresh(const VRoidHubTokenBundle& current, BundleDone done) {
  const VRoidHubConfig config = deps_.config();
  if (auto problem = config.checkForLogin()) return done(BundleResult::failure(*problem));
  const std::string body = vroidhub_pkce::formQuery({
      {"grant_type", "refresh_token"},
      {"refresh_token", current.refreshToken},
      {"redirect_uri", VRoidHubConfig::kRedirectURI},
  });
  auto weak = weakFactory_.weak();
  time::Clock* clock = &deps_.clock;
  // Copied now because `current` is only a reference and may be gone when the reply arrives.
  const std::string previousRefreshToken = current.refreshToken;
  requestTokens(config, body, vroidhub_decoding::RefreshTokenRule::optional, [weak, clock, previousRefreshToken, done](TokenReply reply) {
    if (!weak) return;
    if (!reply.ok()) return done(BundleResult::failure(reply.error()));
    const auto& tokens = reply.value();
    // A proxy that does not rotate refresh tokens leaves the one in use valid.
    VRoidHubTokenBundle bundle{tokens.accessToken, tokens.refreshToken.value_or(previousRefreshToken),
                               clock->wallNow() + time::Seconds(static_cast<double>(tokens.expiresIn))};
    weak->saveAndReturn(std::move(bundle), done);
  });
}

void VRoidHubOAuthClient::revoke(const VRoidHubTokenBundle& current, RevokeDone done) {
  // Shared by all copies of `settle`; a counter captured by value would be counted down separately
  // in each reply's callback.
  struct Pending {
    int outstanding = 2;
    std::optional<VRoidHubError> firstFailure;
  };
  auto pending = std::make_shared<Pending>();
  VRoidHubTokenStore* store = &deps_.tokenStore;
  // Must run exactly twice. If the first answer is a 503 and the second a success, the first call
  // keeps the 503 and leaves the count at 1; the second reaches 0, clears the store and reports
  // the 503. Of two failures, the one that arrives first is reported.
  auto settle = [pending, store, done](std::optional<VRoidHubError> failed) {
    if (failed && !pending->firstFailure) pending->firstFailure = failed;
    if (--pending->outstanding > 0) return;
    std::optional<VRoidHubError> outcome = pending->firstFailure;
    store->clear([outcome, done] {
      if (outcome) log::warning("vroidhub", "A VRoid Hub token could not be revoked: " + outcome->errorDescription());
      done(outcome ? Result<void, VRoidHubError>::failure(*outcome) : Result<void, VRoidHubError>::success());
    });
  };
  const VRoidHubConfig config = deps_.config();
  if (auto problem = config.checkForLogin()) {
    // Nothing can be sent, so both outstanding answers are settled by hand; a single call would
    // leave the count at 1, and neither the clearing nor `done` would follow.
    settle(*problem);
    return settle(*problem);
  }
  // The refresh token outlives the access token by far; revoking only the access token would leave
  // a stolen copy of the refresh token usable.
  const std::vector<std::vector<std::pair<std::string, std::string>>> bodies = {
      {{"token", current.accessToken}},
      {{"token", current.refreshToken}, {"token_type_hint", "refresh_token"}},
  };
  for (const auto& pairs : bodies) {
    // The requests do not wait for each other and may be answered in either order. Both are
    // authorized by the access token, also the one that revokes the refresh token.
    VRoidHubHTTPRequest request = proxyRequest(config, kRevokePath, vroidhub_pkce::formQuery(pairs));
    request.headers.emplace_back("Authorization", "Bearer " + current.accessToken);
    http_.send(request, [settle](Result<VRoidHubHTTPReply, VRoidHubError> reply) {
      if (!reply.ok()) return settle(reply.error());
      if (reply.value().status < 200 || reply.value().status > 299) return settle(VRoidHubError::http(reply.value().status, reply.value().body));
      settle(std::nullopt);
    });
  }
}

}  // namespace kanvel
