#include "settings/SettingsStorageNotice.h"

#include "settings/L10n.h"

namespace kanvel {
namespace {

std::string loadProblemText(const platform::DefaultsLoadProblem& problem) {
  using Kind = platform::DefaultsLoadProblem::Kind;
  if (problem.kind == Kind::movedAside) {
    return L10n::t("settings.storage.moved_aside", problem.file.string(), problem.reason, problem.asidePath.string());
  }
  if (problem.kind == Kind::repaired) {
    return L10n::t("settings.storage.repaired", problem.file.string(), problem.reason, problem.asidePath.string());
  }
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
