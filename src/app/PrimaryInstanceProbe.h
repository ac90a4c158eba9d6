#pragma once

#include <chrono>
#include <string>

namespace kanvel {

// What the instance holding the application's name on the session bus says when asked for its
// actions, the question a second start's registration asks it before handing anything on.
struct PrimaryAnswer {
  enum class Kind {
    none,      // no bus, nobody holds the name, or it went away: registering decides
    answered,  // it answers: registering hands the start to it
    silent,    // it gave no answer in time: registering would wait the bus's 25 s, then fail
  };
  Kind kind = Kind::none;
  std::string reason;  // the bus's words, when silent
  bool operator==(const PrimaryAnswer&) const = default;
};

// Asks the holder of `applicationID` on the session bus for its actions and waits at most `within`.
// A healthy instance answers from its main loop in milliseconds; one stopped, stuck or still quitting
// does not answer at all, and GLib's own question would wait the bus's default timeout for it.
PrimaryAnswer askPrimaryInstance(const std::string& applicationID, std::chrono::milliseconds within);

// The object path GApplication exports `applicationID` at: "/" and the name, dots as slashes.
std::string applicationObjectPath(const std::string& applicationID);

}  // namespace kanvel
