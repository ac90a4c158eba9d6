#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// Generic-password items in the user's Secret Service (gnome-keyring, KeePassXC, KWallet's bridge):
// one item per (service, account) pair, holding a byte string. There is deliberately no file or
// in-process fallback: when no Secret Service answers, every call fails with a status.
namespace kanvel::platform::keychain {

// Every outcome of a keychain call. `itemNotFound` is an answer, not a fault: it is the only
// status a caller may treat as "nothing stored".
enum class KeychainStatus : int32_t {
  success = 0,
  itemNotFound = 1,
  serviceUnavailable = 2,  // no session bus, or no Secret Service on it
  locked = 3,              // the collection is locked and could not be unlocked
  userCanceled = 4,        // an unlock prompt was dismissed
  invalidData = 5,         // the stored value is not what the caller can read
  failed = 6,              // any other refusal of the service
};

std::string_view statusName(KeychainStatus status);

struct LoadResult {
  KeychainStatus status = KeychainStatus::itemNotFound;
  std::string secret;   // the stored bytes, only with `success`
  std::string message;  // the service's error text for logs; never holds the secret
  bool operator==(const LoadResult&) const = default;
};

struct WriteResult {
  KeychainStatus status = KeychainStatus::success;
  std::string message;
  bool ok() const { return status == KeychainStatus::success; }
  bool operator==(const WriteResult&) const = default;
};

// The three item operations. Implementations keep no state that a caller can observe between calls
// other than the items themselves, and may be called from any thread.
//
// Each operation comes twice. The blocking form waits for the service, which can take as long as an
// unlock prompt stays open or a stale daemon takes to time out on the bus: never call it on the main
// loop. The asynchronous form returns at once and answers on the calling thread's thread-default
// main context; the answer may also come before it returns.
class GenericPasswordStore {
 public:
  using LoadDone = std::function<void(LoadResult)>;
  using WriteDone = std::function<void(WriteResult)>;

  virtual ~GenericPasswordStore() = default;

  virtual void loadAsync(std::string_view service, std::string_view account, LoadDone done) = 0;
  virtual void saveAsync(std::string_view service, std::string_view account, std::string_view secret,
                         WriteDone done) = 0;
  virtual void removeAsync(std::string_view service, std::string_view account, WriteDone done) = 0;

  virtual LoadResult load(std::string_view service, std::string_view account) = 0;

  // Replaces the item's secret in one step: when the new secret cannot be stored, the old one stays.
  virtual WriteResult save(std::string_view service, std::string_view account, std::string_view secret) = 0;

  // Removing a missing item succeeds with `itemNotFound`.
  virtual WriteResult remove(std::string_view service, std::string_view account) = 0;
};

// The user's Secret Service through libsecret. Items live in the default collection with the schema
// "com.tessaforge.kanvel.GenericPassword" and the string attributes "service" and "account", so any
// Secret Service client (secret-tool lookup service S account A) can read them.
GenericPasswordStore& systemKeychain();

}  // namespace kanvel::platform::keychain
