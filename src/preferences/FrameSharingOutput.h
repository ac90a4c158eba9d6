#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <sigc++/connection.h>
#include <string>
#include <vector>

namespace kanvel {

// What a frame-sharing section (NDI or the local frame server) shows of its sender. Main thread.
class FrameSharingOutput {
 public:
  virtual ~FrameSharingOutput() = default;
  virtual bool isAvailable() const = 0;
  virtual void refreshAvailability() = 0;
  // Why it cannot start, in one localized line, and where its runtime is looked for and how to put
  // it there; both "" while available or when the sender gives no reason.
  virtual std::string unavailableHeadline() const { return {}; }
  virtual std::string unavailableDetail() const { return {}; }
  virtual bool isSending() const = 0;
  virtual std::optional<std::string> lastError() const = 0;
  // The name receivers see, absent while the output is stopped. For the local frame server, which
  // readers find by a path, it is the socket's path.
  virtual std::optional<std::string> advertisedName() const = 0;
  // What a reader runs to see the frames (a shell command), for outputs read that way; absent while
  // the output is stopped.
  virtual std::optional<std::string> readerCommand() const { return std::nullopt; }
  virtual int64_t framesSent() const = 0;
  // `changed` runs after any of the above changed.
  virtual std::vector<sigc::connection> observe(std::function<void()> changed) = 0;
};

}  // namespace kanvel
