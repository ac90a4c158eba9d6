#include "platform/cmio/DeviceServer.h"

#include "platform/cmio/CameraDevice.h"
#include "platform/log/Log.h"

#include <filesystem>
#include <glib-unix.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

namespace kanvel::cmio {

struct DeviceServer::Connection {
  DeviceServer* server;
  ConnectionID id;
  MessageSocket socket;
  gobject::MainLoopSource source;
};

std::unique_ptr<DeviceServer> DeviceServer::listen(const std::string& path, Delegate& delegate, ListenError* error) {
  auto fail = [error](ListenError why) {
    if (error) *error = why;
    return nullptr;
  };
  if (!ensureRuntimeFolderOf(path)) return fail(ListenError::folderUnsafe);
  if (MessageSocket::connect(path)) return fail(ListenError::alreadyServed);
  // Bound under a name of its own and moved into place once it listens and is private: a client that
  // finds the path connects, instead of being refused in the moment between bind and listen.
  // A path with no room for the longer name is bound where it stands.
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof(address.sun_path)) return fail(ListenError::socketFailed);
  const std::string bound = path.size() + 4 < sizeof(address.sun_path) ? path + ".new" : path;
  bound.copy(address.sun_path, bound.size());
  ::unlink(bound.c_str());
  UniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.valid() || ::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(fd.get(), 16) != 0 || ::chmod(bound.c_str(), 0600) != 0 ||
      (bound != path && ::rename(bound.c_str(), path.c_str()) != 0)) {
    ::unlink(bound.c_str());
    return fail(ListenError::socketFailed);
  }
  return std::unique_ptr<DeviceServer>(new DeviceServer(std::move(fd), path, delegate));
}

bool DeviceServer::ensureRuntimeFolderOf(const std::string& path) {
  return ensureRuntimeFolder(std::filesystem::path(path).parent_path());
}

DeviceServer::DeviceServer(UniqueFd listener, std::string path, Delegate& delegate)
    : listener_(std::move(listener)), path_(std::move(path)), delegate_(delegate) {
  listenerSource_ = gobject::MainLoopSource(
      g_unix_fd_add(listener_.get(), G_IO_IN, reinterpret_cast<GUnixFDSourceFunc>(&onListenerReady), this));
}

DeviceServer::~DeviceServer() {
  listenerSource_.reset();
  connections_.clear();
  ::unlink(path_.c_str());
}

int DeviceServer::onListenerReady(int, unsigned, void* self) {
  static_cast<DeviceServer*>(self)->accept();
  return G_SOURCE_CONTINUE;
}

void DeviceServer::accept() {
  for (;;) {
    UniqueFd fd(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (!fd.valid()) return;
    MessageSocket socket(std::move(fd));
    auto peer = socket.peerCredentials();
    if (!peer || peer->uid != ::geteuid()) {
      ++refused_;
      log::warning("cmio", "refused a connection from user id " + (peer ? std::to_string(peer->uid) : "unknown"));
      continue;
    }
    auto connection = std::make_unique<Connection>(Connection{this, nextID_++, std::move(socket), {}});
    connection->source = gobject::MainLoopSource(
        g_unix_fd_add(connection->socket.fd(), static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                      reinterpret_cast<GUnixFDSourceFunc>(&onConnectionReady), connection.get()));
    connections_.emplace(connection->id, std::move(connection));
  }
}

int DeviceServer::onConnectionReady(int, unsigned, void* context) {
  auto* connection = static_cast<Connection*>(context);
  DeviceServer* server = connection->server;
  const ConnectionID id = connection->id;
  if (server->readFrom(id)) return G_SOURCE_CONTINUE;
  // The source is removed by returning G_SOURCE_REMOVE; the record goes with it.
  server->connections_.erase(id);
  server->delegate_.disconnected(id);
  return G_SOURCE_REMOVE;
}

// Drains what is waiting; false when the peer is gone or broke the protocol.
bool DeviceServer::readFrom(ConnectionID id) {
  for (;;) {
    auto found = connections_.find(id);
    if (found == connections_.end()) return false;
    ReceivedMessage message;
    switch (found->second->socket.receive(message, std::chrono::milliseconds(0))) {
      case ReceiveStatus::wouldBlock: return true;
      case ReceiveStatus::closed:
      case ReceiveStatus::foreign: return false;
      case ReceiveStatus::message: delegate_.received(id, std::move(message)); break;
    }
  }
}

bool DeviceServer::send(ConnectionID connection, const CameraMessage& message, std::span<const int> fds) {
  auto found = connections_.find(connection);
  return found != connections_.end() && found->second->socket.send(message, fds);
}

void DeviceServer::close(ConnectionID connection) {
  auto found = connections_.find(connection);
  if (found == connections_.end()) return;
  // The socket is shut down, not erased here: its main-loop source sees the hang-up and reports the
  // disconnection from its own callback, so the delegate is never re-entered from its own call.
  found->second->socket.shutdown();
}

}  // namespace kanvel::cmio
