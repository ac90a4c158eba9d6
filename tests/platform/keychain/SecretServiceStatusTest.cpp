#include "platform/keychain/SecretServiceStatus.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <libsecret/secret.h>

namespace kanvel::platform::keychain {
namespace {

// What each answer of the Secret Service and the bus is told as. Only nobody answering is "no
// Secret Service"; an answer that refuses, times out or fails otherwise is a refusal.
TEST(SecretServiceStatus, ErrorsMapToWhatTheyMean) {
  struct Case {
    const char* what;
    GQuark domain;
    int code;
    KeychainStatus status;
  };
  const Case cases[] = {
      {"collection locked", SECRET_ERROR, SECRET_ERROR_IS_LOCKED, KeychainStatus::locked},
      {"no such item", SECRET_ERROR, SECRET_ERROR_NO_SUCH_OBJECT, KeychainStatus::itemNotFound},
      {"protocol error", SECRET_ERROR, SECRET_ERROR_PROTOCOL, KeychainStatus::failed},
      {"call cancelled", G_IO_ERROR, G_IO_ERROR_CANCELLED, KeychainStatus::userCanceled},
      {"no owner of the name", G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN, KeychainStatus::serviceUnavailable},
      {"name has no owner", G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER, KeychainStatus::serviceUnavailable},
      {"daemon does not start", G_DBUS_ERROR, G_DBUS_ERROR_SPAWN_CHILD_EXITED, KeychainStatus::serviceUnavailable},
      {"no bus socket", G_IO_ERROR, G_IO_ERROR_NOT_FOUND, KeychainStatus::serviceUnavailable},
      {"bus refuses", G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, KeychainStatus::serviceUnavailable},
      {"service went away", G_IO_ERROR, G_IO_ERROR_CLOSED, KeychainStatus::serviceUnavailable},
      {"no bus to autolaunch", G_IO_ERROR, G_IO_ERROR_FAILED, KeychainStatus::serviceUnavailable},
      {"no reply", G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY, KeychainStatus::failed},
      {"remote failure", G_DBUS_ERROR, G_DBUS_ERROR_FAILED, KeychainStatus::failed},
      {"access denied", G_DBUS_ERROR, G_DBUS_ERROR_ACCESS_DENIED, KeychainStatus::failed},
      {"unknown method", G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, KeychainStatus::failed},
      {"unmapped remote error", G_IO_ERROR, G_IO_ERROR_DBUS_ERROR, KeychainStatus::failed},
      {"timed out", G_IO_ERROR, G_IO_ERROR_TIMED_OUT, KeychainStatus::failed},
      {"another domain", G_FILE_ERROR, G_FILE_ERROR_NOENT, KeychainStatus::failed},
  };
  for (const Case& c : cases) EXPECT_EQ(statusForError(c.domain, c.code), c.status) << c.what;
}

TEST(SecretServiceStatus, AStillLockedCollectionIsADismissedPromptOnlyWhereAPrompterAsked) {
  EXPECT_EQ(stillLockedStatus(true), KeychainStatus::userCanceled);
  EXPECT_EQ(stillLockedStatus(false), KeychainStatus::locked);
}

// The store after a dismissed prompt to create the missing default keyring meets no collection.
TEST(SecretServiceStatus, AStoreWithoutItsCollectionIsADismissedPromptOnlyWhereAPrompterAsked) {
  EXPECT_TRUE(isMissingCollection(G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD));
  EXPECT_TRUE(isMissingCollection(G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT));
  EXPECT_FALSE(isMissingCollection(G_DBUS_ERROR, G_DBUS_ERROR_ACCESS_DENIED));
  EXPECT_FALSE(isMissingCollection(G_IO_ERROR, G_IO_ERROR_NOT_FOUND));
  EXPECT_EQ(missingCollectionStatus(true), KeychainStatus::userCanceled);
  EXPECT_EQ(missingCollectionStatus(false), KeychainStatus::failed);
}

}  // namespace
}  // namespace kanvel::platform::keychain
