#pragma once

#include "platform/dispatch/SerialQueue.h"
#include "platform/dispatch/WeakFactory.h"
#include "preferences/HostResolver.h"


namespace kanvel {

// Looks names up with the system's resolver on a queue of its own, since a lookup can wait on the
// network for seconds; the answer comes back on the main thread and is dropped once the resolver
// is gone.
class SystemHostResolver final : public HostResolver {
 public:
  void resolve(const std::string& host, Family family, std::function<void(bool resolves)> done) override;

 private:
  platform::SerialQueue queue_{"com.tessaforge.kanvel.host-check"};
  WeakFactory<SystemHostResolver> weak_{this};
};

}  // namespace kanvel
