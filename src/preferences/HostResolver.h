#pragma once

#include <functional>
#include <string>

namespace kanvel {

// Whether a host name resolves, answered later on the main thread. Main thread only.
class HostResolver {
 public:
  enum class Family { any, ipv4 };
  virtual ~HostResolver() = default;
  virtual void resolve(const std::string& host, Family family, std::function<void(bool resolves)> done) = 0;
};

}  // namespace kanvel
