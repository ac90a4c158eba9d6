/*
 * Packs the token bundle into a small JSON document and back, and moves that text through one
 * keychain item. Saving encodes and loading decodes, so the two static functions have to agree on
 * the three keys and the unit of the expiry. The keychain calls answer later through callbacks,
 * which capture just the caller's continuation and not the store.
 */
#include "vroidhub/VRoidHubTokenStore.h"

#include "platform/log/Log.h"
#include "platform/text/BoundedJSON.h"

namespace kanvel {

using platform::keychain::KeychainStatus;

std::string VRoidHubTokenStore::encodeDocument(const VRoidHubTokenBundle& bundle) {
  // The expiry is a bare count of WallTime's ticks, while decodeDocument reads it as
  // time::Seconds; both units must match for it to survive the round trip.
  nlohmann::json document = {
      {"access_token", bundle.accessToken},
      {"refresh_token", bundle.refreshToken},
      {"expires_at", bundle.expiresAt.time_since_epoch().count()},
  };
  // Invalid UTF-8 in a token would throw here; it is replaced instead of ending the process.
  return document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// All or nothing: one missing or wrongly typed key gives no bundle, while unknown keys are ignored
// and an empty string passes as a token.
std::optional<VRoidHubTokenBundle> VRoidHubTokenStore::decodeDocument(const std::string& document) {
  const auto parsed = json_text::parseBounded(document);
  if (!parsed.value || !parsed.value->is_object()) return std::nullopt;
  const nlohmann::json& object = *parsed.value;
  auto text = [&object](const char* key) -> std::optional<std::string> {
    auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
  };
  auto access = text("access_token");
  if (!access) return std::nullopt;
  auto refresh = text("refresh_token");
  if (!refresh) return std::nullopt;
  auto expires = object.find("expires_at");
  if (expires == object.end() || !expires->is_number()) return std::nullopt;
  return VRoidHubTokenBundle{*access, *refresh, time::WallTime(time::Seconds(expires->get<double>()))};
}

void VRoidHubTokenStore::load(LoadDone done) {
  keychain_.loadAsync(kService, kAccount, [done = std::move(done)](platform::keychain::LoadResult result) {
    if (result.status != KeychainStatus::success) {
      // A missing item just means nobody is signed in, so it is not logged; the caller gets the
      // same empty answer either way.
      if (result.status != KeychainStatus::itemNotFound) {
        log::warning("vroidhub", "VRoid Hub tokens could not be read: " + std::string(statusName(result.status)));
      }
      return done(std::nullopt);
    }
    done(decodeDocument(result.secret));
  });
}

void VRoidHubTokenStore::save(const VRoidHubTokenBundle& bundle, SaveDone done) {
  keychain_.saveAsync(kService, kAccount, encodeDocument(bundle), [done = std::move(done)](platform::keychain::WriteResult result) {
    if (!result.ok()) {
      log::warning("vroidhub", "VRoid Hub tokens could not be stored: " + std::string(statusName(result.status)));
      return done(Result<void, VRoidHubError>::failure(VRoidHubError::keychain(static_cast<int32_t>(result.status))));
    }
    done(Result<void, VRoidHubError>::success());
  });
}

void VRoidHubTokenStore::clear(ClearDone done) {
  keychain_.removeAsync(kService, kAccount, [done = std::move(done)](platform::keychain::WriteResult result) {
    if (!result.ok() && result.status != KeychainStatus::itemNotFound) {
      log::warning("vroidhub", "VRoid Hub tokens could not be removed: " + std::string(statusName(result.status)));
    }
    // An empty callback is accepted here, whereas load and save call theirs unchecked.
    if (done) done();
  });
}

}  // namespace kanvel
