#pragma once

#include "platform/cmio/MessageSocket.h"
#include "platform/gobject/MainLoopSource.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace kanvel::cmio {

using ConnectionID = uint64_t;

// The device side of the protocol: a listening socket in the user's runtime folder, served on the
// default GLib main context. Only processes of the same user get through; any other peer is closed
// at once, before it can send a message.
class DeviceServer {
 public:
  class Delegate {
   public:
    virtual ~Delegate() = default;
    virtual void received(ConnectionID connection, ReceivedMessage message) = 0;
    virtual void disconnected(ConnectionID connection) = 0;
  };

  enum class ListenError { folderUnsafe, alreadyServed, socketFailed };

  // Listens at `path`, replacing a stale socket file that nobody serves.
  static std::unique_ptr<DeviceServer> listen(const std::string& path, Delegate& delegate, ListenError* error = nullptr);
  ~DeviceServer();
  DeviceServer(const DeviceServer&) = delete;
  DeviceServer& operator=(const DeviceServer&) = delete;

  bool send(ConnectionID connection, const CameraMessage& message, std::span<const int> fds = {});
  void close(ConnectionID connection);
  // Connections refused because their peer was another user, since the start.
  uint64_t refusedCount() const { return refused_; }

 private:
  struct Connection;
  DeviceServer(UniqueFd listener, std::string path, Delegate& delegate);
  static int onListenerReady(int fd, unsigned condition, void* self);
  static int onConnectionReady(int fd, unsigned condition, void* context);
  static bool ensureRuntimeFolderOf(const std::string& path);
  void accept();
  bool readFrom(ConnectionID id);

  UniqueFd listener_;
  std::string path_;
  Delegate& delegate_;
  gobject::MainLoopSource listenerSource_;
  ConnectionID nextID_ = 1;
  uint64_t refused_ = 0;
  std::map<ConnectionID, std::unique_ptr<Connection>> connections_;
};

}  // namespace kanvel::cmio
