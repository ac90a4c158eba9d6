// The third-party notices list exactly what is shipped: the libraries the installed executables and
// libraries link directly (their ELF NEEDED entries), the production packages bundled into the
// renderer page, and the few things compiled in or shipped as data. The installation is made by
// the test's fixture (`cmake --install` into a fresh prefix).
#include "shell/LicenseCatalog.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <elf.h>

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

// `count` bytes of `file` from `offset`, or fewer at its end.
std::string readAt(std::ifstream& file, uint64_t offset, uint64_t count) {
  std::string bytes(count, '\0');
  file.clear();
  file.seekg(static_cast<std::streamoff>(offset));
  file.read(bytes.data(), static_cast<std::streamsize>(count));
  bytes.resize(static_cast<size_t>(file.gcount()));
  return bytes;
}

template <class T>
T recordAt(const std::string& bytes, size_t offset) {
  T record{};
  if (offset + sizeof(T) <= bytes.size()) std::memcpy(&record, bytes.data() + offset, sizeof(T));
  return record;
}

// The direct dependencies of an ELF file (its DT_NEEDED names), or none when it is not one. Only the
// headers, the dynamic segment and the dynamic string table are read.
std::optional<std::vector<std::string>> neededLibraries(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  const std::string start = readAt(file, 0, sizeof(Elf64_Ehdr));
  if (start.size() < sizeof(Elf64_Ehdr) || std::memcmp(start.data(), ELFMAG, SELFMAG) != 0) return std::nullopt;
  const auto header = recordAt<Elf64_Ehdr>(start, 0);
  EXPECT_EQ(header.e_ident[EI_CLASS], ELFCLASS64) << path;
  const std::string table = readAt(file, header.e_phoff, uint64_t{header.e_phnum} * header.e_phentsize);
  std::vector<Elf64_Phdr> segments;
  for (size_t i = 0; i < header.e_phnum; ++i) segments.push_back(recordAt<Elf64_Phdr>(table, i * header.e_phentsize));
  // Addresses in the dynamic section are virtual: the loadable segments map them to the file.
  auto fileOffset = [&](uint64_t address) -> std::optional<uint64_t> {
    for (const Elf64_Phdr& p : segments) {
      if (p.p_type == PT_LOAD && address >= p.p_vaddr && address < p.p_vaddr + p.p_filesz) return address - p.p_vaddr + p.p_offset;
    }
    return std::nullopt;
  };
  std::vector<uint64_t> needed;
  std::optional<uint64_t> strings;
  uint64_t stringsSize = 0;
  for (const Elf64_Phdr& p : segments) {
    if (p.p_type != PT_DYNAMIC) continue;
    const std::string dynamic = readAt(file, p.p_offset, p.p_filesz);
    for (size_t at = 0; at + sizeof(Elf64_Dyn) <= dynamic.size(); at += sizeof(Elf64_Dyn)) {
      const auto entry = recordAt<Elf64_Dyn>(dynamic, at);
      if (entry.d_tag == DT_NULL) break;
      if (entry.d_tag == DT_NEEDED) needed.push_back(entry.d_un.d_val);
      if (entry.d_tag == DT_STRTAB) strings = fileOffset(entry.d_un.d_ptr);
      if (entry.d_tag == DT_STRSZ) stringsSize = entry.d_un.d_val;
    }
  }
  std::vector<std::string> names;
  if (needed.empty()) return names;
  EXPECT_TRUE(strings) << path << " has no string table for its dependencies";
  if (!strings) return names;
  const std::string text = readAt(file, *strings, stringsSize);
  for (uint64_t offset : needed) {
    EXPECT_LT(offset, text.size()) << path;
    if (offset < text.size()) names.emplace_back(text.c_str() + offset);
  }
  return names;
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
      // The face engine's models, installed as data.
      {"openseeface",
       [](const fs::path& prefix) { return fs::exists(prefix / "share" / "kanvel" / "models" / "lm_model0_opt.onnx"); }},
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
  // with its runtime and the web process's frame module.
  for (const char* expected : {"bin/kanvel", "bin/kanvel-camera-extension", "lib/kanvel/libkanvel-facekit.so",
                               "lib/kanvel/libonnxruntime.so.1", "lib/kanvel/web-extensions/libkanvel-vrm-frames.so"}) {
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
