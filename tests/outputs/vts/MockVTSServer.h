#pragma once

#include <glib.h>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kanvel::vts::testing {

// Pumps the default main context until `done` holds or `seconds` of real time pass (a guard
// against a hang, not a wait for a timer). Answers whether `done` held.
inline bool pumpUntil(const std::function<bool()>& done, double seconds = 10) {
  bool expired = false;
  guint guard = g_timeout_add(static_cast<guint>(seconds * 1000), [](gpointer flag) {
    *static_cast<bool*>(flag) = true;
    return G_SOURCE_REMOVE;
  }, &expired);
  while (!done() && !expired) g_main_context_iteration(nullptr, TRUE);
  if (!expired) g_source_remove(guard);
  return done();
}

// Lets queued main-loop work (socket reads and writes) run for a short real-time moment; used
// only to show that something does NOT happen.
inline void pumpFor(double seconds) {
  bool expired = false;
  g_timeout_add(static_cast<guint>(seconds * 1000), [](gpointer flag) {
    *static_cast<bool*>(flag) = true;
    return G_SOURCE_REMOVE;
  }, &expired);
  while (!expired) g_main_context_iteration(nullptr, TRUE);
}

// The mock VTube Studio (mock_vts_server.py under Debian's python3-websockets) on a loopback port
// of its own, started with the fixture and stopped with it. Its events are read from the main loop.
class MockVTSServer {
 public:
  MockVTSServer() {
    std::string script = std::string(KANVEL_VTS_MOCK_DIR) + "/mock_vts_server.py";
    gchar* argv[] = {const_cast<gchar*>("/usr/bin/python3"), const_cast<gchar*>("-u"), script.data(), nullptr};
    GError* error = nullptr;
    gint in = -1, out = -1;
    if (!g_spawn_async_with_pipes(nullptr, argv, nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid_, &in, &out,
                                  nullptr, &error)) {
      std::string message = error ? error->message : "spawn failed";
      g_clear_error(&error);
      throw std::runtime_error(message);
    }
    stdin_ = in;
    channel_ = g_io_channel_unix_new(out);
    g_io_channel_set_close_on_unref(channel_, TRUE);
    g_io_channel_set_flags(channel_, G_IO_FLAG_NONBLOCK, nullptr);
    watch_ = g_io_add_watch(channel_, GIOCondition(G_IO_IN | G_IO_HUP), &MockVTSServer::onOutput, this);
    if (!pumpUntil([this] { return port_ != 0; })) throw std::runtime_error("mock VTube Studio did not start");
  }

  ~MockVTSServer() {
    if (watch_ != 0) g_source_remove(watch_);
    ::close(stdin_);  // the server ends when its input closes
    int status = 0;
    for (int i = 0; i < 200 && waitpid(pid_, &status, WNOHANG) == 0; ++i) pumpFor(0.01);
    if (waitpid(pid_, &status, WNOHANG) == 0) {
      ::kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
    g_spawn_close_pid(pid_);
    g_io_channel_unref(channel_);
  }

  int port() const { return port_; }

  // Sends a command and waits until the server has applied it.
  void command(nlohmann::json message) {
    int seq = ++seq_;
    message["seq"] = seq;
    std::string line = message.dump() + "\n";
    if (::write(stdin_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
      throw std::runtime_error("mock command not written");
    }
    if (!pumpUntil([this, seq] { return lastAck_ >= seq; })) throw std::runtime_error("mock command not applied");
  }
  // Returns once every event the server emitted so far has been read: the server reports a request
  // before answering it, so after a reply a round trip on the command channel catches up with it.
  void sync() { command({{"cmd", "sync"}}); }

  void configure(nlohmann::json fields) {
    fields["cmd"] = "configure";
    command(std::move(fields));
  }
  void rule(const std::string& messageType, nlohmann::json fields) {
    fields["cmd"] = "rule";
    fields["messageType"] = messageType;
    command(std::move(fields));
  }

  const std::vector<nlohmann::json>& events() const { return events_; }

  // The custom parameters VTube Studio holds now: name to {"min", "max", "defaultValue"}.
  nlohmann::json customParameters() {
    command({{"cmd", "dumpState"}});
    for (auto it = events_.rbegin(); it != events_.rend(); ++it) {
      if ((*it)["event"] == "state") return (*it)["customParameters"];
    }
    return nullptr;
  }

  std::vector<nlohmann::json> requests(const std::string& messageType = {}) const {
    std::vector<nlohmann::json> found;
    for (const auto& event : events_) {
      if (event["event"] == "request" && (messageType.empty() || event["messageType"] == messageType)) {
        found.push_back(event);
      }
    }
    return found;
  }

  std::vector<nlohmann::json> closes() const {
    std::vector<nlohmann::json> found;
    for (const auto& event : events_) {
      if (event["event"] == "closed") found.push_back(event);
    }
    return found;
  }

 private:
  static gboolean onOutput(GIOChannel* channel, GIOCondition condition, gpointer data) {
    auto self = static_cast<MockVTSServer*>(data);
    if (condition & G_IO_IN) {
      gchar* line = nullptr;
      gsize length = 0;
      while (g_io_channel_read_line(channel, &line, &length, nullptr, nullptr) == G_IO_STATUS_NORMAL && line) {
        self->take(nlohmann::json::parse(line, nullptr, false));
        g_free(line);
        line = nullptr;
      }
      g_free(line);
      return G_SOURCE_CONTINUE;
    }
    self->watch_ = 0;
    return G_SOURCE_REMOVE;
  }

  void take(nlohmann::json event) {
    if (!event.is_object()) return;
    if (event["event"] == "listening") port_ = event["port"].get<int>();
    if (event["event"] == "ack") lastAck_ = event["seq"].get<int>();
    events_.push_back(std::move(event));
  }

  GPid pid_ = 0;
  int stdin_ = -1;
  GIOChannel* channel_ = nullptr;
  guint watch_ = 0;
  int port_ = 0;
  int seq_ = 0;
  int lastAck_ = 0;
  std::vector<nlohmann::json> events_;
};

}  // namespace kanvel::vts::testing
