#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// How a frame server's name becomes the files clients find it by.
namespace kanvel::platform::frame_server_name {

// The name as a single safe file name: letters, digits, "-", "_", "." and whole UTF-8 characters
// are kept, every other byte (slashes, spaces, control characters, broken UTF-8) becomes "_", a
// leading "." becomes "_" so that the file is neither hidden nor "..", and the result is cut at a
// character boundary to 64 bytes. An empty name gives "kanvel".
std::string sanitised(std::string_view serverName);

// The folder servers live in: $XDG_RUNTIME_DIR/kanvel, or empty without a runtime folder (a shared
// folder such as /tmp is never used instead: other users could read the frames or take the name).
std::filesystem::path defaultFolder();

}  // namespace kanvel::platform::frame_server_name
