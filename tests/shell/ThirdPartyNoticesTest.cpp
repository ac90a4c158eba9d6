// The third-party notices list exactly what is shipped: the libraries the installed executables and
// libraries link directly (their ELF NEEDED entries), the production packages bundled into the
// renderer page, and the few things compiled in or shipped as data. The installation is made by
// the test's fixture (`cmake --install` into a fresh prefix).
#include "shell/LicenseCatalog.h"
#include "support/ElfDynamic.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kanvel {
namespace {

namespace fs = std::filesystem;

// The library's name without ".so" and its version: "libgtk-4.so.1" → "libgtk-4".
std::string libraryName(const std::string& soname) { return soname.substr(0, soname.find(".so")); }

// Which notice covers a linked library, by its name (versions may move without the notice changing).
const std::map<std::string, std::string>& libraryEntries() {
  static const std::map<std::string, std::string> table = {
      // GNU C Library and the GCC runtime: every C++ program's base.
      {"libc", "gnu-runtime"}, {"libm", "gnu-runtime"}, {"libstdc++", "gnu-runtime"}, {"libgcc_s", "gnu-runtime"},
      {"ld-linux-x86-64", "gnu-runtime"}, {"libdl", "gnu-runtime"}, {"librt", "gnu-runtime"}, {"libpthread", "gnu-runtime"},
      {"libgtk-4", "gtk"}, {"libgtkmm-4.0", "gtk"}, {"libglibmm-2.68", "gtk"}, {"libgiomm-2.68", "gtk"},
      {"libcairomm-1.16", "gtk"}, {"libpangomm-2.48", "gtk"}, {"libsigc-3.0", "gtk"},
      {"libglib-2.0", "glib"}, {"libgobject-2.0", "glib"}, {"libgio-2.0", "glib"}, {"libgmodule-2.0", "glib"},
      {"libadwaita-1", "libadwaita"},
      {"libwebkitgtk-6.0", "webkitgtk"}, {"libjavascriptcoregtk-6.0", "webkitgtk"},
      {"libwebkitgtk-web-process-extension-6.0", "webkitgtk"},
      {"libgdk_pixbuf-2.0", "gdk-pixbuf"},
      {"libepoxy", "libepoxy"},
      {"libcairo", "cairo"},
      {"libyuv", "libyuv"},
      {"libunistring", "libunistring"},
      {"libsoup-3.0", "libsoup"},
      {"libsecret-1", "libsecret"},
      {"libgstreamer-1.0", "gstreamer"}, {"libgstbase-1.0", "gstreamer"}, {"libgstapp-1.0", "gstreamer"},
      {"libgstvideo-1.0", "gstreamer"}, {"libgstpbutils-1.0", "gstreamer"},
      {"libpipewire-0.3", "pipewire"},
      {"libopencv_core", "opencv"}, {"libopencv_imgproc", "opencv"}, {"libopencv_calib3d", "opencv"},
  };
  return table;
}

// Which notice covers a production package of the renderer page.
std::optional<std::string> packageEntry(const std::string& package) {
  if (package == "three") return "threejs";
  // three-vrm is published as a family of packages, all under one licence and one notice.
  if (package.starts_with("@pixiv/")) return "three-vrm";
  return std::nullopt;
}

// The direct dependencies of an ELF file (its DT_NEEDED names), or none when it is not one.
std::optional<std::vector<std::string>> neededLibraries(const fs::path& path) {
  const auto dynamic = kanvel::testing::readElfDynamic(path);
  if (!dynamic) return std::nullopt;
  return dynamic->needed;
}

fs::path installedPrefix() { return KANVEL_NOTICES_PREFIX; }

bool fileContains(const fs::path& file, const std::string& text) {
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  return bytes.find(text) != std::string::npos;
}

// Notices for what no library dependency or page package shows: each with the check that it is
// really shipped.
const std::map<std::string, std::function<bool(const fs::path& prefix)>>& otherShippedEntries() {
  static const std::map<std::string, std::function<bool(const fs::path&)>> table = {
      // A header-only library: compiled into the executables, whose symbols still carry its name.
      {"nlohmann-json", [](const fs::path& prefix) { return fileContains(prefix / "bin" / "kanvel", "nlohmann"); }},
      // Opened at run time, never linked: the application and the face engine load it from lib/kanvel.
      {"onnx", [](const fs::path& prefix) { return fs::exists(prefix / "lib" / "kanvel" / "libonnxruntime.so.1"); }},
      // The face engine's models, installed as data (and the mesh's graph written out beside the engine),
      // and the hand and pose models in their bundles.
      {"mediapipe-models",
       [](const fs::path& prefix) {
         return fs::exists(prefix / "share" / "kanvel" / "models" / "face_landmarks_detector.onnx") &&
                fs::exists(prefix / "lib" / "kanvel" / "face_landmarks_detector.expanded.onnx") &&
                fs::exists(prefix / "share" / "kanvel" / "MediaPipe" / "hand_landmarker.task");
       }},
  };
  return table;
}

TEST(ThirdPartyNotices, ListExactlyWhatTheInstallationLinksAndBundles) {
  const fs::path prefix = installedPrefix();
  ASSERT_TRUE(fs::exists(prefix / "bin" / "kanvel")) << "the fixture installs into " << prefix;

  // Which entry each shipped thing needs, and who needs it (for the failure message).
  std::map<std::string, std::set<std::string>> needs;
  std::set<std::string> elfFiles;
  for (const auto& item : fs::recursive_directory_iterator(prefix)) {
    if (!item.is_regular_file()) continue;
    const auto libraries = neededLibraries(item.path());
    if (!libraries) continue;
    const std::string shipped = fs::relative(item.path(), prefix).string();
    elfFiles.insert(shipped);
    for (const std::string& soname : *libraries) {
      const auto found = libraryEntries().find(libraryName(soname));
      if (found == libraryEntries().end()) {
        ADD_FAILURE() << shipped << " links " << soname << ", which no notice covers (add it to the table and the catalog)";
        continue;
      }
      needs[found->second].insert(shipped + " → " + soname);
    }
  }
  // Everything the installation must hold: the application, the camera service, the face engine
  // and the hand and pose library with their runtime, and the web process's frame module.
  for (const char* expected : {"bin/kanvel", "bin/kanvel-camera-extension", "lib/kanvel/libkanvel-facekit.so",
                               "lib/kanvel/libmediapipe_c.so", "lib/kanvel/libonnxruntime.so.1",
                               "lib/kanvel/web-extensions/libkanvel-vrm-frames.so"}) {
    EXPECT_TRUE(elfFiles.contains(expected)) << expected << " is not among the installed ELF files";
  }

  std::ifstream lockFile(fs::path(KANVEL_WEB_DIR) / "package-lock.json");
  ASSERT_TRUE(lockFile) << "web/package-lock.json";
  const auto lock = nlohmann::json::parse(lockFile);
  std::ifstream manifestFile(fs::path(KANVEL_WEB_DIR) / "package.json");
  const auto manifest = nlohmann::json::parse(manifestFile);
  ASSERT_FALSE(manifest.value("dependencies", nlohmann::json::object()).empty());
  // The page's direct production packages and everything they bring (the lock's entries not marked
  // as development-only); the build tools are left out.
  for (const auto& [name, _] : manifest["dependencies"].items()) {
    EXPECT_TRUE(lock["packages"].contains("node_modules/" + name)) << name << " is not in the lock";
  }
  for (const auto& [path, package] : lock["packages"].items()) {
    if (path.empty() || package.value("dev", false)) continue;
    const std::string name = path.substr(path.rfind("node_modules/") + std::strlen("node_modules/"));
    if (const auto entry = packageEntry(name)) {
      needs[*entry].insert("web/" + name);
    } else {
      ADD_FAILURE() << "the renderer page bundles " << name << ", which no notice covers";
    }
  }
  for (const auto& [entry, shipped] : otherShippedEntries()) {
    if (shipped(prefix)) needs[entry].insert("(shipped otherwise)");
  }

  std::set<std::string> listed;
  for (const LicenseEntry& entry : LicenseCatalog::entries()) {
    listed.insert(entry.id);
    EXPECT_TRUE(needs.contains(entry.id)) << "the notice \"" << entry.title << "\" (" << entry.id
                                          << ") covers nothing the installation links, bundles or ships";
  }
  for (const auto& [entry, by] : needs) {
    EXPECT_TRUE(listed.contains(entry)) << "no notice \"" << entry << "\" for " << *by.begin() << " and " << by.size() - 1
                                        << " more";
  }
}

// The checker itself: it reads the dependencies of a file it knows, and sees nothing in a file
// that is not ELF.
TEST(ThirdPartyNotices, TheDependencyReaderReadsTheTestItself) {
  const auto own = neededLibraries("/proc/self/exe");
  ASSERT_TRUE(own);
  const std::set<std::string> names(own->begin(), own->end());
  EXPECT_TRUE(names.contains("libc.so.6"));
  EXPECT_TRUE(names.contains("libstdc++.so.6"));
  EXPECT_FALSE(neededLibraries(fs::path(KANVEL_WEB_DIR) / "package.json"));
}

}  // namespace
}  // namespace kanvel
