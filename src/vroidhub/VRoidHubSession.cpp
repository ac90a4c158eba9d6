/*
 * Runs the account's login, token renewal, model list and downloads as chains of callbacks, and
 * publishes the outcomes through one state value that listeners compare and show. List and
 * download calls load the stored tokens, renew them when they are close to expiry, and on a 401
 * renew once and call again; tokens refused after that end the login. Continuations check a weak
 * handle before they touch the session. List replies also carry a generation number, which must
 * still be the newest for the reply to change the list. The account has to be marked logged in
 * before its list is loaded.
 */
#include "vroidhub/VRoidHubSession.h"

#include "platform/dispatch/MainThread.h"
#include "platform/log/Log.h"
#include "settings/L10n.h"
#include "vroidhub/VRoidHubFileName.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <initializer_list>
#include <memory>
#include <unordered_set>

namespace kanvel {
namespace {

using ModelPage = VRoidHubAPIClient::ModelPage;
using Kind = VRoidHubError::Kind;

// The default argument of the public operations is an empty function, and calling one would throw.
void finish(const VRoidHubSession::Done& done) {
  if (done) done();
}

// The status counts only when the error came from a reply (http or api). For other kinds the field
// is ignored, whatever it holds, so a network failure cannot pass for a 401.
bool isReplyStatus(const VRoidHubError& error, std::initializer_list<int> statuses) {
  if (error.kind != Kind::http && error.kind != Kind::api) return false;
  return std::find(statuses.begin(), statuses.end(), error.status) != statuses.end();
}

// Only the service or the token proxy refusing the tokens themselves means the login is gone. A
// network failure, a rate limit or a server fault says nothing about the tokens, which stay for
// the next attempt.
bool isAuthorizationFailure(const VRoidHubError& error) { return isReplyStatus(error, {400, 401, 403}); }

// The proxy's answer to a refresh token it will not renew: "invalid_grant" (400) or an unknown
// client (401).
bool isRefreshRefusal(const VRoidHubError& error) { return isReplyStatus(error, {400, 401}); }

// The service's answer to an access token it no longer takes.
bool isTokenRefusal(const VRoidHubError& error) { return isReplyStatus(error, {401}); }

void setFailure(VRoidHubSessionState& s, const VRoidHubError& error) {
  s.lastError = error.errorDescription();
  s.lastErrorDetail = error.detail();
}

void clearFailure(VRoidHubSessionState& s) {
  s.lastError.reset();
  s.lastErrorDetail.reset();
}

// A login that is over, for whatever reason: no account, and no list of its models.
void clearAccount(VRoidHubSessionState& s) {
  s.isLoggedIn = false;
  s.userName.reset();
  s.userId.reset();
  s.models.clear();
  s.nextMaxId.reset();
  // The load under way is dropped by its generation number and will not reset this flag itself, so
  // it would stay set.
  s.isLoadingList = false;
}

}  // namespace

VRoidHubSession::VRoidHubSession(Dependencies dependencies) : deps_(std::move(dependencies)) {
  state_.isConfigured = computeConfigured();
  // A stored value that names no kind leaves the default. A valid one goes through setListKind,
  // which cannot start a reload here because nobody is logged in yet.
  if (auto stored = deps_.defaults.string(kListKindKey)) {
    if (auto kind = modelListKindFromRaw(*stored)) setListKind(*kind);
  }
}

// A missing flag counts as permission. Outside the hearts list even an explicit false does not
// stop a download.
bool VRoidHubSession::isInstallable(VRoidHubModelListKind kind, const VRoidHubCharacterModel& model) {
  return kind != VRoidHubModelListKind::hearts || model.isDownloadable.value_or(true);
}

// The change is made on a copy and runs before this returns, so callers may capture locals by
// reference. The new state is in place before the signal goes out: a listener that reads state()
// sees it, and may itself start an operation that updates again.
void VRoidHubSession::update(const std::function<void(VRoidHubSessionState&)>& change) {
  VRoidHubSessionState next = state_;
  change(next);
  if (next == state_) return;
  state_ = std::move(next);
  signalChanged.emit();
}

// The configuration is asked for again at each call, so one filled in later is noticed without a
// new session.
bool VRoidHubSession::computeConfigured() const {
  const VRoidHubConfig config = deps_.config();
  return !config.clientId.empty() && !config.tokenProxyBaseURL.empty();
}

// Narrower than clearAccount: the models, the cursor and the loading flag stay as they are.
void VRoidHubSession::clearLogin() {
  update([](VRoidHubSessionState& s) {
    s.isLoggedIn = false;
    s.userName.reset();
    s.userId.reset();
  });
}

// --- tokens

void VRoidHubSession::requireTokens(TokensDone done) {
  auto weak = weakFactory_.weak();
  deps_.tokenStore.load([weak, done](std::optional<VRoidHubTokenBundle> bundle) {
    if (!weak) return;
    // Nothing stored is not a refusal. Both flags stay false, so authorized hands the failure on
    // without ending the login through endLogin.
    if (!bundle) {
      weak->update([](VRoidHubSessionState& s) { s.isLoggedIn = false; });
      return done(Result<VRoidHubTokenBundle, VRoidHubError>::failure(VRoidHubError::of(Kind::invalidCallback)), TokenUse{});
    }
    weak->withFreshTokens(*bundle, done);
  });
}

void VRoidHubSession::withFreshTokens(const VRoidHubTokenBundle& bundle, TokensDone done) {
  // With the margin of 60 seconds, a token that has 60 seconds left is used as it is, and one with
  // 59 left is renewed first.
  if (bundle.expiresAt - deps_.clock.wallNow() >= kRefreshMargin) {
    return done(Result<VRoidHubTokenBundle, VRoidHubError>::success(bundle), TokenUse{});
  }
  renew(bundle, std::move(done));
}

void VRoidHubSession::renew(const VRoidHubTokenBundle& bundle, TokensDone done) {
  // Must be read before the push below, which makes the list non-empty for the first caller too.
  const bool underWay = !refreshWaiters_.empty();
  refreshWaiters_.push_back([done](Result<VRoidHubTokenBundle, VRoidHubError> renewed) {
    // Worked out before the result is moved into done, because its error may not be readable
    // afterwards.
    const TokenUse use{true, !renewed.ok() && isRefreshRefusal(renewed.error())};
    done(std::move(renewed), use);
  });
  // Later callers only join the list. They get the outcome of the first caller's refresh, and
  // their own bundle is not sent.
  if (underWay) return;
  auto weak = weakFactory_.weak();
  deps_.oauth.refresh(bundle, [weak](Result<VRoidHubTokenBundle, VRoidHubError> renewed) {
    if (!weak) return;
    std::vector<BundleDone> waiters;
    // The list is emptied before a waiter runs. A waiter that asks for a renewal again then starts
    // a new refresh, where a list still filled would make it wait for one that has already ended.
    waiters.swap(weak->refreshWaiters_);
    for (const BundleDone& waiter : waiters) {
      // The waiter before this one may have destroyed the session.
      if (!weak) return;
      waiter(renewed);
    }
  });
}

void VRoidHubSession::renewAfterRefusal(const VRoidHubTokenBundle& refused, TokensDone done) {
  auto weak = weakFactory_.weak();
  deps_.tokenStore.load([weak, refused, done](std::optional<VRoidHubTokenBundle> stored) {
    if (!weak) return;
    if (!stored) {
      weak->update([](VRoidHubSessionState& s) { s.isLoggedIn = false; });
      // Tokens gone from the store in the meantime, as after a logout, are no refusal by the
      // proxy, so this failure does not end the login a second time.
      return done(Result<VRoidHubTokenBundle, VRoidHubError>::failure(VRoidHubError::of(Kind::invalidCallback)), TokenUse{true, false});
    }
    // Another operation renewed them meanwhile: its tokens are the ones to try.
    if (stored->accessToken != refused.accessToken) return done(Result<VRoidHubTokenBundle, VRoidHubError>::success(*stored), TokenUse{true, false});
    weak->renew(*stored, done);
  });
}

// The flag given to done decides whether the login survives. A 401, a renewal and a second 401
// give true; a 401, a renewal and then a 500 give false, because the renewed tokens were not what
// failed. The call may run twice, so it must keep what it needs for both runs.
template <class T>
void VRoidHubSession::callAuthorized(const VRoidHubTokenBundle& bundle, TokenUse use, Call<T> call, AuthorizedDone<T> done) {
  auto weak = weakFactory_.weak();
  call(bundle.accessToken, [weak, bundle, use, call, done](Result<T, VRoidHubError> reply) {
    if (!weak) return;
    // Only a 401 is worth a renewal. A 403 or a network failure goes back at once with the flag
    // false.
    if (reply.ok() || !isTokenRefusal(reply.error())) return done(std::move(reply), false);
    // Without a refresh token, or with tokens just renewed, nothing can mend the refusal.
    if (use.renewed || bundle.refreshToken.empty()) return done(std::move(reply), true);
    log::info("vroidhub", "VRoid Hub refused the access token; it is renewed once");
    weak->renewAfterRefusal(bundle, [weak, call, done](Result<VRoidHubTokenBundle, VRoidHubError> renewed, TokenUse renewal) {
      if (!weak) return;
      // The flag is true only when the proxy answered 400 or 401. A renewal cut short by the
      // network leaves the login in place.
      if (!renewed.ok()) return done(Result<T, VRoidHubError>::failure(renewed.error()), renewal.refused);
      call(renewed.value().accessToken, [weak, done](Result<T, VRoidHubError> again) {
        if (!weak) return;
        const bool refused = !again.ok() && isTokenRefusal(again.error());
        done(std::move(again), refused);
      });
    });
  });
}

template <class T>
void VRoidHubSession::authorized(Call<T> call, VRoidHubAPIClient::Done<T> done) {
  auto weak = weakFactory_.weak();
  // Both ways to fail, getting the tokens and making the call, end here, so the login ends by the
  // same rule for each.
  auto settle = [weak, done](Result<T, VRoidHubError> result, bool tokensRefused) {
    if (!weak) return;
    if (result.ok() || !tokensRefused) return done(std::move(result));
    // Runs before done, so the caller finds the account already logged out. It also moves the list
    // generation on, which keeps a reload that failed this way from writing its own error over the
    // reason for the logout.
    weak->endLogin(result.error());
    done(Result<T, VRoidHubError>::failure(VRoidHubError::loginEndedBy(result.error())));
  };
  requireTokens([weak, call, settle](Result<VRoidHubTokenBundle, VRoidHubError> tokens, TokenUse use) {
    if (!weak) return;
    if (!tokens.ok()) return settle(Result<T, VRoidHubError>::failure(tokens.error()), use.refused);
    weak->callAuthorized<T>(tokens.value(), use, call, settle);
  });
}

// What a refused token at start-up does, after start-up: the stored tokens go and the login pane
// says why, so the account and Log Out no longer stand for a login that is over.
void VRoidHubSession::endLogin(const VRoidHubError& refusal) {
  // Several operations may be refused for the same tokens. The first ends the login; the others
  // stop here and leave the store and the message alone.
  if (!state_.isLoggedIn) return;
  log::info("vroidhub", "VRoid Hub refused the login's tokens (status " + std::to_string(refusal.status) + "); the login ends");
  // A list load still on its way belonged to the login that ended.
  ++listGeneration_;
  deps_.tokenStore.clear({});
  update([&refusal](VRoidHubSessionState& s) {
    clearAccount(s);
    setFailure(s, VRoidHubError::loginEndedBy(refusal));
  });
}

// --- restoring a stored login

void VRoidHubSession::ensureBootstrapped(Done done) {
  const bool configured = computeConfigured();
  update([configured](VRoidHubSessionState& s) { s.isConfigured = configured; });
  // didBootstrap_ is left as it is here, so the first restore still happens once a configuration
  // appears.
  if (!configured) {
    update([](VRoidHubSessionState& s) { s.isLoggedIn = false; });
    return finish(done);
  }
  if (!didBootstrap_) return bootstrap(std::move(done));
  if (state_.isLoggedIn) return finish(done);
  // Logged out since the first restore: tokens may have appeared (or stayed, after a restore that
  // the network cut short).
  auto weak = weakFactory_.weak();
  deps_.tokenStore.load([weak, done](std::optional<VRoidHubTokenBundle> bundle) {
    if (!weak) return;
    // bootstrap loads the bundle again itself; this load only tells whether there is anything to
    // restore.
    if (bundle) return weak->bootstrap(done);
    finish(done);
  });
}

void VRoidHubSession::bootstrap(Done done) {
  // Checked here as well, because bootstrap can also be called directly.
  const bool configured = computeConfigured();
  update([configured](VRoidHubSessionState& s) { s.isConfigured = configured; });
  if (!configured) {
    update([](VRoidHubSessionState& s) { s.isLoggedIn = false; });
    didBootstrap_ = true;
    return finish(done);
  }
  auto weak = weakFactory_.weak();
  deps_.tokenStore.load([weak, done](std::optional<VRoidHubTokenBundle> bundle) {
    if (!weak) return;
    // No stored login is an ordinary start: no error is set, and the restore counts as done.
    if (!bundle) {
      weak->update([](VRoidHubSessionState& s) { s.isLoggedIn = false; });
      weak->didBootstrap_ = true;
      return finish(done);
    }
    // Set only once there are tokens, so a start without a login shows no restore under way.
    weak->update([](VRoidHubSessionState& s) { s.isBootstrapping = true; });
    weak->withFreshTokens(*bundle, [weak, done](Result<VRoidHubTokenBundle, VRoidHubError> tokens, TokenUse use) {
      if (!weak) return;
      if (!tokens.ok()) return weak->endBootstrap(tokens.error(), use.refused, done);
      // The use goes along so that tokens renewed a moment ago are not renewed again when the
      // account call gets a 401.
      weak->restoreAccount(tokens.value(), use, done);
    });
  });
}

void VRoidHubSession::restoreAccount(const VRoidHubTokenBundle& bundle, TokenUse use, Done done) {
  auto weak = weakFactory_.weak();
  VRoidHubAPIClient* api = &deps_.api;
  Call<VRoidHubCurrentUser> fetch = [api](const std::string& token, VRoidHubAPIClient::Done<VRoidHubCurrentUser> answer) {
    api->fetchAccount(token, std::move(answer));
  };
  // callAuthorized is used here rather than authorized, because endLogin does nothing before
  // isLoggedIn is set. A refusal goes to endBootstrap, which removes the tokens.
  callAuthorized<VRoidHubCurrentUser>(bundle, use, fetch, [weak, done](Result<VRoidHubCurrentUser, VRoidHubError> account, bool refused) {
    if (!weak) return;
    if (!account.ok()) return weak->endBootstrap(account.error(), refused, done);
    const VRoidHubUser& user = account.value().userDetail.user;
    weak->update([&user](VRoidHubSessionState& s) {
      s.userName = user.name;
      s.userId = user.id;
      // Must be set before reloadModels, which returns at once while logged out.
      s.isLoggedIn = true;
    });
    // The restore succeeds whatever becomes of the list. A failed load has already put its error
    // in the state.
    weak->reloadModels([weak, done] {
      if (weak) weak->endBootstrap(std::nullopt, false, done);
    });
  });
}

void VRoidHubSession::endBootstrap(std::optional<VRoidHubError> failure, bool tokensRefused, Done done) {
  if (failure) {
    clearLogin();
    // Wider than the flag: a 403 or 400 from the account call also removes the tokens. After a 503
    // they stay, the error is shown, and the next ensureBootstrapped finds them and tries again.
    if (tokensRefused || isAuthorizationFailure(*failure)) {
      log::info("vroidhub", "The stored VRoid Hub login was refused; it is removed");
      deps_.tokenStore.clear({});
    } else {
      log::warning("vroidhub", "The stored VRoid Hub login could not be restored now: " + failure->errorDescription());
      update([&failure](VRoidHubSessionState& s) { setFailure(s, *failure); });
    }
  }
  update([](VRoidHubSessionState& s) { s.isBootstrapping = false; });
  // Set after a failure too; from then on ensureBootstrapped restores only when logged out with
  // tokens in the store.
  didBootstrap_ = true;
  finish(done);
}

// --- login and logout

void VRoidHubSession::login(Done done) {
  update([](VRoidHubSessionState& s) {
    clearFailure(s);
    s.isLoggingIn = true;
  });
  auto weak = weakFactory_.weak();
  deps_.oauth.login([weak, done](Result<VRoidHubTokenBundle, VRoidHubError> tokens) {
    if (!weak) return;
    if (!tokens.ok()) return weak->finishLogin(Result<VRoidHubCurrentUser, VRoidHubError>::failure(tokens.error()), done);
    // The token is used directly, outside callAuthorized, so a 401 here is simply a failed login
    // and starts no renewal.
    weak->deps_.api.fetchAccount(tokens.value().accessToken, [weak, done](Result<VRoidHubCurrentUser, VRoidHubError> account) {
      if (weak) weak->finishLogin(std::move(account), done);
    });
  });
}

void VRoidHubSession::finishLogin(Result<VRoidHubCurrentUser, VRoidHubError> account, Done done) {
  if (!account.ok()) {
    const VRoidHubError& error = account.error();
    update([&error](VRoidHubSessionState& s) {
      // A cancelled login ends without a message.
      if (error.kind != Kind::cancelled) setFailure(s, error);
      s.isLoggingIn = false;
    });
    return finish(done);
  }
  const VRoidHubUser& user = account.value().userDetail.user;
  update([&user](VRoidHubSessionState& s) {
    s.userName = user.name;
    s.userId = user.id;
    s.isLoggedIn = true;
  });
  auto weak = weakFactory_.weak();
  reloadModels([weak, done] {
    if (!weak) return;
    // The login counts as under way until the first page has been answered. A failed page does not
    // undo it.
    weak->update([](VRoidHubSessionState& s) { s.isLoggingIn = false; });
    finish(done);
  });
}

void VRoidHubSession::logout(Done done) {
  update([](VRoidHubSessionState& s) { clearFailure(s); });
  auto weak = weakFactory_.weak();
  // Shared by both paths below. A failed revocation still clears the account and only adds a
  // message.
  auto reset = [weak, done](std::optional<VRoidHubError> revocationFailure) {
    if (!weak) return;
    // A list load still on its way belonged to the account that is leaving.
    ++weak->listGeneration_;
    weak->update([&revocationFailure](VRoidHubSessionState& s) {
      clearAccount(s);
      // The tokens are gone from this computer either way; the user learns that the service may
      // still hold the login, which only the account's own settings can end then.
      if (revocationFailure) {
        s.lastError = L10n::t("vroidhub.logout.revoke_failed");
        s.lastErrorDetail = revocationFailure->detail();
      }
    });
    finish(done);
  };
  deps_.tokenStore.load([weak, reset](std::optional<VRoidHubTokenBundle> bundle) {
    if (!weak) return;
    // The store is cleared even when no bundle could be loaded from it.
    if (!bundle) return weak->deps_.tokenStore.clear([reset] { reset(std::nullopt); });
    weak->deps_.oauth.revoke(*bundle, [reset](Result<void, VRoidHubError> revoked) {
      reset(revoked.ok() ? std::nullopt : std::optional<VRoidHubError>(revoked.error()));
    });
  });
}

// --- lists

void VRoidHubSession::fetchPage(VRoidHubModelListKind kind, const std::optional<std::string>& maxId, PageDone done) {
  VRoidHubAPIClient* api = &deps_.api;
  // The values are copied because the lambda outlives this call and may run again after a renewal.
  // maxId can refer to the state's own cursor, which may change before then.
  authorized<ModelPage>([api, kind, maxId](const std::string& token, PageDone answer) {
    if (kind == VRoidHubModelListKind::hearts) return api->fetchHeartCharacterModels(token, maxId, kPageSize, std::move(answer));
    api->fetchAccountCharacterModels(token, maxId, kPageSize, "all", std::move(answer));
  }, std::move(done));
}

void VRoidHubSession::reloadModels(Done done) {
  if (!state_.isLoggedIn) return finish(done);
  // Taking a number makes any load still on its way stale, so a reload may start at any time, even
  // during another.
  const uint64_t generation = ++listGeneration_;
  update([](VRoidHubSessionState& s) {
    s.isLoadingList = true;
    clearFailure(s);
  });
  auto weak = weakFactory_.weak();
  fetchPage(state_.listKind, std::nullopt, [weak, generation, done](Result<ModelPage, VRoidHubError> page) {
    if (weak) weak->endReload(generation, std::move(page), done);
  });
}

void VRoidHubSession::endReload(uint64_t generation, Result<ModelPage, VRoidHubError> page, Done done) {
  // Say load 5 fetches the own models and a switch of kind starts load 6. When reply 5 arrives the
  // newest number is 6, so the list and the loading flag are left to load 6, and only done is
  // called.
  if (generation == listGeneration_) {
    update([&page](VRoidHubSessionState& s) {
      if (page.ok()) {
        s.models = page.value().models;
        s.nextMaxId = page.value().nextMaxId;
      } else {
        setFailure(s, page.error());
        s.models.clear();
        // Without a cursor loadMore does nothing, so a further page cannot land under an emptied
        // list.
        s.nextMaxId.reset();
      }
      s.isLoadingList = false;
    });
  }
  finish(done);
}

void VRoidHubSession::loadMore(Done done) {
  // Unlike a reload, a further page gives way to a load already under way, which may be about to
  // replace the list and its cursor.
  if (!state_.isLoggedIn || !state_.nextMaxId || state_.isLoadingList) return finish(done);
  const uint64_t generation = ++listGeneration_;
  update([](VRoidHubSessionState& s) {
    s.isLoadingList = true;
    clearFailure(s);
  });
  auto weak = weakFactory_.weak();
  fetchPage(state_.listKind, state_.nextMaxId, [weak, generation, done](Result<ModelPage, VRoidHubError> page) {
    if (weak) weak->endLoadMore(generation, std::move(page), done);
  });
}

void VRoidHubSession::endLoadMore(uint64_t generation, Result<ModelPage, VRoidHubError> page, Done done) {
  if (generation == listGeneration_) {
    update([&page](VRoidHubSessionState& s) {
      if (page.ok()) {
        // Pages can overlap when the list moves between two requests: a, b followed by a page of
        // b, c gives a, b, c. The set holds only what was listed before, so an id repeated within
        // the new page is kept twice.
        std::unordered_set<std::string> listed;
        for (const auto& model : s.models) listed.insert(model.id);
        for (const auto& model : page.value().models) {
          if (!listed.contains(model.id)) s.models.push_back(model);
        }
        s.nextMaxId = page.value().nextMaxId;
      } else {
        // The models and the cursor stay, so the same page can be asked for again.
        setFailure(s, page.error());
      }
      s.isLoadingList = false;
    });
  }
  finish(done);
}

void VRoidHubSession::setListKind(VRoidHubModelListKind kind) {
  if (kind == state_.listKind) return;
  update([kind](VRoidHubSessionState& s) { s.listKind = kind; });
  deps_.defaults.setString(kListKindKey, rawValue(kind));
  if (!state_.isLoggedIn) return;
  auto weak = weakFactory_.weak();
  // The reload reads the kind when it runs, so after two quick changes both reloads ask for the
  // last kind.
  platform::MainThread::post([weak] {
    if (weak) weak->reloadModels();
  });
}

void VRoidHubSession::setLoggingIn(bool value) {
  update([value](VRoidHubSessionState& s) { s.isLoggingIn = value; });
}

void VRoidHubSession::presentError(std::string text, std::optional<std::string> detail) {
  // Text and detail are replaced together; without a new detail the old one goes, so it cannot
  // stand beside a message it does not belong to.
  update([&text, &detail](VRoidHubSessionState& s) {
    s.lastError = std::move(text);
    s.lastErrorDetail = std::move(detail);
  });
}

// --- download

void VRoidHubSession::downloadModelFile(const VRoidHubCharacterModel& model, DownloadDone done) {
  // Judged by the list on show at this moment, and before the state changes, so a rejected model
  // does not appear as downloading.
  if (!isInstallable(state_.listKind, model)) {
    return done(Result<std::filesystem::path, VRoidHubError>::failure(VRoidHubError::of(Kind::notDownloadable)));
  }
  update([&model](VRoidHubSessionState& s) {
    s.isDownloading = true;
    s.downloadingModelId = model.id;
    s.downloadingModelName = model.displayName();
    clearFailure(s);
  });
  auto weak = weakFactory_.weak();
  VRoidHubAPIClient* api = &deps_.api;
  const std::string modelId = model.id;
  authorized<VRoidHubDownloadedFile>(
      [api, weak, modelId](const std::string& token, VRoidHubAPIClient::Done<VRoidHubDownloadedFile> answer) {
        api->downloadVRM(modelId, token, [weak, answer](Result<VRoidHubDownloadedFile, VRoidHubError> file) {
          // Nobody takes the file once the session is gone.
          if (!weak) {
            if (file.ok()) ::unlink(file.value().path.c_str());
            return;
          }
          answer(std::move(file));
        });
      },
      [weak, model, done](Result<VRoidHubDownloadedFile, VRoidHubError> file) {
        // The model is held by value, because the caller's reference may be gone when the file
        // arrives.
        if (!weak) return;
        if (!file.ok()) return weak->endDownload(Result<std::filesystem::path, VRoidHubError>::failure(file.error()), done);
        weak->placeDownload(model, std::move(file).value(), done);
      });
}

void VRoidHubSession::placeDownload(const VRoidHubCharacterModel& model, VRoidHubDownloadedFile file, DownloadDone done) {
  using Outcome = Result<std::filesystem::path, VRoidHubError>;
  auto folder = deps_.downloads.ensure();
  if (!folder) {
    ::unlink(file.path.c_str());
    return endDownload(Outcome::failure(VRoidHubError::downloadFailed("no private download folder")), done);
  }
  // Models with the same display name share one target, and the later download takes the place of
  // the earlier.
  const std::filesystem::path target = *folder / (vroidhub_file_name::sanitize(model.displayName()) + ".vrm");
  std::error_code ec;
  // rename replaces an older file of the same name in one step; across file systems the file is
  // copied beside the target first, so the target never holds half a model.
  std::filesystem::rename(file.path, target, ec);
  // Any failed rename comes here, whatever its cause. The copy then either succeeds or supplies
  // the error that is reported.
  if (ec) {
    const std::filesystem::path part = target.string() + ".part";
    // Overwriting lets a part file left by an interrupted copy be used again.
    std::filesystem::copy_file(file.path, part, std::filesystem::copy_options::overwrite_existing, ec);
    if (!ec) std::filesystem::rename(part, target, ec);
    // Cleaning up has its own error code: ec decides the outcome below, and a successful remove
    // would reset it.
    std::error_code ignored;
    std::filesystem::remove(file.path, ignored);
    if (ec) {
      // The downloaded file is already removed by now, so a failure leaves neither it nor a
      // partial copy behind, as far as they can be deleted.
      std::filesystem::remove(part, ignored);
      return endDownload(Outcome::failure(VRoidHubError::downloadFailed("the model file cannot be placed: " + ec.message())), done);
    }
  }
  endDownload(Outcome::success(target), done);
}

void VRoidHubSession::endDownload(Result<std::filesystem::path, VRoidHubError> outcome, DownloadDone done) {
  // Every outcome after the download was announced passes through here. The state is reset before
  // done runs, so the caller may start the next download from inside it.
  update([](VRoidHubSessionState& s) {
    s.isDownloading = false;
    s.downloadingModelId.reset();
    s.downloadingModelName.reset();
  });
  // Called without a check for an empty function, so callers must pass a real one.
  done(std::move(outcome));
}

}  // namespace kanvel
