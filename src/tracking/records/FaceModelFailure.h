#pragma once

#include <filesystem>
#include <string>

namespace kanvel {

// A model file that kept the face engine from starting, as the engine told it: which file, what is
// wrong with it, and the runtime's own words about it ("" when it had none).
struct FaceModelFailure {
  enum class Problem {
    missing,
    unreadable,  // not a graph the runtime can read: cut short, damaged, or no model at all
    otherGraph,  // a graph, but not of the inputs and outputs this model is read with
    unknown,     // a problem this application does not know the name of
  };
  std::filesystem::path file;
  Problem problem = Problem::unknown;
  std::string detail;
  bool operator==(const FaceModelFailure&) const = default;
};

}  // namespace kanvel
