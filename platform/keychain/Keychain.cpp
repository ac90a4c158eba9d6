/*
 * Turns a keychain status into its enumerator's spelling, as a view of a string literal that stays
 * valid for the whole run.
 */
#include "platform/keychain/Keychain.h"

namespace kanvel::platform::keychain {

std::string_view statusName(KeychainStatus status) {
  switch (status) {
    case KeychainStatus::success: return "success";
    case KeychainStatus::itemNotFound: return "itemNotFound";
    case KeychainStatus::serviceUnavailable: return "serviceUnavailable";
    case KeychainStatus::locked: return "locked";
    case KeychainStatus::userCanceled: return "userCanceled";
    case KeychainStatus::invalidData: return "invalidData";
    case KeychainStatus::failed: return "failed";
  }
  // Reached only by a value outside the enumerators, such as a cast integer.
  return "failed";
}

}  // namespace kanvel::platform::keychain
