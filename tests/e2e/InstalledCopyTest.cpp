// The README's install, as a user runs it: `cmake --install` into a fresh prefix outside the checkout,
// then the installed copy alone. It names no folder of the checkout or the build, its ELF files find
// their libraries beside themselves or in the system's folders, and it starts, tracks with the face
// engine, tracks hands and shows the avatar page with the checkout out of reach.
#include "KanvelProcess.h"
#include "platform/files/AppPaths.h"
#include "platform/files/InstallLocation.h"
#include "support/ElfDynamic.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <algorithm>
#include <iterator>
#include <regex>
#include <set>
#include <unistd.h>

using namespace kanvel::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

const fs::path kCheckout = KANVEL_SOURCE_DIR;
const fs::path kBuild = KANVEL_BUILD_DIR;

std::string readWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class InstalledCopy : public ::testing::Test {
 protected:
  // One installation for the suite: it copies some hundred megabytes.
  static void SetUpTestSuite() {
    root_ = new TempDir("/tmp");
    const std::string command = "'" CMAKE_COMMAND "' --install '" + kBuild.string() + "' --prefix '" + prefix().string() +
                                "' >/dev/null";
    installed_ = std::system(command.c_str()) == 0;
  }
  static void TearDownTestSuite() {
    delete root_;
    root_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(installed_) << "cmake --install into " << prefix() << " failed"; }

  static fs::path prefix() { return root_->path() / "prefix with space"; }

  static TempDir* root_;
  static bool installed_;
};

TempDir* InstalledCopy::root_ = nullptr;
bool InstalledCopy::installed_ = false;

TEST_F(InstalledCopy, NoInstalledFileNamesTheCheckoutOrTheBuild) {
  size_t elfFiles = 0;
  for (const auto& item : fs::recursive_directory_iterator(prefix())) {
    if (!item.is_regular_file()) continue;
    const std::string name = fs::relative(item.path(), prefix()).string();
    const std::string bytes = readWhole(item.path());
    EXPECT_EQ(bytes.find(kCheckout.string()), std::string::npos) << name << " names the checkout " << kCheckout;
    EXPECT_EQ(bytes.find(kBuild.string()), std::string::npos) << name << " names the build " << kBuild;
    const auto dynamic = readElfDynamic(item.path());
    if (!dynamic) continue;
    ++elfFiles;
    // None at all, as the docs say: ONNX Runtime's library came with RUNPATH [$ORIGIN] and is placed without it.
    EXPECT_TRUE(dynamic->rpath.empty()) << name << " has an RPATH";
    EXPECT_TRUE(dynamic->runpath.empty()) << name << " has a RUNPATH: " << (dynamic->runpath.empty() ? "" : dynamic->runpath.front());
    for (const std::string& library : dynamic->needed) {
      EXPECT_EQ(library.find('/'), std::string::npos) << name << " needs a library by path: " << library;
      EXPECT_FALSE(library.starts_with("libonnxruntime")) << name << " links ONNX Runtime instead of opening it by the rule";
    }
  }
  EXPECT_GE(elfFiles, 5u) << "kanvel, the camera service, the face engine, ONNX Runtime and the frame module";
}

// The desktop entry starts the installed executable by its absolute path, quoted where the prefix
// holds a space, so a menu starts it whether or not <prefix>/bin is on PATH.
TEST_F(InstalledCopy, TheDesktopEntryNamesTheInstalledExecutable) {
  const std::string entry = readWhole(prefix() / "share/applications/com.tessaforge.kanvel.desktop");
  EXPECT_NE(entry.find("\nExec=\"" + (prefix() / "bin/kanvel").string() + "\" %u\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("MimeType=x-scheme-handler/kanvel;"), std::string::npos) << entry;
  EXPECT_TRUE(kanvel::InstallLocation::contains(prefix() / "bin/kanvel")) << "the installed layout asks no one to install it";
}

// The VRoid Hub window sends a user to vroidhub.md in the documentation beside the executable's folder:
// the page is installed there, and so is every page of the documentation it links to.
TEST_F(InstalledCopy, ThePageTheVRoidHubWindowNamesIsInstalledWithThePagesItLinks) {
  const fs::path docs = prefix() / kanvel::files::kDocumentationBelowPrefix;
  const fs::path page = docs / "vroidhub.md";
  ASSERT_TRUE(fs::is_regular_file(page)) << page << " is not installed";
  const std::string text = readWhole(page);
  const std::regex link(R"(\]\(([^):#]+\.md)(#[^)]*)?\))");
  size_t links = 0;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), link); it != std::sregex_iterator(); ++it, ++links) {
    EXPECT_TRUE(fs::is_regular_file(docs / (*it)[1].str())) << "vroidhub.md links " << (*it)[1] << ", which is not installed";
  }
  EXPECT_GE(links, 1u) << "vroidhub.md links the settings files page";
}

// Help opens the README installed beside the pages, through the application the desktop chose for
// it (here one that only writes down what it was given), and every page or picture it links to is
// installed beside it.
TEST_F(InstalledCopy, HelpOpensTheInstalledReadmeWithTheDesktopsApplication) {
  const fs::path docs = prefix() / kanvel::files::kDocumentationBelowPrefix;
  const fs::path readme = docs / "README.md";
  ASSERT_TRUE(fs::is_regular_file(readme)) << readme << " is not installed";
  const std::string text = readWhole(readme);
  const std::regex link(R"(\]\(([^):#]+\.(md|png))(#[^)]*)?\))");
  size_t beside = 0;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), link); it != std::sregex_iterator(); ++it) {
    const std::string target = (*it)[1].str();
    // The developers' pages stay in the checkout.
    if (target.starts_with("bench/") || target.starts_with("tests/")) continue;
    ++beside;
    EXPECT_TRUE(fs::is_regular_file(docs / target)) << "README.md links " << target << ", which is not installed";
  }
  EXPECT_GE(beside, 8u) << "the README links each page and shows two pictures";

  TempDir home(root_->path());
  writeConfiguration(home.path(), R"({"onboarding.acceptedPrivateAPI": true, "app.useMode": "faceLink", "output.protocol": "vmc",
      "camera.selectedDeviceID": "sample-clip"})");
  const fs::path opened = home / "opened.txt";
  const fs::path viewer = home / "viewer.sh";
  std::ofstream(viewer) << "#!/bin/sh\nprintf '%s\\n' \"$@\" >>'" << opened.string() << "'\n";
  fs::permissions(viewer, fs::perms::owner_all);
  fs::create_directories(home / "data/applications");
  std::ofstream(home / "data/applications/test-viewer.desktop")
      << "[Desktop Entry]\nType=Application\nName=Viewer\nExec=" << viewer.string()
      << " %f\nMimeType=text/markdown;text/x-markdown;text/plain;\n";
  std::ofstream(home / "config/mimeapps.list")
      << "[Default Applications]\ntext/markdown=test-viewer.desktop\ntext/x-markdown=test-viewer.desktop\n"
         "text/plain=test-viewer.desktop\n";
  KanvelProcess kanvel(home.path(), {{(prefix() / "bin/kanvel").string()},
                                     {"KANVEL_RESOURCES_DIR", "KANVEL_LIBRARY_DIR", "KANVEL_TEST_DATA_DIR", "XDG_CACHE_HOME"}});
  ASSERT_TRUE(kanvel.started());
  ASSERT_TRUE(kanvel.waitForLog("update controller started", 60s)) << kanvel.log();
  const int called = std::system(
      "gdbus call --session --dest com.tessaforge.kanvel --object-path /com/tessaforge/kanvel "
      "--method org.gtk.Actions.Activate help '[]' '{}' >/dev/null");
  ASSERT_EQ(called, 0);
  EXPECT_TRUE(kanvel.waitFor([&] { return readWhole(opened) == readme.string() + "\n"; }, 30s))
      << "the viewer was given: " << readWhole(opened) << "\n" << kanvel.log();
  kanvel.stop();
}

// Run in a private mount namespace where an empty folder covers the checkout and the build, so that
// nothing of either can be read; as root, or as a user mapped to root in a user namespace of its own.
TEST_F(InstalledCopy, RunsWithTheCheckoutOutOfReach) {
  TempDir home(root_->path());
  const fs::path empty = home / "empty";
  fs::create_directories(empty);
  writeConfiguration(home.path(), R"({"onboarding.acceptedPrivateAPI": true, "app.useMode": "avatarStudio",
      "camera.selectedDeviceID": "sample-clip", "camera.selectionMode": "manual", "avatar.videoDestination": "none"})");
  // A build inside the checkout is hidden with it.
  const std::string hide = "set -e; mount --bind \"$1\" \"$2\"; if [ -d \"$3\" ]; then mount --bind \"$1\" \"$3\"; fi; "
                           "if [ -e \"$2/CMakeLists.txt\" ] || [ -e \"$3/CMakeCache.txt\" ]; then echo still visible >&2; exit 97; fi; "
                           "shift 4; exec \"$0\" \"$@\"";
  std::vector<std::string> argv = {"unshare", "--mount", "--propagation", "private"};
  if (::geteuid() != 0) argv.push_back("--map-root-user");
  for (const std::string& word : {std::string("sh"), std::string("-c"), hide, (prefix() / "bin/kanvel").string(), empty.string(),
                                  kCheckout.string(), kBuild.string(), std::string("--")}) {
    argv.push_back(word);
  }
  // A recording of a performer with a raised hand, copied out of the checkout before it is hidden, so
  // that the copy's hand and pose library and bundles have hands to find.
  const fs::path clip = home / "person-raised-hand.mp4";
  fs::copy_file(kCheckout / "tests" / "data" / "footage" / "person-raised-hand.mp4", clip);
  ::setenv("KANVEL_SAMPLE_CLIP", clip.c_str(), 1);
  // What ctest hands the tests would lead the copy back into the checkout.
  KanvelProcess kanvel(home.path(), {argv, {"KANVEL_RESOURCES_DIR", "KANVEL_LIBRARY_DIR", "KANVEL_TEST_DATA_DIR", "XDG_CACHE_HOME"}});
  ::unsetenv("KANVEL_SAMPLE_CLIP");
  ASSERT_TRUE(kanvel.started());
  ASSERT_FALSE(kanvel.waitFor([&] { return kanvel.waitForExit(0s) >= 0; }, 3s)) << "the copy did not start:\n" << kanvel.log();
  const bool engine = kanvel.waitForLog("face engine ready", 120s);
  const bool page = kanvel.waitForLog("VRMWebView: the page shows", 120s);
  const bool hands = kanvel.waitFor([&] { return handsReachedTheTracker(kanvel.log()); }, 120s);
  const std::string log = kanvel.log();
  ASSERT_EQ(log.find("still visible"), std::string::npos) << "the checkout was not hidden";
  EXPECT_TRUE(engine) << log;
  EXPECT_TRUE(page) << log;
  EXPECT_TRUE(hands) << log;
  EXPECT_EQ(log.find(kCheckout.string()), std::string::npos) << "the copy looked into the checkout:\n" << log;
  kanvel.stop();
}

// Installed as the README says, with the prefix ~/.local: share/kanvel is then also
// $XDG_DATA_HOME/kanvel, where earlier versions kept what the user made and WebKit its storage. What
// they left there moves to the user data folder, and a whole session (the face engine, the avatar
// page) writes nothing among the installed files: an uninstall or a reinstall loses nothing of it.
TEST_F(InstalledCopy, WithTheHomePrefixUserDataStaysApartFromTheInstalledFiles) {
  const fs::path share = prefix() / "share";  // this user's $XDG_DATA_HOME: the prefix is ~/.local
  const fs::path installed = share / "kanvel";
  const fs::path data = share / "com.tessaforge.kanvel";
  auto listed = [&] {
    std::set<std::string> files;
    for (const auto& item : fs::recursive_directory_iterator(installed)) files.insert(fs::relative(item.path(), installed).string());
    return files;
  };
  const std::set<std::string> shipped = listed();
  auto plant = [&](const fs::path& relative, const std::string& text) {
    fs::create_directories((installed / relative).parent_path());
    std::ofstream(installed / relative) << text;
  };
  // An earlier version's mapping of four channels, one of them edited, and WebKit's storage.
  plant("expression-mappings/default.json",
        R"({"channels": [{"id": "angleYaw"}, {"id": "anglePitch"}, {"id": "angleRoll"}, {"id": "tongueOut", "inverted": true}],
            "format": "kanvel-expression-mapping", "formatVersion": 1, "profileID": "default", "updatedAt": "2025-01-31T12:00:00Z"})");
  plant("storage/salt", "earlier salt");
  plant("mediakeys/v1/keys", "earlier keys");

  TempDir home(root_->path());
  writeConfiguration(home.path(), R"({"onboarding.acceptedPrivateAPI": true, "app.useMode": "avatarStudio",
      "camera.selectedDeviceID": "sample-clip", "camera.selectionMode": "manual", "avatar.videoDestination": "none"})");
  KanvelProcess kanvel(home.path(), {{"env", "XDG_DATA_HOME=" + share.string(), (prefix() / "bin/kanvel").string()},
                                     {"KANVEL_RESOURCES_DIR", "KANVEL_LIBRARY_DIR", "KANVEL_TEST_DATA_DIR", "XDG_CACHE_HOME"}});
  ASSERT_TRUE(kanvel.started());
  const bool engine = kanvel.waitForLog("face engine ready", 120s);
  const bool page = kanvel.waitForLog("VRMWebView: the page shows", 120s);
  kanvel.stop();
  EXPECT_TRUE(engine && page) << kanvel.log();

  EXPECT_EQ(listed(), shipped) << "written among the installed files, or an installed file taken away";
  std::ifstream mapping(data / "expression-mappings/default.json");
  const auto moved = nlohmann::json::parse(mapping, nullptr, false);
  ASSERT_TRUE(moved.is_object()) << "the earlier mapping did not reach " << data;
  ASSERT_GT(moved["channels"].size(), 4u) << "the engine's channels were not added";
  const auto tongue = std::find_if(moved["channels"].begin(), moved["channels"].end(),
                                   [](const nlohmann::json& channel) { return channel["id"] == "tongueOut"; });
  ASSERT_NE(tongue, moved["channels"].end());
  EXPECT_EQ((*tongue)["inverted"], true) << "the user's edit was lost";
  EXPECT_EQ(readWhole(data / "web-view/mediakeys/v1/keys"), "earlier keys");
  EXPECT_TRUE(fs::is_directory(data / "web-view/storage")) << "the page's storage is not in the data folder";
  fs::remove_all(data);
}

}  // namespace
