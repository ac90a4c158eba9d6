#pragma once

#include <lo/lo.h>
#include <string>
#include <vector>

namespace kanvel::testing {

// One OSC message as liblo decoded it.
struct DecodedMessage {
  std::string path;
  std::string types;
  std::string name;   // the first string argument, if any
  float value = -1;   // the last float argument, if any
  std::vector<float> floats;
};

// A liblo UDP server on a port the system picks; every message is decoded by liblo, not by us.
class LibloReceiver {
 public:
  LibloReceiver() {
    server_ = lo_server_new_with_proto(nullptr, LO_UDP, nullptr);
    if (server_ != nullptr) lo_server_add_method(server_, nullptr, nullptr, &LibloReceiver::handle, this);
  }
  ~LibloReceiver() {
    if (server_ != nullptr) lo_server_free(server_);
  }
  LibloReceiver(const LibloReceiver&) = delete;
  LibloReceiver& operator=(const LibloReceiver&) = delete;

  bool ok() const { return server_ != nullptr; }
  int port() const { return lo_server_get_port(server_); }

  // Decodes messages until one with `path` has arrived or nothing more comes within the wait.
  void receiveUntil(const std::string& path, int waitMs = 2000) {
    while (!seen(path)) {
      if (lo_server_recv_noblock(server_, waitMs) <= 0) return;
    }
  }

  std::vector<DecodedMessage> messages;

 private:
  bool seen(const std::string& path) const {
    for (const auto& m : messages) {
      if (m.path == path) return true;
    }
    return false;
  }

  static int handle(const char* path, const char* types, lo_arg** argv, int argc, lo_message, void* self) {
    DecodedMessage message{path, types, {}, -1, {}};
    for (int i = 0; i < argc; ++i) {
      if (types[i] == LO_STRING && message.name.empty()) message.name = &argv[i]->s;
      if (types[i] == LO_FLOAT) {
        message.value = argv[i]->f;
        message.floats.push_back(argv[i]->f);
      }
    }
    static_cast<LibloReceiver*>(self)->messages.push_back(message);
    return 0;
  }

  lo_server server_ = nullptr;
};

}  // namespace kanvel::testing
