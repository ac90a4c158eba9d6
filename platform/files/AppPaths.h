#pragma once

#include <filesystem>
#include <optional>

// Where the application finds its resources and keeps its files on Linux.
//
// Everything the application ships is found beside the executable's own folder, as `cmake --install`
// lays it out under any prefix (and as the build tree mirrors it): bin/kanvel, share/kanvel and
// lib/kanvel. No path of the checkout or of the build tree is compiled in, so an installed copy
// stands on its own and never looks into the folder it was built in.
namespace kanvel::files {

inline constexpr const char* kResourcesBelowPrefix = "share/kanvel";
inline constexpr const char* kLibrariesBelowPrefix = "lib/kanvel";
inline constexpr const char* kDocumentationBelowPrefix = "share/doc/kanvel";

// The prefix `executable` is installed under: the folder above the executable's own, when it holds
// both share/kanvel and lib/kanvel. None for a copy without them beside it, or a relative path.
std::optional<std::filesystem::path> installPrefixOf(const std::filesystem::path& executable);

// Read-only resources: $KANVEL_RESOURCES_DIR when set, else share/kanvel beside the executable's
// folder (the path is returned even when missing, so that what fails names it).
std::filesystem::path resourcesDirectory();

// The documentation the application points its users to: share/doc/kanvel beside the executable's
// folder, where the install puts it and the build tree links the checkout's docs (the path is returned
// even when missing, so that a text naming it names where it belongs).
std::filesystem::path documentationDirectory();

// $XDG_CONFIG_HOME/kanvel (defaults to ~/.config/kanvel). Not created by reading it.
std::filesystem::path configDirectory();

// $XDG_DATA_HOME/com.tessaforge.kanvel (defaults to ~/.local/share/com.tessaforge.kanvel): the user
// data folder, named after the application identifier. Never share/kanvel: installed with the prefix
// ~/.local, that folder is the installation's own resources, and what the user made would go with an
// uninstall or a reinstall. Not created by reading it.
std::filesystem::path dataDirectory();

// $XDG_DATA_HOME/kanvel, where earlier versions kept the user's data (see EarlierUserData.h).
std::filesystem::path earlierDataDirectory();

// The web view's own storage (its page storage, media keys) inside the data folder, and its caches in
// $XDG_CACHE_HOME/com.tessaforge.kanvel: never WebKit's default, the program's name under the data
// folder, which is the installed resources folder again.
std::filesystem::path webViewDataDirectory();
std::filesystem::path webViewCacheDirectory();

// The user's Downloads folder as xdg-user-dirs names it, else ~/Downloads.
std::filesystem::path downloadsDirectory();

// $XDG_RUNTIME_DIR/kanvel, or empty when XDG_RUNTIME_DIR is unset or not an absolute path. Not
// created by reading it.
std::filesystem::path runtimeDirectory();

// A folder only this user can read: the runtime directory, else /tmp/kanvel-<uid>. Created with
// mode 0700 when missing; refused (empty path) when it is a link, belongs to another user or is open
// to others.
std::filesystem::path privateTemporaryDirectory();

// Creates `folder` and every missing folder above it with mode 0700, so that what the application
// keeps for the user is closed to others from the start; folders that exist are left as they are.
// True when `folder` then is a folder (error says why not).
bool createPrivateDirectories(const std::filesystem::path& folder, std::error_code& error);

// What to do with a folder of this user that others may enter.
enum class OpenFolder { refuse, tighten };

// Creates `folder` (and missing parents) with mode 0700. True when it then is a folder of this user,
// not a link, closed to everyone else; one this user owns with another mode is refused when others
// may enter it, or set to 0700, as `open` says.
bool ensurePrivateDirectory(const std::filesystem::path& folder, OpenFolder open);

// The folder of the application's own shared libraries (the face engine, ONNX Runtime, the web
// process's extensions): $KANVEL_LIBRARY_DIR when set, else lib/kanvel beside the executable's folder.
// Whatever is found there is opened only by the rule of files::checkLibraryFile, the override too.
std::filesystem::path applicationLibraryDirectory();

// Where a program that runs from the build tree without being laid out as installed (a test or a
// benchmark) finds the build tree's resources, libraries and documentation, when it is run by hand.
struct BuildTreeFolders {
  std::filesystem::path resources;
  std::filesystem::path libraries;
  std::filesystem::path documentation;
  bool operator==(const BuildTreeFolders&) const = default;
};
// Defined only by those programs (tests/support/BuildTreeFolders.cpp); the application leaves it
// undefined, so that nothing it ships names a path of its build.
[[gnu::weak]] BuildTreeFolders buildTreeFolders();

// The running executable, or empty when /proc does not tell.
std::filesystem::path executablePath();

// The folder holding the running executable (the working folder when /proc does not tell).
std::filesystem::path executableDirectory();

}  // namespace kanvel::files
