#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace kanvel::vts {

// What a socket failure means, read from the GIO error code or errno that the transport saw.
enum class SocketErrorKind {
  none,
  refused,      // nothing listens on the port (ECONNREFUSED)
  unreachable,  // no route to the host or network (EHOSTUNREACH, ENETUNREACH)
  closed,       // the peer or the network ended an open connection
  other,
};

// A failed VTube Studio request or connection.
struct VTSError {
  enum class Kind {
    api,           // VTube Studio answered "APIError" or refused a token
    notConnected,  // no socket, or the socket was torn down while the request waited
    encode,        // the request could not be turned into JSON text
    timeout,       // no matching reply in time
    transport,     // the socket failed; `message` is the platform's description
    protocol,      // the peer's answer could not be read, or has a form VTube Studio never sends;
                   // `message` says what the peer did
  };

  Kind kind = Kind::notConnected;
  std::string message;                       // api: VTube Studio's text; transport: the platform's
  std::optional<int64_t> errorID;            // api: the reply's "errorID" when it carries a number
  SocketErrorKind socket = SocketErrorKind::none;  // transport only

  static VTSError api(std::string message, std::optional<int64_t> errorID = std::nullopt) {
    return {Kind::api, std::move(message), errorID, SocketErrorKind::none};
  }
  static VTSError notConnected() { return {Kind::notConnected, {}, {}, SocketErrorKind::none}; }
  static VTSError encode() { return {Kind::encode, {}, {}, SocketErrorKind::none}; }
  static VTSError timeout() { return {Kind::timeout, {}, {}, SocketErrorKind::none}; }
  static VTSError transport(SocketErrorKind socket, std::string description) {
    return {Kind::transport, std::move(description), {}, socket};
  }
  static VTSError protocol(std::string whatThePeerDid) {
    return {Kind::protocol, std::move(whatThePeerDid), {}, SocketErrorKind::none};
  }

  // The text shown to the user: VTube Studio's message for `api`, the carried text for `transport` and
  // `protocol`, the string table's for the others.
  std::string localizedDescription() const;

  bool operator==(const VTSError&) const = default;
};

}  // namespace kanvel::vts
