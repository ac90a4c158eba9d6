#pragma once

#include "editors/mapping/MappingEditorDialogs.h"
#include "editors/mapping/VTSMappingEditing.h"

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

namespace kanvel::testing {

// Answers each alert with the next scripted response and each file chooser with the next path (or
// none), recording what was asked.
class ScriptedDialogs final : public MappingEditorDialogs {
 public:
  std::deque<int> responses;
  std::deque<std::optional<std::filesystem::path>> files;
  std::vector<MappingAlert> alerts;
  std::vector<std::string> suggestedNames;
  int openChoosers = 0;
  // When set, alerts wait in `pending` until the test answers them.
  bool deferAlerts = false;
  std::function<void(int)> pending;

  void runAlert(const MappingAlert& alert, std::function<void(int)> answer) override {
    alerts.push_back(alert);
    if (deferAlerts) {
      pending = std::move(answer);
      return;
    }
    const int response = responses.front();
    responses.pop_front();
    answer(response);
  }
  void chooseSaveFile(const std::string& suggestedName, FileAnswer answer) override {
    suggestedNames.push_back(suggestedName);
    answer(next());
  }
  void chooseOpenFile(FileAnswer answer) override {
    ++openChoosers;
    answer(next());
  }

 private:
  std::optional<std::filesystem::path> next() {
    auto file = files.front();
    files.pop_front();
    return file;
  }
};

// The client's mapping state as plain fields; operations are recorded and answer as told.
class FakeVTSMappingEditing final : public VTSMappingEditing {
 public:
  bool authenticated = true;
  std::optional<vts::VTSMappingProfile> profile;
  bool dirty = false;
  bool scanning = false;
  std::optional<std::string> error;
  std::vector<vts::VTSLive2DParameter> parameters;
  bool saveSucceeds = true;
  bool revertSucceeds = true;
  std::vector<std::string> calls;

  bool isAuthenticated() const override { return authenticated; }
  const std::optional<vts::VTSMappingProfile>& mappingProfile() const override { return profile; }
  bool mappingDirty() const override { return dirty; }
  bool isScanningMapping() const override { return scanning; }
  const std::optional<std::string>& mappingError() const override { return error; }
  const std::vector<vts::VTSLive2DParameter>& live2DParameters() const override { return parameters; }

  // Stores the channel and republishes, as the client does (without its normalisation).
  void updateMappingChannel(const MappingChannel& channel) override {
    calls.push_back("update " + channel.id);
    if (!profile) return;
    auto& channels = profile->channels;
    auto found = std::find_if(channels.begin(), channels.end(), [&](const MappingChannel& c) { return c.id == channel.id; });
    if (found == channels.end()) channels.push_back(channel);
    else *found = channel;
    dirty = true;
    signalChanged.emit();
  }
  bool saveMappingProfile() override {
    calls.push_back("save");
    return saveSucceeds;
  }
  bool saveMappingProfileAs(const std::filesystem::path& to) override {
    calls.push_back("saveAs " + to.string());
    return true;
  }
  bool loadMappingProfile(const std::filesystem::path& from) override {
    calls.push_back("load " + from.string());
    return true;
  }
  bool revertMappingProfile() override {
    calls.push_back("revert");
    return revertSucceeds;
  }
  void rescanMapping(bool preserveEdits) override {
    calls.push_back(preserveEdits ? "rescan preserving" : "rescan fresh");
  }
};

}  // namespace kanvel::testing
