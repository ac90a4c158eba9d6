#include "settings/RefusalText.h"

#include "settings/L10n.h"

#include <sys/stat.h>
#include <unistd.h>

namespace kanvel {
namespace {

bool ownedByRootOnly(const std::filesystem::path& path) {
  struct stat info {};
  return ::geteuid() != 0 && ::lstat(path.c_str(), &info) == 0 && info.st_uid == 0;
}

// Closing the offender to group and others is all the rule asks; a folder of root's needs sudo.
std::string closingCommand(const std::filesystem::path& offender) {
  return std::string(ownedByRootOnly(offender) ? "sudo " : "") + "chmod go-w " + shellQuoted(offender.string());
}

}  // namespace

std::string shellQuoted(const std::string& path) {
  const bool plain = !path.empty() && path.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                                               "0123456789_./+-,:@%") == std::string::npos;
  if (plain) return path;
  std::string quoted = "'";
  for (char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

RefusalText describeRefusal(const files::RefusedFile& refused) {
  const std::string file = refused.file.string();
  const std::string offender = refused.check.offender.string();
  if (!refused.check.refusal) return {};
  switch (*refused.check.refusal) {
    case files::LibraryRefusal::writableByOthers: {
      const std::string command = closingCommand(refused.check.offender);
      return {L10n::t("refusal.writable_by_others", file, offender), L10n::t("refusal.fix.run", command), command};
    }
    case files::LibraryRefusal::untrustedOwner:
      return {L10n::t("refusal.untrusted_owner", file, offender), L10n::t("refusal.fix.own_folder"), ""};
    case files::LibraryRefusal::notExecutable: {
      const std::string command = "chmod u+x " + shellQuoted(offender);
      return {L10n::t("refusal.not_executable", file), L10n::t("refusal.fix.run", command), command};
    }
    case files::LibraryRefusal::notARegularFile:
      return {L10n::t("refusal.not_a_file", file, offender), L10n::t("refusal.fix.reinstall"), ""};
    case files::LibraryRefusal::missing:
      return {L10n::t("refusal.missing", file, offender), L10n::t("refusal.fix.reinstall"), ""};
  }
  return {};
}

std::string refusalParagraph(const files::RefusedFile& refused) {
  const RefusalText text = describeRefusal(refused);
  return text.fix.empty() ? text.summary : text.summary + " " + text.fix;
}

}  // namespace kanvel
