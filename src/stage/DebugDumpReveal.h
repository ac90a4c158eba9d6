#pragma once

#include <string>

namespace kanvel {

// Why a written debug dump's folder did not open in a file manager, as the desktop answered.
struct FolderNotShown {
  bool noFileManager = false;  // the desktop has no application for folders at all
  std::string systemWords;     // the desktop's own text, in the system's language, not the interface's
  bool operator==(const FolderNotShown&) const = default;
};

// The line beside the dump button: where the dump is and why its folder did not open, said in the
// interface's language, with the system's own words after it.
std::string debugDumpRevealText(const std::string& folder, const FolderNotShown& why);

}  // namespace kanvel
