#pragma once

#include "shell/RuntimePorts.h"

namespace kanvel {

// One-shot timers on the GLib main loop.
class GlibScheduler : public MainLoopScheduler {
 public:
  std::shared_ptr<ScheduledTask> after(double seconds, std::function<void()> task) override;
};

}  // namespace kanvel
