#pragma once

#include "platform/dispatch/WeakFactory.h"
#include "platform/time/Clock.h"
#include "outputs/vts/VTSError.h"
#include "platform/result/Result.h"
#include "outputs/vts/VTSInjectionEncoder.h"
#include "outputs/vts/VTSParameterFrameMapper.h"
#include "outputs/vts/VTSReconnectSchedule.h"
#include "outputs/vts/VTSMappingProfile.h"
#include "outputs/vts/VTSOutputInterpolator.h"
#include "outputs/vts/VTSWebSocket.h"
#include "outputs/vts/VTubeStudioMessages.h"
#include "pipeline/VTubeStudioTrackingSink.h"
#include "platform/defaults/DefaultsDomain.h"
#include "settings/KeychainSecretStore.h"
#include "settings/Observable.h"

#include <sigc++/signal.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace kanvel::vts {

inline constexpr std::string_view kTokenService = "com.tessaforge.kanvel.vts";

// The application's plugin connection to VTube Studio: connection settings and status, the request
// machinery (ids, pending replies, time-outs), authentication with the per-endpoint token in the
// keychain, and the smoothed injection of tracking. One instance for the process, on the main loop.
class VTubeStudioClient final : public VTubeStudioTrackingSink {
 public:
  struct Status {
    enum class Kind { error, disconnected, connecting, waitingForPermission, authenticated };
    Kind kind = Kind::disconnected;
    // The text shown to the user: with error, the failure; with authenticated, empty until
    // VTube Studio refuses an injection, then the count of refusals and the latest reason.
    std::string message;
    uint64_t refusedInjections = 0;  // authenticated only, counted per connection
    // Authenticated only: empty, or that the token could not be kept in the keychain and why, so
    // that the user knows VTube Studio will ask for permission again once the application restarts.
    std::string tokenNote{};
    // Error only: the whole seconds left before the next automatic try, counted down as they pass;
    // none while no try is planned.
    std::optional<int64_t> retryIn{};

    static Status error(std::string text) { return {Kind::error, std::move(text)}; }
    static Status disconnected() { return {Kind::disconnected, {}}; }
    static Status connecting() { return {Kind::connecting, {}}; }
    static Status waitingForPermission() { return {Kind::waitingForPermission, {}}; }
    static Status authenticated() { return {Kind::authenticated, {}}; }
    static Status authenticated(uint64_t refusedInjections, const std::string& latestReason);
    bool operator==(const Status&) const = default;
    // What is said beyond the kind: the message, the token note and when the next try comes, one a line.
    std::string details() const;
  };

  // How long a request waits for its reply.
  enum class ReplyWait {
    standard,     // 30 s
    injection,    // 1 s: VTube Studio lets go of a parameter not re-sent within a second
    untilClosed,  // the user's answer to the token request: as long as the connection is open
  };

  using Completion = std::function<void(Result<APIResponse, VTSError>)>;
  using ParameterNames = std::set<std::string, std::less<>>;

  // Hooks for the custom parameters and the mapping scan, which live outside this class. The
  // default custom-parameter step creates nothing; without a scan hook no scan runs.
  struct Hooks {
    // Runs after the token was accepted, before the status becomes authenticated, with the
    // parameters VTube Studio already has; `done` gets the names that exist afterwards.
    std::function<void(const ParameterNames& existing, std::function<void(ParameterNames)> done)>
        ensureCustomParameters;
    // Starts the mapping scan once authenticated; answers a function that cancels it.
    std::function<std::function<void()>()> startMappingScan;
  };

  static constexpr double kRequestTimeout = 30;
  static constexpr double kInjectionTimeout = 1;
  static constexpr uint16_t kCloseGoingAway = 1001;

  VTubeStudioClient(platform::DefaultsDomain& defaults, KeychainSecretStore secrets, time::Clock& clock,
                    VTSWebSocketFactory sockets = makeSoupWebSocket);
  ~VTubeStudioClient() override;
  VTubeStudioClient(const VTubeStudioClient&) = delete;
  VTubeStudioClient& operator=(const VTubeStudioClient&) = delete;

  // Published state.
  const Status& status() const { return status_.get(); }
  sigc::signal<void(const Status&)>& signalStatusChanged() { return status_.signalChanged; }
  const std::string& host() const { return host_.get(); }
  int64_t port() const { return port_.get(); }
  bool preferConnected() const { return preferConnected_.get(); }
  sigc::signal<void(const std::string&)>& signalHostChanged() { return host_.signalChanged; }
  sigc::signal<void(const int64_t&)>& signalPortChanged() { return port_.signalChanged; }
  sigc::signal<void(const bool&)>& signalPreferConnectedChanged() { return preferConnected_.signalChanged; }
  void setHost(const std::string& host);
  void setPort(int64_t port);
  void setPreferConnected(bool prefer);
  const std::optional<VTSMappingProfile>& mappingProfile() const { return mappingProfile_; }
  void setMappingProfile(std::optional<VTSMappingProfile> profile) {
    mappingProfile_ = std::move(profile);
    ++mappingRevision_;
  }
  const std::vector<VTSLive2DParameter>& live2DParameters() const { return live2DParameters_; }
  void setLive2DParameters(std::vector<VTSLive2DParameter> parameters) { live2DParameters_ = std::move(parameters); }

  // "host:port".
  std::string endpointLabel() const;

  // The user's operations.
  void connect();            // remembers the wish to stay connected, then connects
  void disconnect();         // forgets the wish, then tears down
  void restoreConnection();  // reconnects on the standing wish; a failure keeps the wish
  void closeConnection();    // tears down, the wish untouched
  void clearToken();         // forgets the endpoint's token; ends a live connection

  // Whether a connection that VTube Studio ended, or could not be reached on, is tried again by
  // itself: while this is on (the main window turns it on where the mode and the protocol use
  // VTube Studio) and the user wants the connection ("Reconnect automatically"). The tries wait
  // VTSReconnectSchedule::kDelays, the last one over and over, and start over after an authenticated
  // connection; the status counts down to the next one. Permission refused, a bad endpoint and the
  // user's own disconnect are not tried again.
  void setAutoReconnect(bool enabled);
  bool autoReconnect() const { return autoReconnect_; }
  // Seconds until the next try, none while none is planned.
  std::optional<double> nextReconnectIn() const { return reconnect_.secondsLeft(); }

  // One processed frame; ignored unless authenticated.
  void sendTracking(const TrackingSnapshot& snapshot, bool includeARKitCustom) override;

  // The request machinery, for the operations built on it.
  void send(std::string_view messageType, nlohmann::json data, Completion done,
            ReplyWait wait = ReplyWait::standard);
  void fetchInputParameters(std::function<void(Result<messages::InputParameterList, VTSError>)> done);

  void setHooks(Hooks hooks) { hooks_ = std::move(hooks); }

  // The parameters that VTube Studio has on the current connection (its defaults and the custom
  // ones that exist); injection sends only these.
  const ParameterNames& knownParameters() const { return knownParameters_; }
  void addKnownParameters(const ParameterNames& names) { knownParameters_.insert(names.begin(), names.end()); }
  void removeKnownParameter(const std::string& name) { knownParameters_.erase(name); }

  // The ranges VTube Studio declares for its default input parameters on the current connection
  // (empty before authentication); a recommended mapping takes its input ranges from them.
  const std::unordered_map<std::string, messages::InputRange>& defaultInputRanges() const {
    return defaultInputRanges_;
  }

  // The number of the open connection, 0 without a socket. A multi-request step compares it before
  // each request so that nothing of a torn-down connection reaches the next one.
  uint64_t currentConnection() const { return socket_ ? connection_ : 0; }

  // Every parameter through the mapping profile's enabled channel of the same id.
  std::vector<ParameterValue> applyMappingProfile(std::vector<ParameterValue> params) const;
  std::unordered_map<std::string, float> smoothingStrengths(const std::vector<ParameterValue>& params) const;
  // The strengths of the last frame while the ids and the profile are the same, else new ones: the
  // interpolator keeps its per-parameter plan for as long as it gets the same strengths.
  std::shared_ptr<const VTSOutputInterpolator::Strengths> frameStrengths(const std::vector<ParameterValue>& params);

  // Turns a failure into the status text (a refused connection names host and port).
  static std::string friendlyError(const VTSError& error, const std::string& host, int64_t port);

  // "vts.authToken.<host>:<port>".
  std::string tokenKey() const;

  // For tests and diagnostics.
  size_t pendingRequestCount() const { return pending_.size(); }
  bool injectionInFlight() const { return injectBusy_; }
  const VTSOutputInterpolator& outputInterpolator() const { return outputInterpolator_; }

 private:
  struct Pending {
    Completion completion;
    uint64_t connection = 0;
  };

  // What this run knows of one endpoint's token.
  struct KnownToken {
    std::optional<std::string> token;
    bool unread = false;    // the keychain could not answer; the user's own connect asks it again
    std::string notStored;  // why the keychain refused to keep the token; the user's own connect tries again
  };

  void beginConnection();
  void tearDownConnection(Status status);
  void failAllPending(const VTSError& error);
  void sendEncoded(const std::string& requestID, const std::string& text, Completion done, ReplyWait wait);
  void waitForResponse(const std::string& requestID, Completion done, ReplyWait wait);
  void armDeadlineTimer();
  // Monotonic seconds, the scale of the request deadlines.
  double monotonicNow() const { return time::seconds(clock_.monotonicNow()); }
  void expireDeadlines();
  void handleFrame(uint64_t connection, Result<IncomingMessage, UnreadableFrame> message, size_t bytes);
  void handleReceiveFailure(uint64_t connection, const VTSError& error);
  // A frame that is no message answers nothing. While authentication waits (the token request for
  // as long as the socket lives) it ends the attempt as a lost connection would; later each request
  // ends by its own deadline.
  void handleUnreadableFrame(uint64_t connection, UnreadableFrame problem, size_t bytes);
  // Logs what the peer did wrong, once: the same problem again on the next tries adds no line.
  void logPeerProblem(const std::string& what);

  // Authentication steps; each belongs to one connection and stops quietly once it is not current.
  // The keychain answers asynchronously (an unlock prompt may stay open for as long as the user
  // likes), so each step that needs it continues in the answer.
  void authenticate(uint64_t connection);
  void authenticateWith(uint64_t connection, std::optional<std::string> token);
  void retryWithNewToken(uint64_t connection);
  void requestNewToken(uint64_t connection);
  void authenticationRequest(uint64_t connection, const std::string& token, std::function<void(bool)> accepted);
  void finishAuthentication(uint64_t connection);
  void failAuthentication(uint64_t connection, const VTSError& error);
  void endFailedAttempt();
  // After a failure of a connection that is wanted: plans the next try and says when in the status.
  void planReconnect(const VTSError& error);
  void cancelReconnect();
  // Runs `next` with the keychain's answer while that connection's authentication still waits for it.
  std::function<void()> whileAwaitingKeychain(uint64_t connection, std::function<void()> next);
  bool isCurrent(uint64_t connection) const { return socket_ && connection == connection_; }

  // The stored token, or the legacy plain one (which starts moving into the keychain), or none.
  // Asks the keychain once per endpoint while the application runs: what it said is kept in
  // knownTokens_ and every later connection takes it from there.
  void loadStoredToken(std::function<void(std::optional<std::string>)> done);
  void rememberToken(std::optional<std::string> token) { knownTokens_[tokenKey()] = KnownToken{std::move(token), false, {}}; }
  // A known token the keychain did not keep: an automatic try says so again, the user's own connect
  // gives the keychain another chance.
  void recallUnstoredToken(uint64_t connection, const KnownToken& known);
  // `connection` is the one a new token was granted on; 0 for a token moved from the plain settings,
  // which stay its home when the keychain refuses it, so that nothing is lost to report.
  void saveStoredToken(const std::string& token, uint64_t connection = 0);
  void deleteStoredToken(std::function<void()> done = {});

  void ensureOutputInterpolatorRunning();
  void injectSmoothed(const std::vector<ParameterValue>& params, bool faceFound);
  void handleInjectionFailure(const VTSError& error);

  // An authenticated status carries the note on the token for as long as the connection lasts.
  void setStatus(Status status) {
    if (status.kind == Status::Kind::authenticated) status.tokenNote = tokenNotStored_;
    status_.set(std::move(status));
  }

  platform::DefaultsDomain& defaults_;
  KeychainSecretStore secrets_;
  time::Clock& clock_;
  VTSWebSocketFactory sockets_;
  Hooks hooks_;

  Observable<Status> status_{Status::disconnected()};
  Observable<std::string> host_;
  Observable<int64_t> port_;
  Observable<bool> preferConnected_;
  std::optional<VTSMappingProfile> mappingProfile_;
  uint64_t mappingRevision_ = 0;  // counts profile replacements
  std::shared_ptr<const VTSOutputInterpolator::Strengths> strengths_;
  std::vector<std::string> strengthsIDs_;
  uint64_t strengthsRevision_ = 0;
  std::vector<VTSLive2DParameter> live2DParameters_;

  std::unique_ptr<VTSWebSocket> socket_;
  uint64_t connection_ = 0;  // the current connection's number; a new one for every socket
  uint64_t requestCounter_ = 0;
  bool injectBusy_ = false;
  uint64_t injectRequest_ = 0;  // the request number of the injection in flight
  bool isRestoring_ = false;
  // The connection whose authentication waits for a keychain answer, 0 when none does. A socket
  // failure in the meantime ends the attempt, as it ends one waiting for a reply.
  uint64_t awaitingKeychain_ = 0;
  // Why the current connection's new token is not in the keychain; empty when it is or none was granted.
  std::string tokenNotStored_;
  // Each endpoint's token as far as this run knows it, by token key: read from the keychain at the
  // first connection, then kept as VTube Studio grants and refuses tokens. Only ever in memory, so
  // that an unlock prompt is not raised again at every reconnect.
  std::unordered_map<std::string, KnownToken> knownTokens_;
  std::string loggedPeerProblem_;  // the last peer problem logged, until a connection authenticates
  std::function<void()> cancelMappingScan_;
  ParameterNames knownParameters_;
  std::unordered_map<std::string, messages::InputRange> defaultInputRanges_;
  VTSOutputInterpolator outputInterpolator_;
  VTSInjectionEncoder injectionEncoder_;
  VTSParameterFrameMapper frameMapper_;

  std::unordered_map<std::string, Pending> pending_;
  // Deadlines of the waiting requests, earliest first; entries of answered requests are skipped
  // when they come up, so a reply costs no timer work. One timer is armed, for the earliest.
  std::multimap<double, std::string> deadlines_;
  time::Timer deadlineTimer_;
  double armedDeadline_ = 0;

  bool autoReconnect_ = false;
  VTSReconnectSchedule reconnect_;

  WeakFactory<VTubeStudioClient> weak_{this};
};

}  // namespace kanvel::vts
