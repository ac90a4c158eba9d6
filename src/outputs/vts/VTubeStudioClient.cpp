/*
 * Runs the connection to VTube Studio from endpoint check to steady injection of tracking values.
 * An attempt opens a socket, finds a token in memory, keychain or plain settings (or asks the user
 * for one), authenticates, reads the parameter list and only then reports itself authenticated,
 * which is the state `sendTracking` requires. Requests wait in `pending_` under their ID until a
 * reply, a deadline or the end of the connection completes them. Callbacks carry the connection
 * number they were made for, so late answers cannot act on a newer attempt. Failures pass through
 * the status to the reconnect schedule, which starts the next attempt.
 */
#include "outputs/vts/VTubeStudioClient.h"

#include "platform/log/Log.h"
#include "platform/text/TextUtil.h"
#include "settings/L10n.h"
#include "tracking/records/FaceKitBlendshapeUtil.h"

#include <glib.h>

#include <algorithm>

namespace kanvel::vts {
namespace {

constexpr const char* kHostKey = "vts.host";
constexpr const char* kPortKey = "vts.port";
constexpr const char* kPreferConnectedKey = "vts.preferConnected";
constexpr const char* kDefaultHost = "127.0.0.1";
constexpr int64_t kDefaultPort = 8001;
// Used for a parameter that has no channel in the mapping profile, and for every parameter when
// there is no profile.
constexpr float kDefaultSmoothingStrength = 0.2f;

bool validPort(int64_t port) { return port >= 1 && port <= 65535; }

std::string trimmed(std::string_view text) { return std::string(FaceKitBlendshapeUtil::trimmedWhitespace(text)); }

// A missing, empty or whitespace-only setting gives the default host. A name stored with stray
// spaces is trimmed in memory only; the setting itself is rewritten when a connection begins.
std::string readHost(const platform::DefaultsDomain& defaults) {
  std::string host = trimmed(defaults.string(kHostKey).value_or(""));
  return host.empty() ? kDefaultHost : host;
}

// A stored 0 or 70000 is treated like a missing port and reads as 8001. The setting is left as it
// was.
int64_t readPort(const platform::DefaultsDomain& defaults) {
  std::optional<int64_t> port = defaults.integer(kPortKey);
  return port && validPort(*port) ? *port : kDefaultPort;
}

// The keychain's answer in the user's words, for the status line.
std::string keychainReason(platform::keychain::KeychainStatus status) {
  using platform::keychain::KeychainStatus;
  switch (status) {
    case KeychainStatus::serviceUnavailable: return L10n::t("vts.token.reason.no_secret_service");
    case KeychainStatus::locked: return L10n::t("vts.token.reason.locked");
    case KeychainStatus::userCanceled: return L10n::t("vts.token.reason.unlock_dismissed");
    default: return L10n::t("vts.token.reason.refused");
  }
}

bool containsCaseless(std::string_view haystack, std::string_view needle) {
  return text::asciiLowercased(haystack).find(text::asciiLowercased(needle)) != std::string::npos;
}

}  // namespace

VTubeStudioClient::Status VTubeStudioClient::Status::authenticated(uint64_t refusedInjections,
                                                                  const std::string& latestReason) {
  return {Kind::authenticated, L10n::t("vts.status.injections_refused", refusedInjections, latestReason),
          refusedInjections};
}

// Joins only the parts that have text, so an empty token note leaves no blank line: a message, no
// note and `retryIn` of 3 give two lines. The countdown appears for an error status alone.
std::string VTubeStudioClient::Status::details() const {
  std::string text;
  auto line = [&text](const std::string& part) {
    if (part.empty()) return;
    if (!text.empty()) text += "\n";
    text += part;
  };
  line(message);
  line(tokenNote);
  if (kind == Kind::error && retryIn) line(L10n::t("vts.status.reconnect_in", *retryIn));
  return text;
}

VTubeStudioClient::VTubeStudioClient(platform::DefaultsDomain& defaults, KeychainSecretStore secrets, time::Clock& clock,
                                     VTSWebSocketFactory sockets)
    : defaults_(defaults),
      secrets_(secrets),
      clock_(clock),
      sockets_(std::move(sockets)),
      host_(readHost(defaults)),
      port_(readPort(defaults)),
      preferConnected_(defaults.boolean(kPreferConnectedKey).value_or(false)),
      outputInterpolator_(clock),
      reconnect_(clock) {}

VTubeStudioClient::~VTubeStudioClient() {
  weak_.invalidate();  // nothing called back while the object winds down
  deadlineTimer_.cancel();
  reconnect_.cancel();
  if (socket_) socket_->close(kCloseGoingAway);
}

// The text is stored as given; trimming and validation wait until `beginConnection`. Setting it
// does not reconnect by itself, but `tokenKey()` follows the new host at once.
void VTubeStudioClient::setHost(const std::string& host) {
  defaults_.setString(kHostKey, host);
  host_.set(host);
}

void VTubeStudioClient::setPort(int64_t port) {
  defaults_.setInteger(kPortKey, port);
  port_.set(port);
}

void VTubeStudioClient::setPreferConnected(bool prefer) {
  defaults_.setBool(kPreferConnectedKey, prefer);
  preferConnected_.set(prefer);
  if (!prefer) cancelReconnect();
}

void VTubeStudioClient::setAutoReconnect(bool enabled) {
  autoReconnect_ = enabled;
  if (!enabled) cancelReconnect();
}

void VTubeStudioClient::planReconnect(const VTSError& error) {
  // Only a peer that went away, is not there yet or talked nonsense comes back by itself; a refusal
  // or a bad endpoint stays as it is until someone changes something.
  const bool transient = error.kind == VTSError::Kind::transport || error.kind == VTSError::Kind::timeout ||
                         error.kind == VTSError::Kind::protocol;
  // The status is checked as well as the error, because completions that ran just before may have
  // moved the client on, and a countdown belongs to a failure that is still shown.
  if (!autoReconnect_ || !preferConnected() || !transient || status().kind != Status::Kind::error) return;
  // One loss can arrive here twice: a failed authentication request plans a try, then
  // `handleReceiveFailure` asks again. A second `plan` would advance the schedule, turning the
  // first wait of 1 second into 2.
  if (reconnect_.isPlanned()) return;
  WeakRef<VTubeStudioClient> alive = weak_.weak();
  reconnect_.plan(
      [this, alive](int64_t secondsLeft) {
        // The schedule calls this once from inside `plan`, so the status already has its seconds
        // when `planReconnect` returns. Working on a copy of the status keeps the failure message
        // beside the count.
        if (!alive.get() || status().kind != Status::Kind::error) return;
        Status counting = status();
        counting.retryIn = secondsLeft;
        setStatus(std::move(counting));
      },
      [this, alive] {
        // Both wishes are checked again when the wait ends. Going through `restoreConnection`
        // marks the attempt as automatic, so another failure keeps the preference and can plan the
        // next, longer wait.
        if (alive.get() && autoReconnect_ && preferConnected()) restoreConnection();
      });
}

void VTubeStudioClient::cancelReconnect() {
  reconnect_.cancel();
  // The failure stays; the promise of a try goes with the try.
  if (status().retryIn) {
    Status failure = status();
    failure.retryIn.reset();
    setStatus(std::move(failure));
  }
}

std::string VTubeStudioClient::endpointLabel() const { return host() + ":" + std::to_string(port()); }

// Tokens are kept per endpoint, so each host and port pair has its own. The key uses the host
// exactly as set, which is why a trimmed host must be written back before authentication looks for
// a token.
std::string VTubeStudioClient::tokenKey() const { return "vts.authToken." + endpointLabel(); }

// ---- Public operations ----

void VTubeStudioClient::connect() {
  // The preference is set first because a failure may clear it again during the attempt. Starting
  // the schedule over makes the next automatic try wait 1 second, whatever waits came before.
  setPreferConnected(true);
  reconnect_.startOver();
  // The user asks: a keychain that could not answer before (locked, its prompt dismissed) is asked again.
  std::erase_if(knownTokens_, [](const auto& entry) { return entry.second.unread; });
  beginConnection();
}

void VTubeStudioClient::disconnect() {
  setPreferConnected(false);
  tearDownConnection(Status::disconnected());
}

// Unlike `connect`, this leaves the schedule and the remembered keychain failures alone, so
// repeated automatic tries keep lengthening their waits and do not ask an unreadable keychain
// again.
void VTubeStudioClient::restoreConnection() {
  isRestoring_ = true;
  beginConnection();
}

// Ends the connection but keeps the stored preference, whereas `disconnect` clears it; a later
// restore can therefore still follow the user's wish.
void VTubeStudioClient::closeConnection() {
  cancelReconnect();
  tearDownConnection(Status::disconnected());
}

void VTubeStudioClient::clearToken() {
  rememberToken(std::nullopt);
  deleteStoredToken();
  // A session that is under way or established is closed along with its token. In the other states
  // there is nothing to close, so an error message stays visible.
  switch (status().kind) {
    case Status::Kind::connecting:
    case Status::Kind::waitingForPermission:
    case Status::Kind::authenticated:
      setPreferConnected(false);
      tearDownConnection(Status::disconnected());
      break;
    default:
      break;
  }
}

// ---- Connection ----

void VTubeStudioClient::beginConnection() {
  cancelReconnect();
  // The old connection is torn down before the endpoint is checked, so an invalid host ends the
  // previous session too. Passing the connecting status avoids showing a disconnected state in
  // between.
  tearDownConnection(Status::connecting());

  std::string trimmedHost = trimmed(host());
  std::string url = "ws://" + trimmedHost + ":" + std::to_string(port());
  // A bad endpoint cannot mend itself, so the preference is cleared and no try is planned. Ports 0
  // and 65536 both fail here, since `setPort` accepts them unchecked.
  if (trimmedHost.empty() || !validPort(port()) || !g_uri_is_valid(url.c_str(), G_URI_FLAGS_NONE, nullptr)) {
    setStatus(Status::error(L10n::t("vts.error.invalid_host_port")));
    setPreferConnected(false);
    isRestoring_ = false;
    return;
  }
  if (trimmedHost != host()) setHost(trimmedHost);
  tokenNotStored_.clear();
  setStatus(Status::connecting());

  socket_ = sockets_(url);
  // The number is taken before the callbacks are built and captured by each of them, which lets a
  // late event of an earlier socket be recognised and ignored.
  const uint64_t connection = ++connection_;
  WeakRef<VTubeStudioClient> alive = weak_.weak();
  VTSWebSocket::Events events;
  events.text = [this, alive, connection](std::string_view text) {
    if (alive.get()) handleFrame(connection, messages::decodeText(text), text.size());
  };
  events.binary = [this, alive, connection](std::span<const uint8_t> bytes) {
    if (alive.get()) handleFrame(connection, messages::decodeBinary(bytes), bytes.size());
  };
  events.failure = [this, alive, connection](const VTSError& error) {
    if (alive.get()) handleReceiveFailure(connection, error);
  };
  socket_->start(std::move(events));
  // Authentication need not wait for the socket to open, because frames sent while it is opening
  // are queued in order. The check covers a start that has already led to another connection.
  if (isCurrent(connection)) authenticate(connection);
}

void VTubeStudioClient::tearDownConnection(Status status) {
  if (cancelMappingScan_) {
    // The function is moved out and the member emptied before the call, so a cancel that leads
    // back into a teardown does not run it twice.
    auto cancel = std::move(cancelMappingScan_);
    cancelMappingScan_ = nullptr;
    cancel();
  }
  outputInterpolator_.stop();
  // The socket goes before the waiting requests are failed: a completion that sends again then
  // gets a not-connected error at once. The new status is set after them, so it has the last word
  // over what they set.
  if (socket_) {
    socket_->close(kCloseGoingAway);
    socket_.reset();
  }
  failAllPending(VTSError::notConnected());
  setStatus(std::move(status));
  live2DParameters_.clear();
  knownParameters_.clear();
  defaultInputRanges_.clear();
}

void VTubeStudioClient::failAllPending(const VTSError& error) {
  // Completions may send new requests, which would change the map during the loop. Moving it out
  // first keeps the iteration valid and leaves new requests in `pending_`. Old deadlines stay
  // behind and are dropped when they reach the front.
  auto taken = std::move(pending_);
  pending_.clear();
  for (auto& [id, request] : taken) request.completion(Result<APIResponse, VTSError>::failure(error));
}

void VTubeStudioClient::handleReceiveFailure(uint64_t connection, const VTSError& error) {
  // A failure of a socket that was already replaced never speaks for the current connection.
  if (!isCurrent(connection)) return;
  setStatus(Status::error(friendlyError(error, host(), port())));
  // While the keychain is being asked, no request may be pending whose failure would end the
  // attempt, so it is ended here. Resetting the marker also makes the keychain's late answer do
  // nothing.
  if (awaitingKeychain_ == connection) {
    awaitingKeychain_ = 0;
    endFailedAttempt();
  }
  failAllPending(error);
  // The completions just run may have begun another connection; this error must not plan a try on
  // its behalf.
  if (isCurrent(connection)) planReconnect(error);
}

void VTubeStudioClient::handleFrame(uint64_t connection, Result<IncomingMessage, UnreadableFrame> decoded,
                                    size_t bytes) {
  if (!isCurrent(connection)) return;
  if (!decoded.ok()) return handleUnreadableFrame(connection, decoded.error(), bytes);
  IncomingMessage& message = decoded.value();
  auto found = pending_.find(message.requestID);
  // A reply without a waiting request is dropped, such as one that comes after its deadline. The
  // connection number must match too.
  if (found == pending_.end() || found->second.connection != connection) return;
  // The entry is removed before its completion runs, because the completion may send further
  // requests or tear the connection down, either of which changes `pending_`.
  Completion completion = std::move(found->second.completion);
  pending_.erase(found);
  APIResponse& response = message.response;
  if (response.messageType == "APIError") {
    completion(Result<APIResponse, VTSError>::failure(
        VTSError::api(response.errorMessage.value_or("APIError"), response.errorID)));
  } else {
    completion(Result<APIResponse, VTSError>::success(std::move(response)));
  }
}

void VTubeStudioClient::handleUnreadableFrame(uint64_t connection, UnreadableFrame problem, size_t bytes) {
  logPeerProblem(std::string(messages::unreadableName(problem)) + " (" + std::to_string(bytes) + " bytes)");
  // During authentication the unreadable frame may be the awaited answer, and the token request
  // has no deadline, so waiting on could last for as long as the socket does. Once authenticated,
  // a bad frame is only logged.
  const bool authenticating =
      status().kind == Status::Kind::connecting || status().kind == Status::Kind::waitingForPermission;
  if (!authenticating) return;
  handleReceiveFailure(connection, VTSError::protocol(L10n::t("vts.error.unreadable_answer", host(), port(),
                                                                 messages::describeUnreadable(problem))));
}

void VTubeStudioClient::logPeerProblem(const std::string& what) {
  // A peer that repeats the same problem is logged once. The memory is cleared after a successful
  // authentication, so the problem is reported again in a later session.
  if (what == loggedPeerProblem_) return;
  loggedPeerProblem_ = what;
  log::warning("vts", "VTS peer at " + endpointLabel() + " sent " + what);
}

// ---- Requests ----

void VTubeStudioClient::send(std::string_view messageType, nlohmann::json data, Completion done, ReplyWait wait) {
  // Failures before the request is on its way are reported from inside this call, so a caller must
  // have its own state ready before sending.
  if (!socket_) {
    done(Result<APIResponse, VTSError>::failure(VTSError::notConnected()));
    return;
  }
  const std::string id = messages::requestID(++requestCounter_);
  Result<std::string, VTSError> text = messages::encode(messages::envelope(id, messageType, std::move(data)));
  if (!text.ok()) {
    done(Result<APIResponse, VTSError>::failure(text.error()));
    return;
  }
  sendEncoded(id, text.value(), std::move(done), wait);
}

void VTubeStudioClient::sendEncoded(const std::string& requestID, const std::string& text, Completion done,
                                    ReplyWait wait) {
  if (std::optional<VTSError> error = socket_->sendText(text)) {
    done(Result<APIResponse, VTSError>::failure(*error));
    return;
  }
  waitForResponse(requestID, std::move(done), wait);
}

void VTubeStudioClient::waitForResponse(const std::string& requestID, Completion done, ReplyWait wait) {
  // Registered only after the socket took the text, so a refused send leaves neither a pending
  // entry nor a deadline, and its completion runs once.
  pending_[requestID] = Pending{std::move(done), connection_};
  if (wait == ReplyWait::untilClosed) return;
  double deadline = monotonicNow() + (wait == ReplyWait::injection ? kInjectionTimeout : kRequestTimeout);
  deadlines_.emplace(deadline, requestID);
  // One timer serves all requests. With the timer set for second 12, a request due at 10 moves it
  // forward, while one due at 15 just waits in `deadlines_`.
  if (!deadlineTimer_.isActive() || deadline < armedDeadline_) armDeadlineTimer();
}

// Answered requests leave their deadlines behind. They are removed here only from the front, which
// is enough to find the earliest one that still matters.
void VTubeStudioClient::armDeadlineTimer() {
  while (!deadlines_.empty() && !pending_.contains(deadlines_.begin()->second)) deadlines_.erase(deadlines_.begin());
  if (deadlines_.empty()) {
    deadlineTimer_.cancel();
    return;
  }
  double deadline = deadlines_.begin()->first;
  if (deadlineTimer_.isActive() && deadline == armedDeadline_) return;
  armedDeadline_ = deadline;
  WeakRef<VTubeStudioClient> alive = weak_.weak();
  deadlineTimer_ = clock_.after(time::Seconds(std::max(0.0, deadline - monotonicNow())), [this, alive] {
    if (alive.get()) expireDeadlines();
  });
}

void VTubeStudioClient::expireDeadlines() {
  deadlineTimer_.cancel();
  // The small allowance accepts a timer that fires just before its moment; otherwise the request
  // would stay and the timer be armed again for a tiny remainder.
  const double now = monotonicNow() + 1e-9;
  // The front is read afresh on each pass, because a completion may add deadlines or fail other
  // requests. Entry and deadline are both gone before the completion runs.
  while (!deadlines_.empty() && deadlines_.begin()->first <= now) {
    std::string id = std::move(deadlines_.begin()->second);
    deadlines_.erase(deadlines_.begin());
    auto found = pending_.find(id);
    if (found == pending_.end()) continue;
    Completion completion = std::move(found->second.completion);
    pending_.erase(found);
    completion(Result<APIResponse, VTSError>::failure(VTSError::timeout()));
  }
  armDeadlineTimer();
}

void VTubeStudioClient::fetchInputParameters(std::function<void(Result<messages::InputParameterList, VTSError>)> done) {
  send("InputParameterListRequest", nlohmann::json::object(), [done = std::move(done)](Result<APIResponse, VTSError> reply) {
    if (!reply.ok()) {
      done(Result<messages::InputParameterList, VTSError>::failure(reply.error()));
      return;
    }
    done(Result<messages::InputParameterList, VTSError>::success(messages::readInputParameterList(reply.value())));
  });
}

std::string VTubeStudioClient::friendlyError(const VTSError& error, const std::string& host, int64_t port) {
  std::string description = error.localizedDescription();
  // The socket error kind decides where it is available; the text search also catches refusals
  // that arrive only as a message. Both lead to the hint that names host and port.
  bool refused = (error.kind == VTSError::Kind::transport &&
                  (error.socket == SocketErrorKind::refused || error.socket == SocketErrorKind::unreachable)) ||
                 containsCaseless(description, "connection refused") || containsCaseless(description, "could not connect");
  if (refused) return L10n::t("vts.error.connect_failed", host, port);
  return description;
}

// ---- Authentication ----

std::function<void()> VTubeStudioClient::whileAwaitingKeychain(uint64_t connection, std::function<void()> next) {
  awaitingKeychain_ = connection;
  WeakRef<VTubeStudioClient> alive = weak_.weak();
  return [this, alive, connection, next = std::move(next)] {
    // The answer counts only while this very wait is still open. The marker is reset before `next`
    // runs, since `next` may start another keychain wait, as removing a stale token does.
    if (!alive.get() || !isCurrent(connection) || awaitingKeychain_ != connection) return;
    awaitingKeychain_ = 0;
    next();
  };
}

void VTubeStudioClient::authenticate(uint64_t connection) {
  // A remembered absence counts as known too: the keychain is skipped and a new token is
  // requested. `connect` drops entries marked unread, so those lead to a fresh keychain query.
  if (auto known = knownTokens_.find(tokenKey()); known != knownTokens_.end()) {
    const KnownToken remembered = known->second;
    recallUnstoredToken(connection, remembered);
    return authenticateWith(connection, remembered.token);
  }
  // The wrapped continuation takes no argument, so the token travels in this shared holder, which
  // is filled just before `next` is called.
  auto token = std::make_shared<std::optional<std::string>>();
  auto next = whileAwaitingKeychain(connection, [this, connection, token] { authenticateWith(connection, *token); });
  loadStoredToken([token, next](std::optional<std::string> found) {
    *token = std::move(found);
    next();
  });
}

void VTubeStudioClient::recallUnstoredToken(uint64_t connection, const KnownToken& known) {
  if (!known.token || known.notStored.empty()) return;
  // A token still in the plain settings is not lost when the keychain refuses it again.
  const bool stillPlain = defaults_.string(tokenKey()) == known.token;
  // When the user connects, the save is tried again; an automatic restore only repeats the earlier
  // note and leaves the keychain alone. Passing 0 as the connection keeps a failed save out of the
  // status.
  if (!isRestoring_) return saveStoredToken(*known.token, stillPlain ? 0 : connection);
  if (!stillPlain) tokenNotStored_ = known.notStored;
}

void VTubeStudioClient::authenticateWith(uint64_t connection, std::optional<std::string> token) {
  if (!token || token->empty()) {
    requestNewToken(connection);
    return;
  }
  // The callback gets false only when the peer answered and turned the token down. Timeouts and
  // lost connections go to `failAuthentication`, so they never cost the user a stored token.
  authenticationRequest(connection, *token, [this, connection](bool accepted) {
    if (accepted) {
      finishAuthentication(connection);
      return;
    }
    retryWithNewToken(connection);
  });
}

void VTubeStudioClient::retryWithNewToken(uint64_t connection) {
  // The stored token is stale: forget it everywhere and ask the user again. The new token is
  // requested only once the removal is done, so that the removal cannot take the new token with it.
  rememberToken(std::nullopt);
  deleteStoredToken(whileAwaitingKeychain(connection, [this, connection] { requestNewToken(connection); }));
}

void VTubeStudioClient::requestNewToken(uint64_t connection) {
  // Set before sending, because a send can fail at once and its error status must come after this
  // one.
  setStatus(Status::waitingForPermission());
  WeakRef<VTubeStudioClient> alive = weak_.weak();
  // The user answers in VTube Studio, in their own time: the request waits while the socket lives.
  send(
      "AuthenticationTokenRequest", messages::tokenRequestData(),
      [this, alive, connection](Result<APIResponse, VTSError> reply) {
        if (!alive.get() || !isCurrent(connection)) return;
        if (!reply.ok()) return failAuthentication(connection, reply.error());
        Result<std::string, VTSError> token = messages::readTokenReply(reply.value());
        if (!token.ok()) {
          if (token.error().kind == VTSError::Kind::protocol) logPeerProblem("a malformed token reply");
          return failAuthentication(connection, token.error());
        }
        // Remembered before it is saved: the save's answer compares the token with the remembered
        // one before noting success or failure. Authentication does not wait for the save.
        rememberToken(token.value());
        saveStoredToken(token.value(), connection);
        authenticationRequest(connection, token.value(), [this, connection](bool accepted) {
          if (accepted) return finishAuthentication(connection);
          // A token granted a moment ago and still refused ends the attempt, even an automatic
          // one. Requesting yet another would prompt the user in a loop.
          setStatus(Status::error(L10n::t("vts.error.auth_failed")));
          setPreferConnected(false);
          isRestoring_ = false;
        });
      },
      ReplyWait::untilClosed);
}

void VTubeStudioClient::authenticationRequest(uint64_t connection, const std::string& token,
                                              std::function<void(bool)> accepted) {
  WeakRef<VTubeStudioClient> alive = weak_.weak();
  send("AuthenticationRequest", messages::authenticationRequestData(token),
       [this, alive, connection, accepted = std::move(accepted)](Result<APIResponse, VTSError> reply) {
         if (!alive.get() || !isCurrent(connection)) return;
         if (!reply.ok()) return failAuthentication(connection, reply.error());
         accepted(messages::readAuthenticationReply(reply.value()));
       });
}

void VTubeStudioClient::finishAuthentication(uint64_t connection) {
  WeakRef<VTubeStudioClient> alive = weak_.weak();
  fetchInputParameters([this, alive, connection](Result<messages::InputParameterList, VTSError> list) {
    if (!alive.get() || !isCurrent(connection)) return;
    if (!list.ok()) return failAuthentication(connection, list.error());
    ParameterNames existing(list.value().defaultNames.begin(), list.value().defaultNames.end());
    existing.insert(list.value().customNames.begin(), list.value().customNames.end());
    knownParameters_ = existing;
    defaultInputRanges_ = std::move(list.value().defaultRanges);

    // Creating custom parameters may take a while, so the connection is checked again. The
    // parameter names are in place before the status turns authenticated, because from then on
    // `sendTracking` filters by them.
    auto complete = [this, alive, connection](ParameterNames names) {
      if (!alive.get() || !isCurrent(connection)) return;
      knownParameters_ = std::move(names);
      setStatus(Status::authenticated());
      setPreferConnected(true);
      isRestoring_ = false;
      reconnect_.startOver();
      loggedPeerProblem_.clear();
      if (hooks_.startMappingScan) cancelMappingScan_ = hooks_.startMappingScan();
    };
    if (hooks_.ensureCustomParameters) {
      hooks_.ensureCustomParameters(existing, complete);
    } else {
      complete(existing);
    }
  });
}

void VTubeStudioClient::failAuthentication(uint64_t connection, const VTSError& error) {
  if (!isCurrent(connection)) return;
  // The order matters: `planReconnect` needs the error status, and `endFailedAttempt` first clears
  // the preference of an attempt the user started. Such an attempt plans no retry, while a
  // restored one does.
  setStatus(Status::error(friendlyError(error, host(), port())));
  endFailedAttempt();
  planReconnect(error);
}

void VTubeStudioClient::endFailedAttempt() {
  // An automatic restore keeps the wish so that the next one tries again; a failed connection that
  // the user started clears it.
  if (!isRestoring_) setPreferConnected(false);
  isRestoring_ = false;
}

// ---- Token storage ----

void VTubeStudioClient::loadStoredToken(std::function<void(std::optional<std::string>)> done) {
  WeakRef<VTubeStudioClient> alive = weak_.weak();
  const std::string key = tokenKey();
  secrets_.loadOutcomeAsync(kTokenService, key, [this, alive, key, done = std::move(done)](auto stored) {
    if (!alive.get()) return;
    if (stored.secret && !stored.secret->empty()) {
      knownTokens_[key] = KnownToken{stored.secret, false, {}};
      return done(std::move(stored.secret));
    }
    std::optional<std::string> legacy = defaults_.string(key);
    if (!legacy || legacy->empty()) {
      // Only a failed read is marked unread. A keychain that answered and holds nothing is
      // remembered as such, so a later `connect` does not ask it again.
      knownTokens_[key] = KnownToken{std::nullopt, stored.isFailure(), {}};
      return done(std::nullopt);
    }
    knownTokens_[key] = KnownToken{legacy, false, {}};
    // An earlier version kept the token in the plain settings: move it into the keychain. The plain
    // copy goes only once the keychain holds the token, or a refused save would lose it for good.
    saveStoredToken(*legacy);
    done(std::move(legacy));
  });
}

void VTubeStudioClient::saveStoredToken(const std::string& token, uint64_t connection) {
  WeakRef<VTubeStudioClient> alive = weak_.weak();
  // The key is fixed now, since host or port may change before the keychain answers and the result
  // must be filed under the endpoint the token belongs to.
  const std::string key = tokenKey();
  secrets_.saveAsync(kTokenService, key, token, [this, alive, key, token, connection](auto error) {
    if (!alive.get()) return;
    auto known = knownTokens_.find(key);
    // A token replaced or forgotten in the meantime must not receive the note of this older save.
    const bool stillKnown = known != knownTokens_.end() && known->second.token == token;
    if (error) {
      log::warning("vts", "VTS Keychain save failed: " +
                              std::string(platform::keychain::statusName(error->status)));
      const std::string reason = L10n::t("vts.status.token_not_stored", keychainReason(error->status));
      if (stillKnown) known->second.notStored = reason;
      // The token works while the application runs and is gone after it: the status says so. The
      // answer may come before or after authentication ends.
      if (connection == 0 || !isCurrent(connection)) return;
      tokenNotStored_ = reason;
      // Sets the same status again so that the changed note reaches it. Before authentication ends
      // this is not needed, as a later status change follows.
      if (status().kind == Status::Kind::authenticated) setStatus(status());
      return;
    }
    if (stillKnown) known->second.notStored.clear();
    // Only the plain copy of this very token: one written since belongs to whoever wrote it.
    if (defaults_.string(key) == token) defaults_.remove(key);
  });
}

void VTubeStudioClient::deleteStoredToken(std::function<void()> done) {
  const std::string key = tokenKey();
  // The plain copy must go as well, or the next `loadStoredToken` would find it and move the
  // discarded token back into the keychain.
  if (defaults_.contains(key)) defaults_.remove(key);
  secrets_.removeAsync(kTokenService, key, std::move(done));
}

// ---- Tracking ----

void VTubeStudioClient::sendTracking(const TrackingSnapshot& snapshot, bool includeARKitCustom) {
  if (status().kind != Status::Kind::authenticated) return;
  ensureOutputInterpolatorRunning();
  std::vector<ParameterValue> params =
      applyMappingProfile(frameMapper_.map(snapshot, includeARKitCustom));
  // VTube Studio refuses a whole injection that names one parameter it does not have.
  std::erase_if(params, [this](const ParameterValue& p) { return !knownParameters_.contains(p.id); });
  // A held last frame counts as a found face even with a face count of 0, so a short tracking gap
  // is not reported as a lost face.
  bool faceFound = snapshot.trackedFaceCount >= 1 || snapshot.isHoldingLastFrame;
  // Computed in its own statement because the next call moves `params` away; the strengths must be
  // read from the list before that.
  auto strengths = frameStrengths(params);
  outputInterpolator_.setTargetSharingStrengths(std::move(params), faceFound, std::move(strengths));
}

std::shared_ptr<const VTSOutputInterpolator::Strengths> VTubeStudioClient::frameStrengths(
    const std::vector<ParameterValue>& params) {
  // Compares order and length as well as names, so one parameter more or fewer counts as a
  // difference. Values do not matter, because strengths depend only on the IDs and the profile.
  const bool sameIDs = std::equal(params.begin(), params.end(), strengthsIDs_.begin(), strengthsIDs_.end(),
                                  [](const ParameterValue& param, const std::string& id) { return param.id == id; });
  if (strengths_ && sameIDs && strengthsRevision_ == mappingRevision_) return strengths_;
  // A new object is made instead of changing the old one, which may still be held by whoever
  // received it earlier.
  strengths_ = std::make_shared<const VTSOutputInterpolator::Strengths>(smoothingStrengths(params));
  strengthsIDs_.clear();
  for (const ParameterValue& param : params) strengthsIDs_.push_back(param.id);
  strengthsRevision_ = mappingRevision_;
  return strengths_;
}

std::vector<ParameterValue> VTubeStudioClient::applyMappingProfile(std::vector<ParameterValue> params) const {
  if (!mappingProfile_) return params;
  for (ParameterValue& param : params) {
    const MappingChannel* channel = mappingProfile_->channel(param.id);
    // A parameter without a channel, or with a disabled one, keeps its mapped value.
    // `smoothingStrengths` does not look at `enabled`, so a disabled channel still sets the
    // smoothing.
    if (channel != nullptr && channel->enabled) param.value = channel->evaluate(param.value);
  }
  return params;
}

std::unordered_map<std::string, float> VTubeStudioClient::smoothingStrengths(
    const std::vector<ParameterValue>& params) const {
  std::unordered_map<std::string, float> strengths;
  strengths.reserve(params.size());
  for (const ParameterValue& param : params) {
    const MappingChannel* channel = mappingProfile_ ? mappingProfile_->channel(param.id) : nullptr;
    strengths.try_emplace(param.id, channel != nullptr ? channel->smoothingStrength : kDefaultSmoothingStrength);
  }
  return strengths;
}

void VTubeStudioClient::ensureOutputInterpolatorRunning() {
  WeakRef<VTubeStudioClient> alive = weak_.weak();
  outputInterpolator_.start([this, alive](const std::vector<ParameterValue>& params, bool faceFound) {
    if (!alive.get()) return;
    if (status().kind == Status::Kind::authenticated) injectSmoothed(params, faceFound);
  });
}

void VTubeStudioClient::injectSmoothed(const std::vector<ParameterValue>& params, bool faceFound) {
  if (status().kind != Status::Kind::authenticated || !socket_) return;
  // One injection in flight at most: a tick that finds one waiting is dropped, the next carries newer values.
  if (injectBusy_) return;
  // The flag and number are set before sending because the completion can run inside
  // `sendEncoded`. Set afterwards, the flag would stay on after a failed send and block every
  // later injection.
  injectBusy_ = true;
  const uint64_t connection = connection_;
  const uint64_t number = ++requestCounter_;
  injectRequest_ = number;
  const std::string id = messages::requestID(number);
  WeakRef<VTubeStudioClient> alive = weak_.weak();
  sendEncoded(
      id, injectionEncoder_.encode(id, params, faceFound),
      [this, alive, connection, number](Result<APIResponse, VTSError> reply) {
        if (!alive.get()) return;
        // Released before the connection check, so an injection cut off by a teardown does not
        // block the next session. The number keeps an old reply from releasing a newer injection.
        if (injectRequest_ == number) injectBusy_ = false;
        if (reply.ok() || !isCurrent(connection)) return;
        handleInjectionFailure(reply.error());
      },
      ReplyWait::injection);
}

void VTubeStudioClient::handleInjectionFailure(const VTSError& error) {
  switch (error.kind) {
    case VTSError::Kind::timeout:
      return;  // a lost reply only costs that one frame; the next tick injects again
    case VTSError::Kind::api:
      // VTube Studio refuses one injection (a parameter another plugin controls, one the user just
      // deleted) and keeps the socket open: the next tick may well be taken, so injection goes on.
      if (status().kind != Status::Kind::authenticated) return;
      // The count grows from the current status, so a third refusal turns 2 into 3, and only the
      // latest reason is kept.
      setStatus(Status::authenticated(status().refusedInjections + 1, error.localizedDescription()));
      return;
    default:
      // `endFailedAttempt` is not called here: the session had been established, so the preference
      // stays and a transient error can plan a reconnect.
      setStatus(Status::error(friendlyError(error, host(), port())));
      planReconnect(error);
      return;
  }
}

}  // namespace kanvel::vts
