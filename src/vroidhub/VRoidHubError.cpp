#include "vroidhub/VRoidHubError.h"

#include "platform/text/BoundedJSON.h"
#include "settings/L10n.h"

#include <glib.h>
#include <nlohmann/json.hpp>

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

VRoidHubError VRoidHubError::loginEndedBy(const VRoidHubError& refusal) {
  VRoidHubError error = of(Kind::loginEnded);
  error.status = refusal.status;
  error.message = refusal.detail().value_or(std::string());
  return error;
}

namespace {

// The message for a reply's status, shared by plain replies and those with an error envelope.
std::string statusDescription(int status) {
  if (status == 429) return L10n::t("vroidhub.rate_limited");
  if (status == 401) return L10n::t("vroidhub.error.unauthorized");
  if (status == 403) return L10n::t("vroidhub.error.forbidden");
  if (status == 404) return L10n::t("vroidhub.error.not_found");
  if (status >= 500 && status <= 599) return L10n::t("vroidhub.error.server", status);
  if (status == 0) return L10n::t("vroidhub.error.unreadable");
  return L10n::t("vroidhub.request_failed", status);
}

// One line for a label: valid UTF-8, control characters and runs of blanks as one space, cut to
// the limit at a character boundary.
std::optional<std::string> displayLine(std::string_view text) {
  g_autofree char* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  std::string line;
  bool blank = false;
  size_t characters = 0;
  for (const char* at = valid; *at != '\0'; at = g_utf8_next_char(at)) {
    const gunichar c = g_utf8_get_char(at);
    if (g_unichar_isspace(c) || g_unichar_iscntrl(c) || g_unichar_type(c) == G_UNICODE_FORMAT) {
      blank = !line.empty();
      continue;
    }
    if (blank) {
      line += ' ';
      ++characters;
      blank = false;
    }
    if (characters >= VRoidHubError::kDetailLimit) {
      line += "…";
      break;
    }
    line.append(at, static_cast<size_t>(g_utf8_next_char(at) - at));
    ++characters;
  }
  if (line.empty()) return std::nullopt;
  return line;
}

std::optional<std::string> stringMember(const nlohmann::json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end() || !found->is_string() || found->get_ref<const std::string&>().empty()) return std::nullopt;
  return found->get<std::string>();
}

// The words of a reply body: an OAuth error ("error_description", else "error"), the service's
// envelope error (its message, else its code), or a short plain text. Markup is never shown.
std::optional<std::string> bodyWords(const std::string& body) {
  const size_t first = body.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return std::nullopt;
  if (body[first] == '{' || body[first] == '[') {
    auto parsed = json_text::parseBounded(body, 8);
    if (!parsed.value || !parsed.value->is_object()) return std::nullopt;
    const nlohmann::json& document = *parsed.value;
    if (auto description = stringMember(document, "error_description")) return description;
    if (auto error = stringMember(document, "error")) return error;
    auto envelope = document.find("error");
    if (envelope != document.end() && envelope->is_object()) {
      if (auto message = stringMember(*envelope, "message")) return message;
      return stringMember(*envelope, "code");
    }
    return std::nullopt;
  }
  if (body.find('<') != std::string::npos || body.size() > 4 * VRoidHubError::kDetailLimit) return std::nullopt;
  return body;
}

}  // namespace

std::string VRoidHubError::errorDescription() const {
  switch (kind) {
    case Kind::http: return statusDescription(status);
    // An error inside a callback from the browser is the login failing; one inside a successful
    // reply is the service declining; otherwise the status says what happened.
    case Kind::api:
      if (status == 0) return L10n::t("vroidhub.login.failed");
      if (status >= 200 && status <= 299) return L10n::t("vroidhub.error.refused");
      return statusDescription(status);
    case Kind::keychain:
    case Kind::invalidCallback:
    case Kind::stateMismatch:
    case Kind::randomUnavailable: return L10n::t("vroidhub.login.failed");
    case Kind::notConfigured: return L10n::t("vroidhub.not_configured");
    case Kind::cancelled: return L10n::t("vroidhub.login.cancelled");
    case Kind::decoding: return L10n::t("vroidhub.error.unreadable");
    case Kind::notDownloadable: return L10n::t("vroidhub.not_downloadable");
    // The HTTP stack's own text is the detail: it is in the system's language, not the in-app one.
    case Kind::transport: return L10n::t("vroidhub.error.network");
    case Kind::downloadFailed: return L10n::t("vroidhub.download.failed");
    case Kind::loginEnded: return L10n::t("vroidhub.error.login_ended");
  }
  return L10n::t("vroidhub.error.unreadable");
}

std::optional<std::string> VRoidHubError::detail() const {
  switch (kind) {
    case Kind::http:
      if (auto words = bodyWords(body)) return displayLine(*words);
      return std::nullopt;
    case Kind::api: return displayLine(message.empty() ? code : message);
    case Kind::transport:
    case Kind::loginEnded: return displayLine(message);
    default: return std::nullopt;
  }
}

}  // namespace kanvel
