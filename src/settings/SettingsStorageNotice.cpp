#include "settings/SettingsStorageNotice.h"

#include "settings/L10n.h"

namespace kanvel {
namespace {

// A key dropped from the file is named; a long list (a file of many large foreign keys) stops after a few.
std::string droppedKeyList(const std::vector<platform::DroppedSetting>& keys) {
  constexpr std::size_t kNamed = 5;
  std::string listed;
  for (std::size_t i = 0; i < keys.size() && i < kNamed; ++i) listed += (i ? ", " : "") + keys[i].key;
  if (keys.size() > kNamed) listed += ", … (+" + std::to_string(keys.size() - kNamed) + ")";
  return listed;
}

std::string repairText(const platform::DefaultsLoadProblem& problem) {
  std::string text;
  if (!problem.reason.empty()) {
    text = L10n::t("settings.storage.repaired", problem.file.string(), problem.reason, problem.asidePath.string());
  }
  if (!problem.dropped.empty()) {
    text += (text.empty() ? "" : "\n\n") + L10n::t("settings.storage.too_large_dropped", problem.file.string(),
                                                    droppedKeyList(problem.dropped), problem.asidePath.string());
  }
  return text;
}

std::string loadProblemText(const platform::DefaultsLoadProblem& problem) {
  using Kind = platform::DefaultsLoadProblem::Kind;
  if (problem.kind == Kind::movedAside) {
    return L10n::t("settings.storage.moved_aside", problem.file.string(), problem.reason, problem.asidePath.string());
  }
  if (problem.kind == Kind::repaired) return repairText(problem);
  return L10n::t("settings.storage.unreadable", problem.file.string(), problem.reason);
}

}  // namespace

SettingsStorageNotice::SettingsStorageNotice(platform::DefaultsDomain& domain) {
  if (const auto problem = domain.takeLoadProblem()) message = loadProblemText(*problem);
  connection_ = domain.signalWriteFailed.connect([this](const std::string&, const platform::DefaultsWriteResult& result) {
    message = L10n::t("settings.storage.not_saved", result.message);
  });
}

SettingsStorageNotice::~SettingsStorageNotice() { connection_.disconnect(); }

void SettingsStorageNotice::dismiss() { message = std::string(); }

void SettingsStorageNotice::tell(const std::string& text) {
  const std::string& shown = message.get();
  message = shown.empty() ? text : shown + "\n\n" + text;
}

}  // namespace kanvel
