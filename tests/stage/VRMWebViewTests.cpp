#include "stage/web/VRMWebView.h"

#include "platform/dispatch/MainThread.h"
#include "platform/time/GLibClock.h"
#include "platform/defaults/DefaultsDomain.h"
#include "platform/files/AppPaths.h"
#include "settings/L10n.h"
#include "stage/FrameExtensionFolder.h"
#include "stage/VRMAssetStore.h"
#include "stage/VRMModelCheck.h"
#include "stage/web/VRMFrameChannel.h"
#include "support/TempDir.h"
#include "support/ProcessTable.h"
#include "support/TestFiles.h"
#include "support/VRMFixtures.h"

#include <gtest/gtest.h>
#include <gtkmm.h>
#include <gtkmm/init.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>

using namespace kanvel;
namespace fixture = kanvel::testing::vrm_fixture;

namespace {

// The renderer's own page once it is in the resources, else the small fixture page.
std::filesystem::path pageFolder() {
  const char* resources = std::getenv("KANVEL_RESOURCES_DIR");
  if (resources != nullptr && std::filesystem::exists(std::filesystem::path(resources) / "WebVRM" / "index.html")) {
    return std::filesystem::path(resources) / "WebVRM";
  }
  return std::filesystem::path(std::getenv("KANVEL_TEST_DATA_DIR")) / "stage" / "webvrm-fixture";
}

// A frame's bytes kept past the call that handed it over: the frame itself is the page's slot.
std::vector<uint8_t> copyOf(const FrameBytes& frame) { return {frame->data(), frame->data() + frame->size()}; }

// Runs the main loop until `done`; a guard ends the wait on a page that never answers, so a broken
// engine fails the test instead of hanging it.
bool runUntil(const std::function<bool()>& done, guint guardSeconds = 90) {
  bool gaveUp = false;
  const guint guard = g_timeout_add_seconds(
      guardSeconds, [](gpointer flag) { *static_cast<bool*>(flag) = true; return G_SOURCE_REMOVE; }, &gaveUp);
  platform::MainThread::runUntil([&] { return done() || gaveUp; });
  if (!gaveUp) g_source_remove(guard);
  return done();
}

struct Ingested {
  std::size_t bytes = 0;
  int64_t width = 0;
  int64_t height = 0;
  bool flip = false;
};

// GObject's complaints (about dead instances, for one), counted: they mean an engine object was used
// after the window that held it was gone.
int objectSystemComplaints = 0;
GLogWriterOutput countComplaints(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer data) {
  for (gsize i = 0; i < count; ++i) {
    if (std::strcmp(fields[i].key, "GLIB_DOMAIN") == 0 && fields[i].length < 0 &&
        std::strcmp(static_cast<const char*>(fields[i].value), "GLib-GObject") == 0) {
      ++objectSystemComplaints;
    }
  }
  return g_log_writer_default(level, fields, count, data);
}

// Takes a window down: the view's callbacks hold the test's locals, so a window outliving its test
// (an assertion returned early) would call into a finished stack frame from the next test's loop.
struct WindowCloser {
  void operator()(Gtk::Window* window) const {
    window->destroy();
    delete window;
  }
};
using OwnedWindow = std::unique_ptr<Gtk::Window, WindowCloser>;

// The view in a window of its own, on screen, gone with the test's scope.
struct ShownView {
  OwnedWindow window;
  VRMWebView* view;
};
ShownView showView(VRMWebView::Options options, const VRMWebSettings& settings, VRMWebCallbacks callbacks,
                   int width, int height) {
  OwnedWindow window(new Gtk::Window());
  window->set_default_size(width, height);
  auto* view = Gtk::make_managed<VRMWebView>(std::move(options), settings, std::move(callbacks), time::GLibClock::shared());
  window->set_child(*view);
  window->present();
  return {std::move(window), view};
}

class VRMWebViewTest : public ::testing::Test {
 protected:
  // Runs for each suite of this fixture; GLib takes one log writer per process.
  static void SetUpTestSuite() {
    static const bool initialised = [] {
      g_log_set_writer_func(countComplaints, nullptr, nullptr);
      gtk_init();
      Gtk::init_gtkmm_internals();
      return true;
    }();
    (void)initialised;
  }
};

TEST_F(VRMWebViewTest, HostsThePageServesItsSchemeAndReceivesAnUploadedFrame) {
  std::vector<Ingested> uploads;
  std::vector<bool> readyReports;
  VRMWebView::Options options;
  options.webVRMFolder = pageFolder();
  options.routing.ingestRGBA = [&](FrameBytes bytes, int64_t w, int64_t h, bool flip) {
    uploads.push_back({bytes->size(), w, h, flip});
  };
  options.routing.ingestJPEG = [](std::vector<uint8_t>) {};
  options.routing.bindCaptureControl = [](const void*, std::function<void(bool, int64_t, int64_t, int64_t)> s) {
    s(false, 30, 1920, 1080);
  };
  options.routing.unbindCaptureControl = [](const void*) {};
  VRMWebCallbacks callbacks;
  callbacks.onVRMExpressionsReady = [&](bool ready, const std::vector<std::string>&, bool) {
    readyReports.push_back(ready);
  };
  std::cout << "page folder: " << options.webVRMFolder << std::endl;

  auto [window, view] = showView(std::move(options), VRMWebSettings{}, callbacks, 960, 540);

  ASSERT_TRUE(runUntil([&] { return view->coordinator().bridgeReady(); })) << "no vrmBridge";
  view->update({VRMWebSettings{}, {}, {}});
  ASSERT_TRUE(runUntil([&] { return !readyReports.empty(); })) << "no vrmReady";
  EXPECT_TRUE(readyReports.front());

  // One raw 1080p frame, posted the way the renderer posts them.
  view->evaluate(
      "fetch('oculet-vrm://vcam/frame?w=1920&h=1080', {method: 'POST', body: new Uint8Array(1920 * 1080 * 4)})"
      ".then(r => window.__uploadStatus = r.status);");
  ASSERT_TRUE(runUntil([&] { return !uploads.empty(); })) << "the upload did not reach the routing";
  EXPECT_EQ(uploads.front().bytes, 8294400u);
  EXPECT_EQ(uploads.front().width, 1920);
  EXPECT_EQ(uploads.front().height, 1080);
  EXPECT_TRUE(uploads.front().flip);

  // Links away from the scheme stay refused: the page is still the one we loaded.
  view->evaluate("window.location.href = 'https://example.com/';");
  std::optional<PageValue> where;
  view->evaluateForValue("window.location.href", [&](PageValue value) { where = value; });
  ASSERT_TRUE(runUntil([&] { return where.has_value(); }));
  ASSERT_TRUE(where->value.has_value());
  EXPECT_EQ(where->value->get<std::string>(), "oculet-vrm://bundle/index.html");

  const auto shot = std::filesystem::path(std::getenv("HOME")) / "vrm-stage.png";
  std::optional<bool> saved;
  view->saveSnapshot(shot, [&](bool ok) { saved = ok; });
  ASSERT_TRUE(runUntil([&] { return saved.has_value(); }));
  EXPECT_TRUE(*saved);
  std::cout << "stage screenshot: " << shot << std::endl;

  objectSystemComplaints = 0;
  window.reset();
  EXPECT_EQ(objectSystemComplaints, 0) << "closing the window touched a dead engine object";
}

// WebKit runs every module of the extension folder inside the page's process: the folder is used
// only when nobody else could have added or changed a module in it, an override of the library
// folder included. The build tree's own folder passes.
TEST_F(VRMWebViewTest, TheFrameExtensionComesOnlyFromAFolderNobodyElseCanChange) {
  namespace fs = std::filesystem;
  ASSERT_EQ(std::getenv("KANVEL_LIBRARY_DIR"), nullptr) << "the test compares against the build tree's folder";
  const fs::path built = frame_extension::folder();
  ASSERT_TRUE(fs::is_directory(built)) << built;
  kanvel::testing::TempDir scratch;
  const fs::path open = fs::canonical(scratch.path()) / "open";
  fs::create_directories(open / "lib");
  fs::permissions(open, fs::perms(0777), fs::perm_options::replace);
  fs::copy(built, open / "lib" / frame_extension::kFolderName);

  struct Case { const char* label; std::optional<fs::path> libraryFolder; const char* sinkType; };
  const Case cases[] = {
      {"the build tree's folder", std::nullopt, "object"},
      {"a copy under a world-writable folder", open / "lib", "undefined"},
  };
  for (const Case& c : cases) {
    if (c.libraryFolder) ::setenv("KANVEL_LIBRARY_DIR", c.libraryFolder->c_str(), 1);
    VRMWebView::Options options;
    options.webVRMFolder = pageFolder();
    options.frameChannel = true;
    options.routing.ingestRGBA = [](FrameBytes, int64_t, int64_t, bool) {};
    options.routing.ingestJPEG = [](std::vector<uint8_t>) {};
    options.routing.bindCaptureControl = [](const void*, std::function<void(bool, int64_t, int64_t, int64_t)> s) {
      s(false, 30, 1920, 1080);
    };
    options.routing.unbindCaptureControl = [](const void*) {};
    OwnedWindow window(new Gtk::Window());
    window->set_default_size(320, 180);
    auto* view = Gtk::make_managed<VRMWebView>(std::move(options), VRMWebSettings{}, VRMWebCallbacks{}, time::GLibClock::shared());
    ::unsetenv("KANVEL_LIBRARY_DIR");
    window->set_child(*view);
    window->present();
    ASSERT_TRUE(runUntil([&] { return view->coordinator().bridgeReady(); })) << c.label << ": no vrmBridge";
    std::optional<PageValue> sink;
    view->evaluateForValue(std::string("typeof window.") + vrm_frame_channel::kPageObject,
                           [&](PageValue v) { sink = std::move(v); });
    ASSERT_TRUE(runUntil([&] { return sink.has_value(); })) << c.label;
    ASSERT_TRUE(sink->value && sink->value->is_string()) << c.label << ": " << sink->error.value_or("");
    EXPECT_EQ(sink->value->get<std::string>(), c.sinkType) << c.label;
  }
}

// The view's drop target, as GTK hands a drop to it.
GtkDropTarget* dropTargetOf(Gtk::Widget& widget) {
  GListModel* controllers = gtk_widget_observe_controllers(widget.gobj());
  GtkDropTarget* found = nullptr;
  for (guint i = 0; i < g_list_model_get_n_items(controllers) && found == nullptr; ++i) {
    auto* controller = static_cast<GObject*>(g_list_model_get_item(controllers, i));
    if (GTK_IS_DROP_TARGET(controller)) found = GTK_DROP_TARGET(controller);
    g_object_unref(controller);
  }
  g_object_unref(controllers);
  return found;
}

bool drop(GtkDropTarget* target, const std::vector<std::string>& paths) {
  GSList* files = nullptr;
  for (const std::string& path : paths) files = g_slist_append(files, g_file_new_for_path(path.c_str()));
  GdkFileList* list = gdk_file_list_new_from_list(files);
  g_slist_free_full(files, g_object_unref);
  GValue value = G_VALUE_INIT;
  g_value_init(&value, GDK_TYPE_FILE_LIST);
  g_value_take_boxed(&value, list);
  gboolean taken = FALSE;
  g_signal_emit_by_name(target, "drop", &value, 10.0, 10.0, &taken);
  g_value_unset(&value);
  return taken;
}

// Every drop went to the stage's target, which takes the first file: a VRM dropped together with an
// image asked about the background.
TEST_F(VRMWebViewTest, ADropOnTheViewFollowsItsOwnRuleAModelWinsOverImages) {
  std::vector<std::filesystem::path> models;
  std::vector<std::filesystem::path> images;
  std::vector<std::vector<std::filesystem::path>> refused;
  VRMWebCallbacks callbacks;
  callbacks.onVRMFileDropped = [&](const std::filesystem::path& file) { models.push_back(file); };
  callbacks.onBackgroundImageDropped = [&](const std::filesystem::path& file) { images.push_back(file); };
  callbacks.onDropRefused = [&](const std::vector<std::filesystem::path>& files) { refused.push_back(files); };
  VRMWebView::Options options;
  options.webVRMFolder = pageFolder();
  options.frameChannel = false;
  options.routing.ingestRGBA = [](FrameBytes, int64_t, int64_t, bool) {};
  options.routing.ingestJPEG = [](std::vector<uint8_t>) {};
  options.routing.bindCaptureControl = [](const void*, std::function<void(bool, int64_t, int64_t, int64_t)>) {};
  options.routing.unbindCaptureControl = [](const void*) {};
  OwnedWindow window(new Gtk::Window());
  auto* view = Gtk::make_managed<VRMWebView>(std::move(options), VRMWebSettings{}, callbacks, time::GLibClock::shared());
  window->set_child(*view);
  GtkDropTarget* target = dropTargetOf(*view);
  ASSERT_NE(target, nullptr) << "the view has no drop target of its own";
  EXPECT_EQ(gtk_event_controller_get_propagation_phase(GTK_EVENT_CONTROLLER(target)), GTK_PHASE_CAPTURE)
      << "ahead of the engine's drop handling and of the stage around the view";

  EXPECT_TRUE(drop(target, {"/drops/sky.png", "/drops/Me.VRM"}));
  EXPECT_TRUE(drop(target, {"/drops/party.gif", "/drops/sea.JPEG", "/drops/b.png"}));
  EXPECT_FALSE(drop(target, {"/drops/party.gif"}));
  EXPECT_EQ(models, std::vector<std::filesystem::path>{"/drops/Me.VRM"});
  EXPECT_EQ(images, std::vector<std::filesystem::path>{"/drops/sea.JPEG"});
  EXPECT_EQ(refused, (std::vector<std::vector<std::filesystem::path>>{{"/drops/party.gif"}}));
}

// The renderer's own page, which the webvrm target builds into the resources.
std::filesystem::path rendererFolder() {
  const char* resources = std::getenv("KANVEL_RESOURCES_DIR");
  return resources == nullptr ? std::filesystem::path() : std::filesystem::path(resources) / "WebVRM";
}

struct Pixel {
  int r, g, b, a;
};
// `row` counts from the first row of the buffer.
Pixel pixelAt(const std::vector<uint8_t>& rgba, int width, int x, int row) {
  const std::size_t at = (static_cast<std::size_t>(row) * width + x) * 4;
  return {rgba[at], rgba[at + 1], rgba[at + 2], rgba[at + 3]};
}

// Saves a bottom-up RGBA frame as the picture it is (top row first).
bool savePicture(const std::vector<uint8_t>& rgba, int width, int height, const std::filesystem::path& file) {
  const std::size_t stride = static_cast<std::size_t>(width) * 4;
  std::vector<uint8_t> topDown(rgba.size());
  for (int y = 0; y < height; ++y) {
    std::copy_n(rgba.begin() + static_cast<std::ptrdiff_t>((height - 1 - y) * stride), stride,
                topDown.begin() + static_cast<std::ptrdiff_t>(y * stride));
  }
  GBytes* bytes = g_bytes_new(topDown.data(), topDown.size());
  GdkTexture* texture = gdk_memory_texture_new(width, height, GDK_MEMORY_R8G8B8A8, bytes, stride);
  const bool saved = gdk_texture_save_to_png(texture, file.c_str());
  g_object_unref(texture);
  g_bytes_unref(bytes);
  return saved;
}

// The real renderer with the sample avatar: the tracking frame reaches the model's meshes, and the
// page's own capture sends whole frames with straight alpha, bottom row first.
// The engine's web processes below this one (the sandbox puts them under bwrap).
std::vector<pid_t> webProcessesOfThisTest() {
  const auto table = kanvel::testing::processTable();
  std::vector<pid_t> found;
  for (const auto& [pid, process] : table) {
    if (process.name.rfind("WebKitWebProces", 0) == 0 && kanvel::testing::descendsFrom(table, pid, ::getpid())) {
      found.push_back(pid);
    }
  }
  return found;
}

// Routing that switches the capture on at 30 frames a second at 1920 × 1080 and hands each frame on.
VRMFrameRouting capturing(std::function<void(FrameBytes, int64_t, int64_t)> take) {
  VRMFrameRouting routing;
  routing.ingestRGBA = [take = std::move(take)](FrameBytes bytes, int64_t w, int64_t h, bool) { take(std::move(bytes), w, h); };
  routing.ingestJPEG = [](std::vector<uint8_t>) {};
  routing.bindCaptureControl = [](const void*, std::function<void(bool, int64_t, int64_t, int64_t)> s) {
    s(true, 30, 1920, 1080);
  };
  routing.unbindCaptureControl = [](const void*) {};
  return routing;
}

// The view at 640 × 360 with its settings given once its page's bridge is there (a view whose page
// never comes has no bridge: the caller checks).
ShownView showCapturingView(VRMWebView::Options options) {
  ShownView shown = showView(std::move(options), VRMWebSettings{}, VRMWebCallbacks{}, 640, 360);
  if (runUntil([&] { return shown.view->coordinator().bridgeReady(); })) shown.view->update({VRMWebSettings{}, {}, {}});
  return shown;
}

// A web process that dies (an engine crash, the memory limit) takes the page with it; the view loads
// it again, the page's bridge comes back and its capture reaches the routing again.
TEST_F(VRMWebViewTest, APageWhoseWebProcessIsKilledIsLoadedAgainAndItsFramesFlowAgain) {
  ASSERT_TRUE(std::filesystem::exists(rendererFolder() / "index.html")) << "build the webvrm target first";
  int frames = 0;
  VRMWebView::Options options;
  options.webVRMFolder = rendererFolder();
  options.routing = capturing([&](FrameBytes, int64_t, int64_t) { ++frames; });
  auto [window, view] = showCapturingView(std::move(options));
  ASSERT_TRUE(view->coordinator().bridgeReady()) << "no vrmBridge";
  ASSERT_TRUE(runUntil([&] { return frames >= 2; })) << "capture posted no frames";

  const std::vector<pid_t> processes = webProcessesOfThisTest();
  ASSERT_FALSE(processes.empty()) << "no web process found below the test";
  for (pid_t pid : processes) ::kill(pid, SIGKILL);
  ASSERT_TRUE(runUntil([&] { return !view->coordinator().bridgeReady(); })) << "the view did not notice the crash";
  ASSERT_TRUE(runUntil([&] { return view->coordinator().bridgeReady(); })) << "the page was not loaded again";
  const int before = frames;
  view->update({VRMWebSettings{}, {}, {}});
  EXPECT_TRUE(runUntil([&] { return frames >= before + 2; })) << "no frames after the reload";

}

// A frame from the shared-memory channel is read where the page wrote it: while the outputs hold it
// the page cannot write into its slot, so with every slot held no further frame comes; let go, the
// slots are the page's again. A held frame stays readable even when its web process dies.
TEST_F(VRMWebViewTest, FramesTheOutputsHoldKeepTheirSlotsFromThePageUntilLetGo) {
  ASSERT_TRUE(std::filesystem::exists(rendererFolder() / "index.html")) << "build the webvrm target first";
  std::vector<FrameBytes> held;
  int frames = 0;
  bool holding = true;
  VRMWebView::Options options;
  options.webVRMFolder = rendererFolder();
  options.frameChannel = true;
  options.routing = capturing([&](FrameBytes bytes, int64_t w, int64_t h) {
    ++frames;
    EXPECT_EQ(bytes->size(), static_cast<std::size_t>(w * h * 4));
    if (holding) held.push_back(std::move(bytes));
  });
  auto [window, view] = showCapturingView(std::move(options));
  ASSERT_TRUE(view->coordinator().bridgeReady()) << "no vrmBridge";
  ASSERT_TRUE(runUntil([&] { return held.size() >= vrm_frame_channel::kSlotCount; })) << "capture posted no frames";

  // A second at 30 frames a second: every slot is held, so none of them comes.
  bool waited = false;
  g_timeout_add(1000, [](gpointer flag) { *static_cast<bool*>(flag) = true; return G_SOURCE_REMOVE; }, &waited);
  runUntil([&] { return waited; });
  EXPECT_EQ(frames, static_cast<int>(vrm_frame_channel::kSlotCount)) << "a frame came into a slot the outputs still read";

  // One frame kept, the rest let go: frames flow again through the two slots given back.
  holding = false;
  held.erase(held.begin() + 1, held.end());
  const int before = frames;
  EXPECT_TRUE(runUntil([&] { return frames >= before + 4; })) << "the slots let go did not come back to the page";

  for (pid_t pid : webProcessesOfThisTest()) ::kill(pid, SIGKILL);
  ASSERT_TRUE(runUntil([&] { return !view->coordinator().bridgeReady(); })) << "the view did not notice the crash";
  const FrameBytes kept = held.front();
  uint64_t sum = 0;
  for (std::size_t i = 0; i < kept->size(); i += 4096) sum += kept->data()[i];
  held.clear();
  SUCCEED() << "read the kept frame after its page died: " << sum;
}

void savePictures(VRMWebView& view, const std::vector<uint8_t>& frame, const std::filesystem::path& home);

// Frames reach the routing the same way through the shared-memory channel and, without it, through
// the upload route.
class VRMCaptureTest : public VRMWebViewTest, public ::testing::WithParamInterface<bool> {};

TEST_P(VRMCaptureTest, TheSampleAvatarFollowsATrackingFrameAndItsCaptureReachesTheRouting) {
  const bool frameChannel = GetParam();
  ASSERT_TRUE(std::filesystem::exists(rendererFolder() / "index.html")) << "build the webvrm target first";
  struct Frame {
    std::vector<uint8_t> bytes;
    int64_t width = 0;
    int64_t height = 0;
    bool flip = false;
  };
  std::vector<Frame> frames;
  std::vector<std::string> expressions;
  bool ready = false;
  VRMWebView::Options options;
  options.webVRMFolder = rendererFolder();
  options.frameChannel = frameChannel;
  options.routing.ingestRGBA = [&](FrameBytes bytes, int64_t w, int64_t h, bool flip) {
    if (frames.size() < 3) frames.push_back({copyOf(bytes), w, h, flip});
  };
  options.routing.ingestJPEG = [](std::vector<uint8_t>) {};
  bool captureOn = false;
  std::function<void(bool, int64_t, int64_t, int64_t)> captureSwitch;
  options.routing.bindCaptureControl = [&](const void*, std::function<void(bool, int64_t, int64_t, int64_t)> s) {
    captureSwitch = std::move(s);
    captureSwitch(captureOn, 30, 1920, 1080);
  };
  options.routing.unbindCaptureControl = [](const void*) {};
  VRMWebCallbacks callbacks;
  callbacks.onVRMExpressionsReady = [&](bool ok, const std::vector<std::string>& names, bool) {
    ready = ok;
    expressions = names;
  };

  // Unmirrored, so that the tracker's left eye is the avatar's left eye; a half-transparent red
  // background, whose straight colour stays full red while a premultiplied one would be halved.
  VRMWebSettings settings;
  settings.mirrored = false;
  settings.backgroundMode = AvatarBackgroundMode::color;
  settings.backgroundColorHex = "#FF000080";
  auto [window, view] = showView(std::move(options), settings, callbacks, 960, 540);

  ASSERT_TRUE(runUntil([&] { return view->coordinator().bridgeReady(); })) << "no vrmBridge";
  view->update({settings, {}, {}});
  ASSERT_TRUE(runUntil([&] { return ready; })) << "no vrmReady for the sample";
  EXPECT_NE(std::find(expressions.begin(), expressions.end(), "eyeBlinkLeft"), expressions.end());

  TrackingSnapshot blink;
  blink.trackedFaceCount = 1;
  blink.blendshapes = {{"eyeBlinkLeft", 1.0f}, {"eyeBlinkRight", 0.0f}};
  view->update({settings, blink, {}});

  // The page applies a pulled frame a little later; read its meshes back until it has.
  std::optional<nlohmann::json> morphs;
  const auto readMorphs = [&] {
    std::optional<PageValue> dump;
    view->evaluateForValue(VRMWebCoordinator::kDebugDumpScript, [&](PageValue v) { dump = std::move(v); });
    if (!runUntil([&] { return dump.has_value(); }) || !dump->value || !dump->value->is_string()) return false;
    auto parsed = nlohmann::json::parse(dump->value->get<std::string>(), nullptr, false);
    if (!parsed.is_object() || !parsed.contains("morphTargets")) return false;
    morphs = parsed["morphTargets"];
    return morphs->contains("Face") && (*morphs)["Face"].value("eyeBlinkLeft", 0.0) > 0.999;
  };
  bool closed = false;
  for (int attempt = 0; attempt < 50 && !closed; ++attempt) closed = readMorphs();
  ASSERT_TRUE(closed) << "the left eye did not close: " << (morphs ? morphs->dump() : "no dump");
  EXPECT_EQ((*morphs)["Face"].value("eyeBlinkRight", 0.0), 0.0) << morphs->dump();

  // The routing switches capture on as it does for a running output.
  captureOn = true;
  captureSwitch(true, 30, 1920, 1080);
  ASSERT_TRUE(runUntil([&] { return frames.size() >= 2; })) << "capture posted no frames";
  // A copy: the main loop runs on below and more frames arrive meanwhile.
  const Frame frame = frames.back();
  EXPECT_EQ(frame.bytes.size(), 8294400u);
  EXPECT_EQ(frame.width, 1920);
  EXPECT_EQ(frame.height, 1080);
  EXPECT_TRUE(frame.flip);
  ASSERT_EQ(frame.bytes.size(), 8294400u);

  const Pixel corner = pixelAt(frame.bytes, 1920, 0, 0);
  EXPECT_EQ(corner.r, 255);
  EXPECT_EQ(corner.g, 0);
  EXPECT_EQ(corner.b, 0);
  EXPECT_NEAR(corner.a, 128, 1);
  // The avatar's chest fills the bottom of the picture, the background its top: the first rows of
  // the buffer are the bottom ones.
  EXPECT_EQ(pixelAt(frame.bytes, 1920, 960, 0).a, 255);
  EXPECT_NEAR(pixelAt(frame.bytes, 1920, 960, 1079).a, 128, 1);

  std::optional<PageValue> transport;
  view->evaluateForValue("window.OculetVRM.captureDebugDump().capture.transport",
                         [&](PageValue v) { transport = std::move(v); });
  ASSERT_TRUE(runUntil([&] { return transport.has_value(); }));
  ASSERT_TRUE(transport->value && transport->value->is_string()) << transport->error.value_or("");
  EXPECT_EQ(transport->value->get<std::string>(), frameChannel ? "shared-memory" : "upload");

  // Through the channel the view shows the page's own pictures of it while capturing, and the
  // engine's drawing again once capture stops.
  if (frameChannel) {
    EXPECT_TRUE(runUntil([&] { return view->showsPagePictures(); })) << "the view shows no picture of the page";
  } else {
    EXPECT_FALSE(view->showsPagePictures());
  }

  const auto home = std::filesystem::path(std::getenv("HOME"));
  // One set of pictures is enough to look at.
  if (frameChannel) savePictures(*view, frame.bytes, home);

  captureSwitch(false, 30, 1920, 1080);
  EXPECT_TRUE(runUntil([&] { return !view->showsPagePictures(); })) << "the page's pictures stayed after capture stopped";

  objectSystemComplaints = 0;
  window.reset();
  EXPECT_EQ(objectSystemComplaints, 0) << "closing the window touched a dead engine object";
}

void savePictures(VRMWebView& view, const std::vector<uint8_t>& frame, const std::filesystem::path& home) {
  ASSERT_TRUE(savePicture(frame, 1920, 1080, home / "vrm-capture-frame.png"));
  std::cout << "capture frame: " << (home / "vrm-capture-frame.png") << std::endl;
  std::optional<bool> saved;
  view.saveSnapshot(home / "vrm-stage-blink.png", [&](bool ok) { saved = ok; });
  ASSERT_TRUE(runUntil([&] { return saved.has_value(); }));
  EXPECT_TRUE(*saved);
  std::cout << "stage screenshot: " << (home / "vrm-stage-blink.png") << std::endl;
}

// While it captures, the page draws the scene once a tick, as wide as the wider of the view and the
// frame, and takes both from that render. Whatever shape the view has, the frame is the one a render
// of its own would be; an opaque background reaches the routing exactly as it is. Told not to hand
// over its pictures (as on a GPU), the page draws the view on its canvas from the same render.
TEST_F(VRMWebViewTest, ViewsOfAnyShapeCaptureTheSameFrameFromTheOneRenderTheyShare) {
  ASSERT_TRUE(std::filesystem::exists(rendererFolder() / "index.html")) << "build the webvrm target first";
  std::vector<uint8_t> latest;
  int64_t received = 0;
  bool ready = false;
  VRMWebView::Options options;
  options.webVRMFolder = rendererFolder();
  options.viewPictures = VRMWebView::Options::ViewPictures::never;
  options.routing.ingestRGBA = [&](FrameBytes bytes, int64_t w, int64_t h, bool) {
    if (w == 1920 && h == 1080) latest = copyOf(bytes);
    ++received;
  };
  options.routing.ingestJPEG = [](std::vector<uint8_t>) {};
  options.routing.bindCaptureControl = [](const void*, std::function<void(bool, int64_t, int64_t, int64_t)> s) {
    s(true, 30, 1920, 1080);
  };
  options.routing.unbindCaptureControl = [](const void*) {};
  VRMWebCallbacks callbacks;
  callbacks.onVRMExpressionsReady = [&](bool ok, const std::vector<std::string>&, bool) { ready = ok; };
  VRMWebSettings settings;
  settings.backgroundMode = AvatarBackgroundMode::color;
  settings.backgroundColorHex = "#336699";
  auto [window, view] = showView(std::move(options), settings, callbacks, 960, 540);
  ASSERT_TRUE(runUntil([&] { return view->coordinator().bridgeReady(); })) << "no vrmBridge";
  view->update({settings, {}, {}});
  ASSERT_TRUE(runUntil([&] { return ready; })) << "no vrmReady for the sample";

  // The page's drawing size, set as the view's allocation would set it: the frame's own shape, wider
  // (the frame is the render's middle) and narrower (the view is).
  const auto frameAt = [&](int width, int height) {
    view->evaluate("window.OculetVRM.resize(" + std::to_string(width) + ", " + std::to_string(height) + ");");
    const int64_t after = received + 3;  // frames already under way were drawn at the old size
    EXPECT_TRUE(runUntil([&] { return received >= after; })) << "no frames at " << width << "x" << height;
    std::optional<PageValue> shape;
    view->evaluateForValue("window.OculetVRM.captureDebugDump().capture.view", [&](PageValue v) { shape = std::move(v); });
    EXPECT_TRUE(runUntil([&] { return shape.has_value(); }));
    EXPECT_TRUE(shape->value && *shape->value == "shared") << width << "x" << height;
    return latest;
  };
  const std::vector<uint8_t> own = frameAt(960, 540);
  ASSERT_EQ(own.size(), 8294400u);
  const Pixel corner = pixelAt(own, 1920, 0, 1079);
  EXPECT_EQ(corner.r, 0x33);
  EXPECT_EQ(corner.g, 0x66);
  EXPECT_EQ(corner.b, 0x99);
  EXPECT_EQ(corner.a, 255);
  EXPECT_EQ(pixelAt(own, 1920, 960, 0).a, 255);
  EXPECT_NE(pixelAt(own, 1920, 960, 0).b, 0x99) << "the avatar's chest is not in the frame";

  for (const auto& [width, height] : {std::pair{1500, 500}, std::pair{500, 500}}) {
    const std::vector<uint8_t> other = frameAt(width, height);
    ASSERT_EQ(other.size(), own.size());
    // The same triangles on the same pixel centres; only an edge pixel may round the other way.
    std::size_t differing = 0;
    for (std::size_t i = 0; i < own.size(); i += 4) {
      for (std::size_t c = 0; c < 4; ++c) {
        if (std::abs(int{own[i + c]} - int{other[i + c]}) > 8) {
          ++differing;
          break;
        }
      }
    }
    EXPECT_LT(differing, 1920u * 1080u / 1000u) << differing << " pixels differ at " << width << "x" << height;
  }
  EXPECT_FALSE(view->showsPagePictures());
  std::optional<PageValue> pictures;
  view->evaluateForValue("window.OculetVRM.captureDebugDump().capture.viewPictures", [&](PageValue v) { pictures = std::move(v); });
  ASSERT_TRUE(runUntil([&] { return pictures.has_value(); }));
  EXPECT_TRUE(pictures->value && *pictures->value == false);

}

// Writes a model of make-test-vrm.mjs's `kind` to `file`.
bool makeTestModel(const std::string& kind, const std::filesystem::path& file, const std::string& options = "") {
  const std::string command = std::string("'") + KANVEL_NODE + "' '" + KANVEL_TEST_VRM_TOOL + "' " + kind + " '" + file.string() + "' " + options;
  return std::system(command.c_str()) == 0;
}

// What the check passes the page decodes, and the page is given nothing else: a texture whose data
// address is wrapped over lines passed the check and was then fetched as a file ("scheme 404:
// user/data:image/png;base64,…"), the avatar shown without it; a background.webp that the extension
// key named was decoded unchecked. While a model loads, the view says so until the page shows it.
TEST_F(VRMWebViewTest, ThePageDecodesWhatTheCheckPassesAndIsGivenNothingElseWhileTheViewSaysWhatItLoads) {
  namespace fs = std::filesystem;
  ASSERT_TRUE(fs::exists(rendererFolder() / "index.html")) << "build the webvrm target first";
  kanvel::testing::TempDir home;
  const fs::path user = home / "WebVRMUser";
  fs::create_directories(user);
  ASSERT_TRUE(makeTestModel("dataTexture", user / "current.vrm"));
  ASSERT_TRUE(makeTestModel("realistic", home / "large.vrm", "textures=1 textureSide=16 vertices=100000"));
  std::ifstream written(user / "current.vrm", std::ios::binary);
  const std::string model(std::istreambuf_iterator<char>(written), {});
  ASSERT_NE(model.find("base64,\\n"), std::string::npos) << "the texture's address is not wrapped";
  const auto checked = VRMModelCheck::checkFile(user / "current.vrm");
  ASSERT_TRUE(checked.ok()) << logText(checked.error());
  EXPECT_EQ(checked->texturesMeasured, 1);
  // A decodable picture, black, under a name no install writes.
  kanvel::testing::writeFile(user / "background.webp", fixture::png(64, 64));

  platform::DefaultsDomain defaults("prefs", home.path());
  const VRMAssetStore store(defaults, user, rendererFolder());
  // The newest frame and a count: a 1080p frame is 8 MB, and keeping all of them while the large
  // model loads would fill the machine's memory at 240 MB a second.
  std::vector<uint8_t> lastFrame;
  int framesSeen = 0;
  std::vector<std::string> shown;
  VRMWebView::Options options;
  options.webVRMFolder = rendererFolder();
  options.resolveUserPath = [&](std::string_view path) { return store.resolvePagePath(path); };
  options.resolveModelPath = [&](std::string_view path) { return store.resolveSchemePath(path); };
  options.routing.ingestRGBA = [&](FrameBytes bytes, int64_t w, int64_t h, bool) {
    if (w == 1920 && h == 1080 && !shown.empty()) {
      lastFrame = copyOf(bytes);
      ++framesSeen;
    }
  };
  options.routing.ingestJPEG = [](std::vector<uint8_t>) {};
  std::function<void(bool, int64_t, int64_t, int64_t)> captureSwitch;
  options.routing.bindCaptureControl = [&](const void*, std::function<void(bool, int64_t, int64_t, int64_t)> s) {
    captureSwitch = std::move(s);
    captureSwitch(true, 30, 1920, 1080);
  };
  options.routing.unbindCaptureControl = [](const void*) {};
  VRMWebCallbacks callbacks;
  callbacks.hasAcceptedVRMLicense = [](const std::string&) { return true; };
  callbacks.onVRMShown = [&](const std::string& path) { shown.push_back(path); };
  callbacks.onVRMLoadFailed = [&](const std::string& path, const std::string& error) { shown.push_back("failed " + path + ": " + error); };
  VRMWebSettings settings;
  settings.mirrored = false;
  settings.modelPath = "user/current.vrm";
  settings.modelDisplayName = "Textured.vrm";
  settings.backgroundMode = AvatarBackgroundMode::image;
  settings.backgroundImagePath = "user/background.webp";
  auto [window, view] = showView(std::move(options), settings, callbacks, 960, 540);
  ASSERT_TRUE(runUntil([&] { return view->coordinator().bridgeReady(); })) << "no vrmBridge";
  view->update({settings, {}, {}});
  EXPECT_EQ(view->coordinator().modelLoading(), std::optional<std::string>("Textured.vrm"));
  ASSERT_TRUE(runUntil([&] { return !shown.empty(); })) << "the model was neither shown nor given up";
  ASSERT_EQ(shown.front(), "user/current.vrm");
  EXPECT_FALSE(view->showsModelLoading());
  ASSERT_TRUE(runUntil([&] { return framesSeen >= 3; })) << "no frames after the model was shown";
  const std::vector<uint8_t> frame = lastFrame;
  // The shirt's vertex colour (0.27, 0.40, 0.70) times the green texture: green, with only the
  // highlights' grey in red and blue; without the texture, blue leads.
  const Pixel chest = pixelAt(frame, 1920, 960, 0);
  EXPECT_EQ(chest.a, 255);
  EXPECT_GT(chest.g, 3 * chest.r) << "the texture was not applied: " << chest.r << " " << chest.g << " " << chest.b;
  EXPECT_GT(chest.g, 3 * chest.b) << "the texture was not applied: " << chest.r << " " << chest.g << " " << chest.b;
  // The refused background leaves the default backdrop (#3A4660 at the top), not the black picture.
  const Pixel corner = pixelAt(frame, 1920, 0, 1079);
  EXPECT_NEAR(corner.r, 0x3A, 3);
  EXPECT_NEAR(corner.g, 0x46, 3);
  EXPECT_NEAR(corner.b, 0x60, 3);

  // A model the page takes a while to build: the view says it is loading, and stops once it is shown.
  // Capture is off for it: 1080p frames at 30 a second would slow the build on a loaded machine
  // from seconds to over a minute, and nothing below looks at a frame.
  captureSwitch(false, 30, 1920, 1080);
  fs::copy_file(home / "large.vrm", user / "current.vrm", fs::copy_options::overwrite_existing);
  settings.modelDisplayName = "Large.vrm";
  settings.modelEpoch += 1;
  view->update({settings, {}, {}});
  ASSERT_TRUE(runUntil([&] { return view->showsModelLoading() || shown.size() > 1; }));
  ASSERT_TRUE(view->showsModelLoading()) << "the large model came before the notice";
  EXPECT_EQ(view->modelLoadingText(), L10n::t("vrm.loading", "Large.vrm"));
  // Two seconds on an idle machine; a minute and more beside a full test run on two cores.
  ASSERT_TRUE(runUntil([&] { return shown.size() > 1; }, 240)) << "the large model was neither shown nor given up";
  EXPECT_EQ(shown.back(), "user/current.vrm");
  EXPECT_FALSE(view->showsModelLoading());

}

INSTANTIATE_TEST_SUITE_P(FrameTransports, VRMCaptureTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "SharedMemory" : "UploadRoute");
                         });

}  // namespace

namespace {

// The performer's reaches and gestures (web/tools/make-performer-frames.mjs), as the hand tracker
// hands them over.
std::vector<std::pair<std::string, HandTrackingSnapshot>> performerCases(const std::filesystem::path& home) {
  const auto file = home / "performer-frames.json";
  // The tool imports the renderer's packages, which live in the build tree.
  const std::string command = std::string("KANVEL_WEB_PACKAGES='") + KANVEL_WEB_PACKAGES + "' '" + KANVEL_NODE + "' --import '" +
                              KANVEL_WEB_PACKAGES_HOOK + "' '" + KANVEL_PERFORMER_TOOL + "' '" + file.string() + "'";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream in(file);
  const auto cases = nlohmann::json::parse(in, nullptr, false);
  std::vector<std::pair<std::string, HandTrackingSnapshot>> out;
  if (!cases.is_array()) return out;
  const auto points = [](const nlohmann::json& list) {
    std::vector<Vec3f> v;
    for (const auto& p : list) v.push_back({p[0].get<float>(), p[1].get<float>(), p[2].get<float>()});
    return v;
  };
  for (const auto& c : cases) {
    const auto& s = c["snapshot"];
    HandTrackingSnapshot snapshot;
    snapshot.imageWidth = s["imageWidth"].get<int64_t>();
    snapshot.imageHeight = s["imageHeight"].get<int64_t>();
    for (const auto& h : s["hands"]) {
      snapshot.hands.push_back({h["score"].get<float>(), h["isRightHand"].get<bool>(), points(h["xyz"]), points(h["imageXYZ"]), points(h["world"])});
    }
    snapshot.pose.normalized = points(s["pose"]["normalized"]);
    snapshot.pose.world = points(s["pose"]["world"]);
    snapshot.pose.visibility = s["pose"]["visibility"].get<std::vector<float>>();
    snapshot.pose.tracked = true;
    out.emplace_back(c["name"].get<std::string>(), std::move(snapshot));
  }
  return out;
}

struct Point3 {
  double x = 0, y = 0, z = 0;
};
Point3 pointIn(const nlohmann::json& joints, const std::string& side, const std::string& joint) {
  const auto& p = side.empty() ? joints[joint] : joints[side][joint];
  return {p[0].get<double>(), p[1].get<double>(), p[2].get<double>()};
}
double distanceBetween(Point3 a, Point3 b) { return std::hypot(a.x - b.x, a.y - b.y, a.z - b.z); }

// Checks one case on the avatar's joints (metres, the avatar facing +z with its left on +x): `side`
// is the avatar's arm that copies the performer's right one.
void checkReach(const std::string& name, const nlohmann::json& joints, const std::string& side) {
  const std::string rest = side == "left" ? "right" : "left";
  const double out = side == "left" ? 1 : -1;
  const auto at = [&](const std::string& s, const std::string& j) { return pointIn(joints, s, j); };
  const Point3 head = pointIn(joints, "", "head");
  const Point3 shoulder = at(side, "shoulder"), wrist = at(side, "wrist");
  const auto hangs = [&](const std::string& s) { return at(s, "wrist").y < at(s, "shoulder").y - 0.35; };
  SCOPED_TRACE(name + " on the avatar's " + side + " arm: " + joints.dump());
  if (name == "arms-out-of-picture") {
    EXPECT_TRUE(hangs("left") && hangs("right"));
    return;
  }
  if (name == "hands-on-hips") {
    for (const std::string s : {"left", "right"}) {
      const double o = s == "left" ? 1 : -1;
      EXPECT_LT(at(s, "wrist").y, at(s, "shoulder").y - 0.25);
      EXPECT_GT(o * at(s, "wrist").x, 0.12);
      EXPECT_GT(o * at(s, "elbow").x, o * at(s, "shoulder").x + 0.08);
    }
    return;
  }
  EXPECT_TRUE(hangs(rest)) << "the arm out of the picture rests";
  const double reach = distanceBetween(wrist, at(side, "fingertip"));
  if (name == "raised-above-head") {
    EXPECT_GT(wrist.y, head.y + 0.22) << "the hand above the head";
    EXPECT_GT(at(side, "elbow").y, shoulder.y + 0.1) << "the upper arm raised";
  } else if (name == "across-body") {
    EXPECT_LT(out * wrist.x, 0.02) << "the hand crosses the body";
    EXPECT_GT(wrist.z, 0.07) << "in front of the chest";
  } else if (name == "pointing-at-camera") {
    EXPECT_GT(wrist.z, shoulder.z + 0.35);
    EXPECT_GT(at(side, "thumbTip").y, wrist.y + 0.02) << "the thumb up";
  } else if (name == "thumbs-up-by-face") {
    EXPECT_GT(wrist.y, shoulder.y - 0.05);
  } else {
    // Gestures: a straight finger's distal joint stands far from the wrist, a curled one's near it.
    const double index = distanceBetween(wrist, at(side, "indexTip"));
    const bool indexOut = name == "open-hand" || name == "pointing" || name == "peace";
    const bool middleOut = name == "open-hand" || name == "peace";
    EXPECT_EQ(index > 0.09, indexOut) << "index " << index;
    EXPECT_EQ(reach > 0.09, middleOut) << "middle " << reach;
  }
}

// The real page and the sample avatar in the host's view, given each reach and gesture as the
// tracker delivers it for a second and a half at 30 frames a second: the arm on the mirror's side
// takes it. Each case's 1080p frame is saved under the test's home to be looked at.
class VRMArmsTest : public VRMWebViewTest, public ::testing::WithParamInterface<bool> {};

TEST_P(VRMArmsTest, TheAvatarsArmOnTheMirrorsSideTakesEachReachAndGesture) {
  const bool mirrored = GetParam();
  const auto home = std::filesystem::path(std::getenv("HOME"));
  const auto cases = performerCases(home);
  ASSERT_EQ(cases.size(), 10u);
  std::vector<uint8_t> lastFrame;
  VRMWebView::Options options;
  options.webVRMFolder = pageFolder();
  options.routing.ingestRGBA = [&](FrameBytes bytes, int64_t, int64_t, bool) { lastFrame = copyOf(bytes); };
  options.routing.ingestJPEG = [](std::vector<uint8_t>) {};
  std::function<void(bool, int64_t, int64_t, int64_t)> captureSwitch;
  options.routing.bindCaptureControl = [&](const void*, std::function<void(bool, int64_t, int64_t, int64_t)> s) {
    captureSwitch = std::move(s);
    captureSwitch(true, 30, 1920, 1080);
  };
  options.routing.unbindCaptureControl = [](const void*) {};
  bool ready = false;
  VRMWebCallbacks callbacks;
  callbacks.onVRMExpressionsReady = [&](bool ok, const std::vector<std::string>&, bool) { ready = ok; };
  VRMWebSettings settings;
  settings.mirrored = mirrored;
  auto [window, view] = showView(std::move(options), settings, callbacks, 960, 540);
  ASSERT_TRUE(runUntil([&] { return view->coordinator().bridgeReady(); }));
  view->update({settings, {}, {}});
  ASSERT_TRUE(runUntil([&] { return ready; }));

  for (const auto& [name, snapshot] : cases) {
    // A live tracker's frames never repeat exactly: a hair of movement keeps each one new.
    for (int i = 0; i < 45; ++i) {
      HandTrackingSnapshot frame = snapshot;
      frame.pose.world[0].x += 1e-4f * static_cast<float>(i % 2);
      view->update({settings, {}, frame});
      const gint64 until = g_get_monotonic_time() + 33000;
      platform::MainThread::runUntil([&] { return g_get_monotonic_time() >= until; });
    }
    std::optional<PageValue> dump;
    view->evaluateForValue("JSON.stringify(window.OculetVRM.captureDebugDump().joints)", [&](PageValue v) { dump = std::move(v); });
    ASSERT_TRUE(runUntil([&] { return dump.has_value(); }));
    ASSERT_TRUE(dump->value && dump->value->is_string()) << dump->error.value_or("");
    const auto joints = nlohmann::json::parse(dump->value->get<std::string>(), nullptr, false);
    ASSERT_TRUE(joints.is_object()) << dump->value->dump();
    checkReach(name, joints, mirrored ? "left" : "right");
    lastFrame.clear();
    ASSERT_TRUE(runUntil([&] { return lastFrame.size() == 8294400u; }));
    const auto shot = home / ("arms-" + name + (mirrored ? "-mirrored" : "-unmirrored") + ".png");
    ASSERT_TRUE(savePicture(lastFrame, 1920, 1080, shot));
    std::cout << "frame: " << shot << std::endl;
  }
  captureSwitch(false, 30, 1920, 1080);
}

INSTANTIATE_TEST_SUITE_P(MirrorOnAndOff, VRMArmsTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Mirrored" : "Unmirrored"; });

}  // namespace
