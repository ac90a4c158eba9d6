#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kanvel {

// A warning that asks before unsaved edits are replaced: title, explanation and buttons by their
// localization keys, in the order they are offered.
struct MappingAlert {
  std::string titleKey;
  std::string messageKey;
  std::vector<std::string> buttonKeys;

  bool operator==(const MappingAlert&) const = default;

  // The answer of the first button; the second answers one more, and so on.
  static constexpr int kFirstButton = 1000;

  static MappingAlert vtsLoad();
  static MappingAlert vtsDiscard();
  static MappingAlert vtsRescan();
  static MappingAlert expressionDiscard();
};

// The questions the mapping editors put to the user. The windowed implementation shows dialogs and
// file choosers; tests script the answers. Every answer arrives on the main loop, possibly later.
class MappingEditorDialogs {
 public:
  using FileAnswer = std::function<void(std::optional<std::filesystem::path>)>;

  virtual ~MappingEditorDialogs() = default;
  virtual void runAlert(const MappingAlert& alert, std::function<void(int response)> answer) = 0;
  // JSON files only; none when the user cancels.
  virtual void chooseSaveFile(const std::string& suggestedName, FileAnswer answer) = 0;
  virtual void chooseOpenFile(FileAnswer answer) = 0;
};

}  // namespace kanvel
