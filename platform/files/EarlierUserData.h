#pragma once

#include <filesystem>
#include <string>
#include <vector>

// Earlier versions kept the user's data in $XDG_DATA_HOME/kanvel, which is also the installation's own
// resources folder when Kanvel is installed with the prefix ~/.local: expression mappings, the emotion
// pattern and the web view's storage then landed among the installed files, and an uninstall or a
// reinstall took them along. This moves what they wrote there into the data folder, once: only the
// entries Kanvel itself wrote, by name (with the copies and temporary files beside them), never
// anything else of that folder.
namespace kanvel::files {

// One entry earlier versions wrote, and where it lives now, relative to the data folder.
struct EarlierDataEntry {
  std::string name;
  std::filesystem::path now;
  bool operator==(const EarlierDataEntry&) const = default;
};

// Everything earlier versions kept in the folder: the expression mappings, the emotion pattern, the
// VTube Studio mappings, the avatar and background copies, crash reports, and WebKit's storage and
// media keys (now under web-view/).
const std::vector<EarlierDataEntry>& earlierDataEntries();

// An entry that could not be moved, and why; it was left where it was, nothing lost.
struct EarlierDataFailure {
  std::filesystem::path from;
  std::string reason;
  bool operator==(const EarlierDataFailure&) const = default;
};

struct EarlierDataMove {
  std::vector<std::string> moved;     // "<from> -> <to>"
  std::vector<std::string> keptBoth;  // in both places: the earlier one moved in beside as "<to>.earlier-<stamp>"
  std::vector<EarlierDataFailure> failed;
  bool operator==(const EarlierDataMove&) const = default;
};

// Moves each entry of `entries` found in `from` to its place under `to` (by rename, so a move is
// whole or not at all), creating folders with mode 0700. An entry that is there already is never
// replaced: the earlier one moves in beside it. `from` is removed when nothing is left in it.
EarlierDataMove moveEarlierUserData(const std::filesystem::path& from, const std::filesystem::path& to,
                                    const std::vector<EarlierDataEntry>& entries = earlierDataEntries());

}  // namespace kanvel::files
