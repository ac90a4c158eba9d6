#pragma once

#include "editors/mapping/MappingEditorDialogs.h"
#include "editors/mapping/VTSMappingEditing.h"
#include "platform/dispatch/WeakFactory.h"
#include "shell/SidePanelSessionState.h"
#include "tracking/records/BlendshapeRegion.h"

#include <string>
#include <vector>

namespace kanvel {

// The VTube Studio mapping editor apart from its widgets: which channels it lists and how, which
// toolbar actions are open, and the toolbar's flows, which ask before unsaved edits are replaced.
// Expansion and filter live in the side panel's session state; the unset-only switch in the
// presenter, so it starts off with every new panel. Main thread only.
class VTSMappingPanelPresenter {
 public:
  enum class ListState { needConnection, scanning, empty, groups };
  struct Toolbar {
    bool save = false;
    bool saveAs = false;
    bool load = true;
    bool discard = false;
    bool rescan = false;
    bool operator==(const Toolbar&) const = default;
  };

  VTSMappingPanelPresenter(VTSMappingEditing& vts, SidePanelSessionState& session, MappingEditorDialogs& dialogs);

  VTSMappingEditing& vts() { return vts_; }

  bool showUnmatchedOnly() const { return showUnmatchedOnly_; }
  void setShowUnmatchedOnly(bool on) { showUnmatchedOnly_ = on; }

  std::vector<MappingChannel> channels() const;
  std::vector<BlendshapeRegion::Group<MappingChannel>> groups() const;
  ListState listState() const;
  Toolbar toolbar() const;
  // The model row's name: the model name, or its id when the name is empty.
  std::string modelName() const;
  std::string suggestedFileName() const;

  void save();
  void saveAs();
  void confirmLoad();
  void confirmDiscard();
  // With unsaved edits, "Don't Save" drops them and rescans on top of the saved mapping, so the
  // mapping file the user saved last stays as it is.
  void confirmRescan();

  void toggleRegion(BlendshapeRegion region);
  void toggleRow(const std::string& id);
  void expandAll();
  void collapseAll();

 private:
  void loadProfile();
  // Holds the side panel's rebuild off while a question is open; an answer that arrives after the
  // presenter is gone does nothing.
  void ask(const MappingAlert& alert, std::function<void(int)> answer);

  VTSMappingEditing& vts_;
  SidePanelSessionState& session_;
  MappingEditorDialogs& dialogs_;
  bool showUnmatchedOnly_ = false;
  WeakFactory<VTSMappingPanelPresenter> weak_{this};
};

}  // namespace kanvel
