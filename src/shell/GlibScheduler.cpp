#include "shell/GlibScheduler.h"

#include <glibmm/main.h>

namespace kanvel {
namespace {

class GlibTask : public ScheduledTask {
 public:
  void cancel() override { connection.disconnect(); }
  sigc::connection connection;
};

}  // namespace

std::shared_ptr<ScheduledTask> GlibScheduler::after(double seconds, std::function<void()> task) {
  auto handle = std::make_shared<GlibTask>();
  const auto milliseconds = static_cast<unsigned>(seconds * 1000.0 + 0.5);
  handle->connection = Glib::signal_timeout().connect(
      [task = std::move(task)] {
        task();
        return false;
      },
      milliseconds);
  return handle;
}

}  // namespace kanvel
