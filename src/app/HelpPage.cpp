#include "app/HelpPage.h"

namespace kanvel {

std::filesystem::path helpPage(const std::filesystem::path& documentation) {
  std::error_code ec;
  if (std::filesystem::is_regular_file(documentation / "README.md", ec)) return documentation / "README.md";
  // A build tree's share/doc/kanvel is a link to the checkout's docs folder: the README lies beside
  // the folder linked to. Beside an installed folder lies other software's documentation.
  if (std::filesystem::is_symlink(documentation, ec)) {
    const std::filesystem::path page = std::filesystem::canonical(documentation, ec).parent_path() / "README.md";
    if (!ec && std::filesystem::is_regular_file(page, ec)) return page;
  }
  return documentation;
}

}  // namespace kanvel
