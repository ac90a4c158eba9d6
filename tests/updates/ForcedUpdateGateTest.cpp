#include "shell/GtkTestApplication.h"
#include "UpdaterFakes.h"
#include "platform/time/FakeClock.h"
#include "settings/L10n.h"
#include "updates/ForcedUpdateBanner.h"
#include "updates/ForcedUpdateSheet.h"
#include "support/TempDir.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

using namespace kanvel;
using namespace kanvel::testing;

namespace {

// Real key presses through the X server's XTest extension, so that the window's own key handling
// (not a call the test makes into it) decides what a key does. The library is loaded at run time:
// only its runtime part is installed.
class XKeyboard {
 public:
  XKeyboard() {
    xtest_ = dlopen("libXtst.so.6", RTLD_NOW);
    if (!xtest_) return;
    fakeKey_ = reinterpret_cast<FakeKey>(dlsym(xtest_, "XTestFakeKeyEvent"));
    keycode_ = reinterpret_cast<KeysymToKeycode>(dlsym(RTLD_DEFAULT, "XKeysymToKeycode"));
    setFocus_ = reinterpret_cast<SetInputFocus>(dlsym(RTLD_DEFAULT, "XSetInputFocus"));
    sync_ = reinterpret_cast<Sync>(dlsym(RTLD_DEFAULT, "XSync"));
    // GDK's X11 accessors, looked up too: their header brings Xlib's macros along.
    xdisplay_ = reinterpret_cast<XDisplayOf>(dlsym(RTLD_DEFAULT, "gdk_x11_display_get_xdisplay"));
    xid_ = reinterpret_cast<XidOf>(dlsym(RTLD_DEFAULT, "gdk_x11_surface_get_xid"));
  }
  ~XKeyboard() {
    if (xtest_) dlclose(xtest_);
  }
  bool available() const { return fakeKey_ && keycode_ && setFocus_ && sync_ && xdisplay_ && xid_; }

  void press(Gtk::Window& window, unsigned long keysym) {
    GdkDisplay* display = gdk_surface_get_display(window.get_surface()->gobj());
    void* x = xdisplay_(display);
    setFocus_(x, xid_(window.get_surface()->gobj()), /*RevertToParent=*/2, /*CurrentTime=*/0);
    const unsigned code = keycode_(x, keysym);
    fakeKey_(x, code, 1, 0);
    fakeKey_(x, code, 0, 0);
    sync_(x, 0);
    settle(x);
  }

  // Lets GTK read and handle what the server sent back.
  void settle(void* x) {
    for (int round = 0; round < 20; ++round) {
      sync_(x, 0);
      while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
    }
  }

 private:
  using FakeKey = int (*)(void*, unsigned, int, unsigned long);
  using KeysymToKeycode = unsigned char (*)(void*, unsigned long);
  using SetInputFocus = int (*)(void*, unsigned long, int, unsigned long);
  using Sync = int (*)(void*, int);
  using XDisplayOf = void* (*)(GdkDisplay*);
  using XidOf = unsigned long (*)(GdkSurface*);
  void* xtest_ = nullptr;
  FakeKey fakeKey_ = nullptr;
  KeysymToKeycode keycode_ = nullptr;
  SetInputFocus setFocus_ = nullptr;
  Sync sync_ = nullptr;
  XDisplayOf xdisplay_ = nullptr;
  XidOf xid_ = nullptr;
};

constexpr unsigned long kEscape = 0xff1b;
constexpr unsigned long kReturn = 0xff0d;

void drain() {
  for (int round = 0; round < 50 && g_main_context_pending(nullptr); ++round) g_main_context_iteration(nullptr, FALSE);
}

struct GateFixture {
  GateFixture() : controller({defaults, fetcher, dialogs, clock, "10"}) { L10n::setOverrideLocale("en"); }
  ~GateFixture() { L10n::setOverrideLocale(std::nullopt); }

  // Answers the policy request the controller just sent.
  void policy(const std::string& body) {
    controller.refreshMinimumSupportedBuildPolicy();
    ASSERT_FALSE(fetcher.pending.empty());
    auto pending = std::move(fetcher.pending.back());
    fetcher.pending.pop_back();
    pending.done(updates::HttpResult::success({200, body}));
  }

  TempDir dir;
  platform::DefaultsDomain defaults{"gate", dir.path()};
  QueuedFetcher fetcher;
  ScriptedUserDriver dialogs;
  time::FakeClock clock;
  AppUpdaterController controller;
};

Gtk::Label* labelWithText(Gtk::Widget& root, const std::string& text) {
  for (Gtk::Widget* child = root.get_first_child(); child; child = child->get_next_sibling()) {
    if (auto* label = dynamic_cast<Gtk::Label*>(child); label && std::string(label->get_text()) == text) return label;
    if (auto* found = labelWithText(*child, text)) return found;
  }
  return nullptr;
}

}  // namespace

// The sheet follows the gate alone. Return presses its check-again button; Escape and close requests
// leave it on screen.
TEST(ForcedUpdateSheet, FollowsTheGateAndCannotBeDismissed) {
  gtkTestApplication();
  XKeyboard keyboard;
  ASSERT_TRUE(keyboard.available()) << "XTest is needed to press keys";
  GateFixture fixture;
  Gtk::Window main;
  main.set_default_size(600, 400);
  main.present();
  ForcedUpdateSheet sheet(main, fixture.controller);
  drain();
  EXPECT_FALSE(sheet.get_visible());

  fixture.policy(R"({"min_supported_build": 50})");
  drain();
  ASSERT_TRUE(sheet.get_visible());

  keyboard.press(sheet, kEscape);
  EXPECT_TRUE(sheet.get_visible()) << "Escape closed the gate";
  sheet.close();
  drain();
  EXPECT_TRUE(sheet.get_visible()) << "a close request closed the gate";

  // The same route delivers Return, which runs the user-initiated check: the feed is asked for.
  ASSERT_TRUE(fixture.fetcher.pending.empty());
  keyboard.press(sheet, kReturn);
  ASSERT_EQ(fixture.fetcher.pending.size(), 1u) << "Return did not reach the sheet";
  EXPECT_EQ(fixture.fetcher.pending.front().url, AppUpdaterController::kDefaultFeedURL);

  fixture.policy(R"({"min_supported_build": 10})");
  drain();
  EXPECT_FALSE(sheet.get_visible());
}

// Body text by cause, and the error line shown only for a non-empty error and cleared by checking again.
TEST(ForcedUpdateSheet, BodyAndErrorLine) {
  gtkTestApplication();
  GateFixture fixture;
  ForcedUpdateGateView view(fixture.controller);
  fixture.policy(R"({"min_supported_build": 50})");
  EXPECT_NE(labelWithText(view, L10n::t("updates.forced.body_min_build")), nullptr);
  fixture.policy(R"({"min_supported_build": 5})");
  EXPECT_NE(labelWithText(view, L10n::t("updates.forced.body_critical")), nullptr);

  fixture.controller.lastUserFacingError = std::string("feed unreachable");
  Gtk::Label* error = labelWithText(view, "feed unreachable");
  ASSERT_NE(error, nullptr);
  EXPECT_TRUE(error->get_visible());
  g_signal_emit_by_name(view.checkAgainButton().gobj(), "clicked");
  EXPECT_FALSE(error->get_visible());
  EXPECT_TRUE(fixture.controller.lastUserFacingError.get().empty());
}

// The banner is in the layout exactly while the gate stands.
TEST(ForcedUpdateBanner, VisibleWhileTheGateStands) {
  gtkTestApplication();
  GateFixture fixture;
  ForcedUpdateBanner banner(fixture.controller);
  EXPECT_FALSE(banner.get_visible());
  fixture.policy(R"({"min_supported_build": 50})");
  EXPECT_TRUE(banner.get_visible());
  fixture.policy(R"({"min_supported_build": -3})");
  EXPECT_FALSE(banner.get_visible());
}
