#include "vroidhub/VRoidHubError.h"

#include "settings/L10n.h"

namespace kanvel {

VRoidHubError VRoidHubError::http(int status, std::string body) {
  VRoidHubError error = of(Kind::http);
  error.status = status;
  error.body = std::move(body);
  return error;
}

VRoidHubError VRoidHubError::api(std::string code, std::string message) {
  VRoidHubError error = of(Kind::api);
  error.code = std::move(code);
  error.message = std::move(message);
  return error;
}

VRoidHubError VRoidHubError::keychain(int32_t status) {
  VRoidHubError error = of(Kind::keychain);
  error.keychainStatus = status;
  return error;
}

VRoidHubError VRoidHubError::transport(std::string message) {
  VRoidHubError error = of(Kind::transport);
  error.message = std::move(message);
  return error;
}

VRoidHubError VRoidHubError::downloadFailed(std::string reason) {
  VRoidHubError error = of(Kind::downloadFailed);
  error.message = std::move(reason);
  return error;
}

VRoidHubError VRoidHubError::of(Kind kind) {
  VRoidHubError error;
  error.kind = kind;
  return error;
}

std::string VRoidHubError::errorDescription() const {
  switch (kind) {
    case Kind::http:
      if (status == 429) return L10n::t("vroidhub.rate_limited");
      return L10n::t("vroidhub.request_failed", status);
    case Kind::api: return message.empty() ? L10n::t("vroidhub.login.failed") : message;
    case Kind::keychain:
    case Kind::invalidCallback:
    case Kind::stateMismatch:
    case Kind::randomUnavailable: return L10n::t("vroidhub.login.failed");
    case Kind::notConfigured: return L10n::t("vroidhub.not_configured");
    case Kind::cancelled: return L10n::t("vroidhub.login.cancelled");
    case Kind::decoding: return L10n::t("vroidhub.request_failed", 0);
    case Kind::notDownloadable: return L10n::t("vroidhub.not_downloadable");
    // The HTTP stack's text is already in the user's language.
    case Kind::transport: return message.empty() ? L10n::t("vroidhub.request_failed", 0) : message;
    case Kind::downloadFailed: return L10n::t("vroidhub.download.failed");
  }
  return L10n::t("vroidhub.request_failed", 0);
}

}  // namespace kanvel
