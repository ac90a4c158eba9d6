#pragma once

#include "platform/files/AtomicFile.h"

#include <filesystem>
#include <optional>
#include <string>

namespace kanvel {

// A model file that kept the face engine from starting, as the engine told it: which file, what is
// wrong with it, and the runtime's or the system's own words about it ("" when they had none).
struct FaceModelFailure {
  enum class Problem {
    missing,
    notAFile,    // a folder, a device, a pipe or a link to one stands there: `standing` says which
    unopenable,  // a file that cannot be opened or read (its permissions): `detail` is the system's reason
    unreadable,  // not a graph the runtime can read: cut short, damaged, or no model at all
    otherGraph,  // a graph, but not of the inputs and outputs this model is read with
    unknown,     // a problem this application does not know the name of
  };
  std::filesystem::path file;
  Problem problem = Problem::unknown;
  std::string detail;
  // What stands at `file` in place of a model, as this application found it there.
  std::optional<files::NotARegularFile> standing = std::nullopt;
  bool operator==(const FaceModelFailure&) const = default;
};

}  // namespace kanvel
