/*
 * Runs the blocking name lookup on a queue and posts only its yes or no back to the main thread.
 */
#include "preferences/SystemHostResolver.h"

#include "platform/dispatch/MainThread.h"

#include <netdb.h>
#include <sys/socket.h>

namespace kanvel {
namespace {

bool resolves(const std::string& host, HostResolver::Family family) {
  addrinfo hints{};
  hints.ai_family = family == HostResolver::Family::ipv4 ? AF_INET : AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  // Only the status matters, so the address list is freed at once.
  const int status = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (found) ::freeaddrinfo(found);
  return status == 0;
}

}  // namespace

void SystemHostResolver::resolve(const std::string& host, Family family, std::function<void(bool)> done) {
  queue_.post([host, family, done = std::move(done), self = weak_.weak()]() mutable {
    const bool ok = resolves(host, family);
    platform::MainThread::post([ok, done = std::move(done), self] {
      // Tested on the main thread, just before the call; once the resolver is gone, done is never
      // called.
      if (self.get()) done(ok);
    });
  });
}

}  // namespace kanvel
