#include "stage/web/VRMWebView.h"

#include "platform/dispatch/MainThread.h"

#include <gtest/gtest.h>
#include <gtkmm.h>
#include <gtkmm/init.h>

#include <cstdlib>
#include <iostream>

using namespace kanvel;

namespace {

// The renderer's own page once it is in the resources, else the small fixture page.
std::filesystem::path pageFolder() {
  const char* resources = std::getenv("KANVEL_RESOURCES_DIR");
  if (resources != nullptr && std::filesystem::exists(std::filesystem::path(resources) / "WebVRM" / "index.html")) {
    return std::filesystem::path(resources) / "WebVRM";
  }
  return std::filesystem::path(std::getenv("KANVEL_TEST_DATA_DIR")) / "stage" / "webvrm-fixture";
}

// Runs the main loop until `done`; a guard ends the wait on a page that never answers, so a broken
// engine fails the test instead of hanging it.
bool runUntil(const std::function<bool()>& done) {
  bool gaveUp = false;
  const guint guard = g_timeout_add_seconds(
      90, [](gpointer flag) { *static_cast<bool*>(flag) = true; return G_SOURCE_REMOVE; }, &gaveUp);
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

class VRMWebViewTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    gtk_init();
    Gtk::init_gtkmm_internals();
  }
};

TEST_F(VRMWebViewTest, HostsThePageServesItsSchemeAndReceivesAnUploadedFrame) {
  std::vector<Ingested> uploads;
  std::vector<bool> readyReports;
  VRMWebView::Options options;
  options.webVRMFolder = pageFolder();
  options.routing.ingestRGBA = [&](std::vector<uint8_t> bytes, int64_t w, int64_t h, bool flip) {
    uploads.push_back({bytes.size(), w, h, flip});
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

  auto* window = new Gtk::Window();
  window->set_default_size(960, 540);
  auto* view = Gtk::make_managed<VRMWebView>(std::move(options), VRMWebSettings{}, callbacks);
  window->set_child(*view);
  window->present();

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

  window->destroy();
  delete window;
}

}  // namespace
