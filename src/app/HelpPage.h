#pragma once

#include <filesystem>

namespace kanvel {

// The page Help opens, within `documentation` (files::documentationDirectory()): the README installed
// beside the pages it links to, or, run from a build tree (whose share/doc/kanvel links to the
// checkout's docs folder), the checkout's README beside that folder; else the folder itself, so the
// user still sees the pages.
std::filesystem::path helpPage(const std::filesystem::path& documentation);

}  // namespace kanvel
