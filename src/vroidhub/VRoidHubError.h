#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace kanvel {

// The one error of the VRoid Hub integration. A plain value: copied freely between threads.
struct VRoidHubError {
  enum class Kind {
    http,             // status (0 when the reply was not HTTP) and the reply text
    api,              // the service's or the browser callback's error code and message
    keychain,         // the token store could not keep the tokens
    notConfigured,    // no registered client identifier or token proxy, or an unusable URL
    cancelled,        // a waiting browser login was cancelled or replaced
    invalidCallback,  // a browser callback without a usable code, or no stored tokens
    stateMismatch,    // a browser callback whose state is absent or differs
    decoding,         // a reply that does not decode, or a request that cannot be formed
    notDownloadable,  // a hearted model whose owner does not allow downloads
    transport,        // the HTTP stack's own failure (no connection, time-out), its text unchanged
    downloadFailed,   // a model file too large, redirected insecurely, or not writable to disk
    randomUnavailable,  // the system's random generator failed: no login without a secret verifier
    loginEnded,       // the service or the token proxy refused the login's tokens; they are gone
  };

  Kind kind = Kind::decoding;
  int status = 0;  // http and api errors of a reply: the reply's status (0 for a browser callback's error)
  std::string body;
  std::string code;
  // api: the message; transport and downloadFailed: the reason, for logs; loginEnded: the refusal's
  // detail.
  std::string message;
  int32_t keychainStatus = 0;

  static VRoidHubError http(int status, std::string body);
  static VRoidHubError api(std::string code, std::string message);
  static VRoidHubError keychain(int32_t status);
  static VRoidHubError transport(std::string message);
  static VRoidHubError downloadFailed(std::string reason);
  static VRoidHubError of(Kind kind);
  // The end of the login that `refusal` caused, keeping its status and the service's words.
  static VRoidHubError loginEndedBy(const VRoidHubError& refusal);

  // The user-facing message, the application's own words in the in-app language. Never carries a
  // reply body, an error code or a keychain status.
  std::string errorDescription() const;
  // What the service, the token proxy or the network stack said about the failure, as one line of
  // at most `kDetailLimit` characters for display under the message; none when it said nothing
  // readable (an HTML page, an empty body).
  std::optional<std::string> detail() const;
  static constexpr size_t kDetailLimit = 160;

  bool operator==(const VRoidHubError&) const = default;
};

}  // namespace kanvel
