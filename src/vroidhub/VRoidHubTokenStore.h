#pragma once

#include "platform/keychain/Keychain.h"
#include "platform/result/Result.h"
#include "vroidhub/VRoidHubError.h"
#include "vroidhub/VRoidHubTokenBundle.h"

#include <functional>
#include <optional>
#include <string>

namespace kanvel {

// The VRoid Hub tokens of the one signed-in account, as one generic-password item (service
// "com.tessaforge.kanvel.vroidhub", account "oauth_tokens") holding a compact JSON document. Nothing
// is cached: every load reads the keychain afresh. Calls answer on the caller's main context, so
// that an unlock prompt never blocks the main loop.
class VRoidHubTokenStore {
 public:
  static constexpr const char* kService = "com.tessaforge.kanvel.vroidhub";
  static constexpr const char* kAccount = "oauth_tokens";

  using LoadDone = std::function<void(std::optional<VRoidHubTokenBundle>)>;
  using SaveDone = std::function<void(Result<void, VRoidHubError>)>;
  using ClearDone = std::function<void()>;

  explicit VRoidHubTokenStore(platform::keychain::GenericPasswordStore& keychain) : keychain_(keychain) {}

  // Nothing when no item is stored, the keychain refuses, or the document is damaged or foreign.
  void load(LoadDone done);
  // Replaces the item in one step: when the new tokens cannot be stored, the previous ones stay and
  // the failure is `keychain` with the status.
  void save(const VRoidHubTokenBundle& bundle, SaveDone done);
  // Never fails; a missing item is no error.
  void clear(ClearDone done);

  static std::string encodeDocument(const VRoidHubTokenBundle& bundle);
  static std::optional<VRoidHubTokenBundle> decodeDocument(const std::string& document);

 private:
  platform::keychain::GenericPasswordStore& keychain_;
};

}  // namespace kanvel
