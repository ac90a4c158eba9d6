#pragma once

#include "platform/keychain/Keychain.h"

#include <glib.h>

// How the Secret Service's answers, as libsecret and GDBus report them, read as keychain statuses.
namespace kanvel::platform::keychain {

// The status of a failed call. Only errors that mean nobody answers for the Secret Service (no
// session bus, no owner of org.freedesktop.secrets and none that can be started, a service that
// went away mid-call) are `serviceUnavailable`; a service that answers with a refusal, a time-out
// or an unexpected error is `failed`, never told as missing. A cancelled call is `userCanceled`.
KeychainStatus statusForError(GQuark domain, int code);

// The bus name of gnome-keyring's unlock prompter (gcr's, or GNOME Shell's own).
inline constexpr const char* kSystemPrompterName = "org.gnome.keyring.SystemPrompter";

// A collection still locked after libsecret asked the service to unlock it. libsecret reports a
// dismissed unlock prompt exactly as a collection that stayed locked (the prompt completes as
// "dismissed", and the item is then refused as locked), so the prompter tells them apart: with
// one on the bus the user was asked and said no; without one nobody could be asked.
inline KeychainStatus stillLockedStatus(bool prompterOnBus) {
  return prompterOnBus ? KeychainStatus::userCanceled : KeychainStatus::locked;
}

// A store that found no collection to go into. Without a default keyring, gnome-keyring first
// prompts to create one; dismissed, the store then meets a collection that is not there ("Object
// does not exist at path …/collection/login"), which D-Bus reports as an unknown method or object.
bool isMissingCollection(GQuark domain, int code);

// Such a store, told by the prompter as stillLockedStatus does: with one on the bus the user was
// asked to create the keyring and said no; without one the service refused the item.
inline KeychainStatus missingCollectionStatus(bool prompterOnBus) {
  return prompterOnBus ? KeychainStatus::userCanceled : KeychainStatus::failed;
}

}  // namespace kanvel::platform::keychain
