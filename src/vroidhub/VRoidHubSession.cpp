#include "vroidhub/VRoidHubSession.h"

#include "platform/dispatch/MainThread.h"
#include "platform/keychain/Keychain.h"
#include "platform/log/Log.h"
#include "platform/time/GLibClock.h"
#include "settings/AppPreferences.h"
#include "vroidhub/VRoidHubBrowserLauncher.h"
#include "vroidhub/VRoidHubCallbackCenter.h"
#include "vroidhub/VRoidHubFileName.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unordered_set>

namespace kanvel {
namespace {

using ModelPage = VRoidHubAPIClient::ModelPage;
using Kind = VRoidHubError::Kind;

void finish(const VRoidHubSession::Done& done) {
  if (done) done();
}

// Only the service or the token proxy refusing the tokens themselves means the login is gone. A
// network failure, a rate limit or a server fault says nothing about the tokens, which stay for
// the next attempt.
bool isAuthorizationFailure(const VRoidHubError& error) {
  if (error.kind != Kind::http && error.kind != Kind::api) return false;
  return error.status == 400 || error.status == 401 || error.status == 403;
}

// The parts behind the application's session; never destroyed, like the session itself.
struct SharedParts {
  explicit SharedParts(AppPreferences& preferences)
      : preferences(preferences),
        tokenStore(platform::keychain::systemKeychain()),
        oauth({[this] { return VRoidHubConfig::fromPreferences(this->preferences); }, tokenStore, VRoidHubCallbackCenter::shared(),
               gtkBrowserLauncher(), time::GLibClock::shared()}),
        api([this] { return VRoidHubConfig::fromPreferences(this->preferences); }),
        session({[this] { return VRoidHubConfig::fromPreferences(this->preferences); }, oauth, api, tokenStore, preferences.defaults(),
                 time::GLibClock::shared(), downloads}) {}

  AppPreferences& preferences;
  VRoidHubTokenStore tokenStore;
  VRoidHubDownloadFolder downloads;
  VRoidHubOAuthClient oauth;
  VRoidHubAPIClient api;
  VRoidHubSession session;
};

}  // namespace

VRoidHubSession& VRoidHubSession::shared(AppPreferences& preferences) {
  static SharedParts* parts = new SharedParts(preferences);
  return parts->session;
}

VRoidHubSession::VRoidHubSession(Dependencies dependencies) : deps_(std::move(dependencies)) {
  state_.isConfigured = computeConfigured();
  if (auto stored = deps_.defaults.string(kListKindKey)) {
    if (auto kind = modelListKindFromRaw(*stored)) setListKind(*kind);
  }
}

bool VRoidHubSession::isInstallable(VRoidHubModelListKind kind, const VRoidHubCharacterModel& model) {
  return kind != VRoidHubModelListKind::hearts || model.isDownloadable.value_or(true);
}

void VRoidHubSession::update(const std::function<void(VRoidHubSessionState&)>& change) {
  VRoidHubSessionState next = state_;
  change(next);
  if (next == state_) return;
  state_ = std::move(next);
  signalChanged.emit();
}

bool VRoidHubSession::computeConfigured() const {
  const VRoidHubConfig config = deps_.config();
  return !config.clientId.empty() && !config.tokenProxyBaseURL.empty();
}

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
    if (!bundle) {
      weak->update([](VRoidHubSessionState& s) { s.isLoggedIn = false; });
      return done(Result<VRoidHubTokenBundle, VRoidHubError>::failure(VRoidHubError::of(Kind::invalidCallback)));
    }
    weak->withFreshTokens(*bundle, done);
  });
}

void VRoidHubSession::withFreshTokens(const VRoidHubTokenBundle& bundle, TokensDone done) {
  if (bundle.expiresAt - deps_.clock.wallNow() >= kRefreshMargin) {
    return done(Result<VRoidHubTokenBundle, VRoidHubError>::success(bundle));
  }
  auto weak = weakFactory_.weak();
  deps_.oauth.refresh(bundle, [weak, done](Result<VRoidHubTokenBundle, VRoidHubError> refreshed) {
    if (weak) done(std::move(refreshed));
  });
}

// --- restoring a stored login

void VRoidHubSession::ensureBootstrapped(Done done) {
  const bool configured = computeConfigured();
  update([configured](VRoidHubSessionState& s) { s.isConfigured = configured; });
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
    if (bundle) return weak->bootstrap(done);
    finish(done);
  });
}

void VRoidHubSession::bootstrap(Done done) {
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
    if (!bundle) {
      weak->update([](VRoidHubSessionState& s) { s.isLoggedIn = false; });
      weak->didBootstrap_ = true;
      return finish(done);
    }
    weak->update([](VRoidHubSessionState& s) { s.isBootstrapping = true; });
    weak->withFreshTokens(*bundle, [weak, done](Result<VRoidHubTokenBundle, VRoidHubError> tokens) {
      if (!weak) return;
      if (!tokens.ok()) return weak->endBootstrap(tokens.error(), done);
      weak->restoreAccount(tokens.value(), done);
    });
  });
}

void VRoidHubSession::restoreAccount(const VRoidHubTokenBundle& bundle, Done done) {
  auto weak = weakFactory_.weak();
  deps_.api.fetchAccount(bundle.accessToken, [weak, done](Result<VRoidHubCurrentUser, VRoidHubError> account) {
    if (!weak) return;
    if (!account.ok()) return weak->endBootstrap(account.error(), done);
    const VRoidHubUser& user = account.value().userDetail.user;
    weak->update([&user](VRoidHubSessionState& s) {
      s.userName = user.name;
      s.userId = user.id;
      s.isLoggedIn = true;
    });
    weak->reloadModels([weak, done] {
      if (weak) weak->endBootstrap(std::nullopt, done);
    });
  });
}

void VRoidHubSession::endBootstrap(std::optional<VRoidHubError> failure, Done done) {
  if (failure) {
    clearLogin();
    if (isAuthorizationFailure(*failure)) {
      log::info("vroidhub", "The stored VRoid Hub login was refused; it is removed");
      deps_.tokenStore.clear({});
    } else {
      log::warning("vroidhub", "The stored VRoid Hub login could not be restored now: " + failure->errorDescription());
      update([&failure](VRoidHubSessionState& s) { s.lastError = failure->errorDescription(); });
    }
  }
  update([](VRoidHubSessionState& s) { s.isBootstrapping = false; });
  didBootstrap_ = true;
  finish(done);
}

// --- login and logout

void VRoidHubSession::login(Done done) {
  update([](VRoidHubSessionState& s) {
    s.lastError.reset();
    s.isLoggingIn = true;
  });
  auto weak = weakFactory_.weak();
  deps_.oauth.login([weak, done](Result<VRoidHubTokenBundle, VRoidHubError> tokens) {
    if (!weak) return;
    if (!tokens.ok()) return weak->finishLogin(Result<VRoidHubCurrentUser, VRoidHubError>::failure(tokens.error()), done);
    weak->deps_.api.fetchAccount(tokens.value().accessToken, [weak, done](Result<VRoidHubCurrentUser, VRoidHubError> account) {
      if (weak) weak->finishLogin(std::move(account), done);
    });
  });
}

void VRoidHubSession::finishLogin(Result<VRoidHubCurrentUser, VRoidHubError> account, Done done) {
  if (!account.ok()) {
    const VRoidHubError& error = account.error();
    update([&error](VRoidHubSessionState& s) {
      if (error.kind != Kind::cancelled) s.lastError = error.errorDescription();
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
    weak->update([](VRoidHubSessionState& s) { s.isLoggingIn = false; });
    finish(done);
  });
}

void VRoidHubSession::logout(Done done) {
  update([](VRoidHubSessionState& s) { s.lastError.reset(); });
  auto weak = weakFactory_.weak();
  auto reset = [weak, done] {
    if (!weak) return;
    // A list load still on its way belonged to the account that is leaving.
    ++weak->listGeneration_;
    weak->update([](VRoidHubSessionState& s) {
      s.isLoggedIn = false;
      s.userName.reset();
      s.userId.reset();
      s.models.clear();
      s.nextMaxId.reset();
      s.isLoadingList = false;
    });
    finish(done);
  };
  deps_.tokenStore.load([weak, reset](std::optional<VRoidHubTokenBundle> bundle) {
    if (!weak) return;
    if (!bundle) return weak->deps_.tokenStore.clear(reset);
    weak->deps_.oauth.revoke(*bundle, [reset](Result<void, VRoidHubError>) { reset(); });
  });
}

// --- lists

void VRoidHubSession::fetchPage(VRoidHubModelListKind kind, const std::optional<std::string>& maxId, PageDone done) {
  auto weak = weakFactory_.weak();
  requireTokens([weak, kind, maxId, done](Result<VRoidHubTokenBundle, VRoidHubError> tokens) {
    if (!weak) return;
    if (!tokens.ok()) return done(Result<ModelPage, VRoidHubError>::failure(tokens.error()));
    const std::string& token = tokens.value().accessToken;
    if (kind == VRoidHubModelListKind::hearts) return weak->deps_.api.fetchHeartCharacterModels(token, maxId, kPageSize, done);
    weak->deps_.api.fetchAccountCharacterModels(token, maxId, kPageSize, "all", done);
  });
}

void VRoidHubSession::reloadModels(Done done) {
  if (!state_.isLoggedIn) return finish(done);
  const uint64_t generation = ++listGeneration_;
  update([](VRoidHubSessionState& s) {
    s.isLoadingList = true;
    s.lastError.reset();
  });
  auto weak = weakFactory_.weak();
  fetchPage(state_.listKind, std::nullopt, [weak, generation, done](Result<ModelPage, VRoidHubError> page) {
    if (weak) weak->endReload(generation, std::move(page), done);
  });
}

void VRoidHubSession::endReload(uint64_t generation, Result<ModelPage, VRoidHubError> page, Done done) {
  if (generation == listGeneration_) {
    update([&page](VRoidHubSessionState& s) {
      if (page.ok()) {
        s.models = page.value().models;
        s.nextMaxId = page.value().nextMaxId;
      } else {
        s.lastError = page.error().errorDescription();
        s.models.clear();
        s.nextMaxId.reset();
      }
      s.isLoadingList = false;
    });
  }
  finish(done);
}

void VRoidHubSession::loadMore(Done done) {
  if (!state_.isLoggedIn || !state_.nextMaxId || state_.isLoadingList) return finish(done);
  const uint64_t generation = ++listGeneration_;
  update([](VRoidHubSessionState& s) {
    s.isLoadingList = true;
    s.lastError.reset();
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
        std::unordered_set<std::string> listed;
        for (const auto& model : s.models) listed.insert(model.id);
        for (const auto& model : page.value().models) {
          if (!listed.contains(model.id)) s.models.push_back(model);
        }
        s.nextMaxId = page.value().nextMaxId;
      } else {
        s.lastError = page.error().errorDescription();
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
  platform::MainThread::post([weak] {
    if (weak) weak->reloadModels();
  });
}

void VRoidHubSession::setLoggingIn(bool value) {
  update([value](VRoidHubSessionState& s) { s.isLoggingIn = value; });
}

void VRoidHubSession::presentError(std::string text) {
  update([&text](VRoidHubSessionState& s) { s.lastError = std::move(text); });
}

// --- download

void VRoidHubSession::downloadModelFile(const VRoidHubCharacterModel& model, DownloadDone done) {
  if (!isInstallable(state_.listKind, model)) {
    return done(Result<std::filesystem::path, VRoidHubError>::failure(VRoidHubError::of(Kind::notDownloadable)));
  }
  update([&model](VRoidHubSessionState& s) {
    s.isDownloading = true;
    s.downloadingModelId = model.id;
    s.downloadingModelName = model.displayName();
    s.lastError.reset();
  });
  auto weak = weakFactory_.weak();
  requireTokens([weak, model, done](Result<VRoidHubTokenBundle, VRoidHubError> tokens) {
    if (!weak) return;
    if (!tokens.ok()) return weak->endDownload(Result<std::filesystem::path, VRoidHubError>::failure(tokens.error()), done);
    weak->deps_.api.downloadVRM(model.id, tokens.value().accessToken, [weak, model, done](Result<VRoidHubDownloadedFile, VRoidHubError> file) {
      if (!weak) {
        if (file.ok()) ::unlink(file.value().path.c_str());
        return;
      }
      if (!file.ok()) return weak->endDownload(Result<std::filesystem::path, VRoidHubError>::failure(file.error()), done);
      weak->placeDownload(model, std::move(file).value(), done);
    });
  });
}

void VRoidHubSession::placeDownload(const VRoidHubCharacterModel& model, VRoidHubDownloadedFile file, DownloadDone done) {
  using Outcome = Result<std::filesystem::path, VRoidHubError>;
  auto folder = deps_.downloads.ensure();
  if (!folder) {
    ::unlink(file.path.c_str());
    return endDownload(Outcome::failure(VRoidHubError::downloadFailed("no private download folder")), done);
  }
  const std::filesystem::path target = *folder / (vroidhub_file_name::sanitize(model.displayName()) + ".vrm");
  std::error_code ec;
  // rename replaces an older file of the same name in one step; across file systems the file is
  // copied beside the target first, so the target never holds half a model.
  std::filesystem::rename(file.path, target, ec);
  if (ec) {
    const std::filesystem::path part = target.string() + ".part";
    std::filesystem::copy_file(file.path, part, std::filesystem::copy_options::overwrite_existing, ec);
    if (!ec) std::filesystem::rename(part, target, ec);
    std::error_code ignored;
    std::filesystem::remove(file.path, ignored);
    if (ec) {
      std::filesystem::remove(part, ignored);
      return endDownload(Outcome::failure(VRoidHubError::downloadFailed("the model file cannot be placed: " + ec.message())), done);
    }
  }
  endDownload(Outcome::success(target), done);
}

void VRoidHubSession::endDownload(Result<std::filesystem::path, VRoidHubError> outcome, DownloadDone done) {
  update([](VRoidHubSessionState& s) {
    s.isDownloading = false;
    s.downloadingModelId.reset();
    s.downloadingModelName.reset();
  });
  done(std::move(outcome));
}

}  // namespace kanvel
