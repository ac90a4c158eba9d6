#pragma once

#include "platform/defaults/DefaultsDomain.h"
#include "platform/dispatch/WeakFactory.h"
#include "platform/result/Result.h"
#include "platform/time/Clock.h"
#include "vroidhub/VRoidHubAPIClient.h"
#include "vroidhub/VRoidHubConfig.h"
#include "vroidhub/VRoidHubDownloadFolder.h"
#include "vroidhub/VRoidHubError.h"
#include "vroidhub/VRoidHubModelListKind.h"
#include "vroidhub/VRoidHubOAuthClient.h"
#include "vroidhub/VRoidHubRecords.h"
#include "vroidhub/VRoidHubTokenStore.h"

#include <sigc++/sigc++.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kanvel {

// Everything the picker shows of the session. A plain value: the session publishes a change only
// when an assignment makes it differ from what it was.
struct VRoidHubSessionState {
  bool isConfigured = false;
  bool isLoggedIn = false;
  std::optional<std::string> userName;
  std::optional<std::string> userId;
  std::vector<VRoidHubCharacterModel> models;  // in server order; ids may repeat
  std::optional<std::string> nextMaxId;        // none: no further page
  bool isLoadingList = false;
  bool isDownloading = false;
  std::optional<std::string> downloadingModelId;
  std::optional<std::string> downloadingModelName;
  bool isLoggingIn = false;
  bool isBootstrapping = false;
  std::optional<std::string> lastError;        // user-facing text
  std::optional<std::string> lastErrorDetail;  // what the service or the network said, when anything
  VRoidHubModelListKind listKind = VRoidHubModelListKind::mine;
  bool operator==(const VRoidHubSessionState&) const = default;
};

// The login state of the one VRoid Hub account, its model list on show with the paging cursor, and
// the download of a chosen model. Drives the OAuth and REST clients and the token store, and turns
// their outcomes into state changes. Main thread only; lives for the process. Continuations hold
// the session weakly, so nothing answers once it is gone.
class VRoidHubSession {
 public:
  static constexpr const char* kListKindKey = "vroidhub.listKind";
  static constexpr int kPageSize = 24;
  // An access token closer than this to its expiry is refreshed before use.
  static constexpr time::Seconds kRefreshMargin{60.0};

  struct Dependencies {
    std::function<VRoidHubConfig()> config;
    VRoidHubOAuthClient& oauth;
    VRoidHubAPIClient& api;
    VRoidHubTokenStore& tokenStore;
    platform::DefaultsDomain& defaults;
    time::Clock& clock;
    VRoidHubDownloadFolder& downloads;
  };

  using Done = std::function<void()>;
  using DownloadDone = std::function<void(Result<std::filesystem::path, VRoidHubError>)>;

  explicit VRoidHubSession(Dependencies dependencies);
  VRoidHubSession(const VRoidHubSession&) = delete;
  VRoidHubSession& operator=(const VRoidHubSession&) = delete;

  const VRoidHubSessionState& state() const { return state_; }
  // After every change of `state()`.
  sigc::signal<void()> signalChanged;

  // Each operation calls `done` once it has ended (not when the session is destroyed first).
  // Restores a stored login the first time; later only when logged out and tokens have appeared.
  void ensureBootstrapped(Done done = {});
  void bootstrap(Done done = {});
  void login(Done done = {});
  void logout(Done done = {});
  void reloadModels(Done done = {});
  void loadMore(Done done = {});
  // The model's file in the private download folder, named after the model; the caller installs and
  // removes it. Failures go to the caller only.
  void downloadModelFile(const VRoidHubCharacterModel& model, DownloadDone done);
  void presentError(std::string text, std::optional<std::string> detail = std::nullopt);
  // Stores a changed kind and, while logged in, reloads the list in a later main-loop turn.
  void setListKind(VRoidHubModelListKind kind);
  // The picker ends a browser wait it cancelled without waiting for the login to unwind.
  void setLoggingIn(bool value);

  // Whether `model` of the list on show may be downloaded: a hearted model only when the service
  // does not forbid it outright.
  static bool isInstallable(VRoidHubModelListKind kind, const VRoidHubCharacterModel& model);

 private:
  // How an operation came by its tokens.
  struct TokenUse {
    bool renewed = false;  // renewed during this operation, so renewing again cannot mend a refusal
    bool refused = false;  // on failure: the token proxy refused to renew them
  };
  using TokensDone = std::function<void(Result<VRoidHubTokenBundle, VRoidHubError>, TokenUse)>;
  using BundleDone = std::function<void(Result<VRoidHubTokenBundle, VRoidHubError>)>;
  using PageDone = VRoidHubAPIClient::Done<VRoidHubAPIClient::ModelPage>;
  template <class T>
  using Call = std::function<void(const std::string& accessToken, VRoidHubAPIClient::Done<T> done)>;
  // A call's result, and whether its failure is the service or the proxy refusing the tokens.
  template <class T>
  using AuthorizedDone = std::function<void(Result<T, VRoidHubError>, bool tokensRefused)>;

  void update(const std::function<void(VRoidHubSessionState&)>& change);
  bool computeConfigured() const;
  void requireTokens(TokensDone done);
  void withFreshTokens(const VRoidHubTokenBundle& bundle, TokensDone done);
  void renew(const VRoidHubTokenBundle& bundle, TokensDone done);
  void renewAfterRefusal(const VRoidHubTokenBundle& refused, TokensDone done);
  // Runs `call` with the tokens; a 401 renews them once and runs it again.
  template <class T>
  void callAuthorized(const VRoidHubTokenBundle& bundle, TokenUse use, Call<T> call, AuthorizedDone<T> done);
  // `callAuthorized` with usable tokens of the logged-in account; tokens refused end the login.
  template <class T>
  void authorized(Call<T> call, VRoidHubAPIClient::Done<T> done);
  void endLogin(const VRoidHubError& refusal);
  void restoreAccount(const VRoidHubTokenBundle& bundle, TokenUse use, Done done);
  void endBootstrap(std::optional<VRoidHubError> failure, bool tokensRefused, Done done);
  void finishLogin(Result<VRoidHubCurrentUser, VRoidHubError> account, Done done);
  void fetchPage(VRoidHubModelListKind kind, const std::optional<std::string>& maxId, PageDone done);
  void endReload(uint64_t generation, Result<VRoidHubAPIClient::ModelPage, VRoidHubError> page, Done done);
  void endLoadMore(uint64_t generation, Result<VRoidHubAPIClient::ModelPage, VRoidHubError> page, Done done);
  void placeDownload(const VRoidHubCharacterModel& model, VRoidHubDownloadedFile file, DownloadDone done);
  void endDownload(Result<std::filesystem::path, VRoidHubError> outcome, DownloadDone done);
  void clearLogin();

  Dependencies deps_;
  VRoidHubSessionState state_;
  bool didBootstrap_ = false;
  // Every list load takes a new number; only the newest one may change the list or end the loading
  // state, so a slow reply for an earlier list kind (or from before a logout) is dropped.
  uint64_t listGeneration_ = 0;
  // Operations that wait for the one refresh under way: a refresh token may be good for one use
  // only, so two refreshes at once would end the login through the second one's refusal.
  std::vector<BundleDone> refreshWaiters_;
  WeakFactory<VRoidHubSession> weakFactory_{this};
};

}  // namespace kanvel
