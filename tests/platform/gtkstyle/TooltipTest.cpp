#include "platform/gtkstyle/Tooltip.h"
#include "shell/GtkTestApplication.h"

#include <gtest/gtest.h>
#include <gtkmm.h>

namespace kanvel {
namespace {

struct Measured {
  int minimumWidth = 0;
  int naturalWidth = 0;
  int heightAtMinimum = 0;
  int lineHeight = 0;
  int widestLine = 0;  // the widest line as laid out at the minimum width
};

// The label as the tooltip window may lay it out: at its minimum width (and its natural width).
Measured measure(const std::string& text) {
  Gtk::Window window;
  Gtk::Box owner;
  window.set_child(owner);
  Gtk::Label* label = gtkstyle::makeTooltipLabel(owner, text);
  Measured m;
  int ignored = 0;
  label->measure(Gtk::Orientation::HORIZONTAL, -1, m.minimumWidth, m.naturalWidth, ignored, ignored);
  int minimumHeight = 0;
  label->measure(Gtk::Orientation::VERTICAL, m.minimumWidth, minimumHeight, m.heightAtMinimum, ignored, ignored);
  auto line = owner.create_pango_layout("Ag詳");
  int lineWidth = 0;
  line->get_pixel_size(lineWidth, m.lineHeight);
  auto layout = owner.create_pango_layout(text);
  layout->set_width(m.minimumWidth * PANGO_SCALE);
  layout->set_wrap(Pango::WrapMode::WORD_CHAR);
  for (int i = 0; i < layout->get_line_count(); ++i) {
    Pango::Rectangle ink, logical;
    layout->get_line(i)->get_pixel_extents(ink, logical);
    m.widestLine = std::max(m.widestLine, logical.get_width());
  }
  return m;
}

// A short text stays on one line (GTK's own tooltip broke "詳細を隠す" after every second
// character); a long one wraps at the readable width, a folder's name broken where it alone is
// longer than a line, so that nothing runs off the screen.
TEST(Tooltip, ShortTextsKeepOneLineAndLongOnesWrapAtAReadableWidth) {
  testing::gtkTestApplication();
  struct Case {
    const char* name;
    std::string text;
    bool oneLine;
  };
  const std::string folders =
      "Kanvel looks for the library only in these folders, in this order: "
      "/home/performer/projects/streaming-setup/kanvel-checkout/build/lib/kanvel/mediapipe-runtime-folder "
      "/home/performer/projects/streaming-setup/kanvel-checkout/build/share/kanvel/MediaPipe";
  const Case cases[] = {
      {"short Japanese", "詳細を隠す", true},
      {"short English", "Hide Details", true},
      {"long Japanese", "手と上半身のトラッキングには MediaPipe Tasks の C ライブラリと二つのタスクモデルが必要です。kanvel はそれらを同梱もダウンロードもしません。", false},
      {"folder names", folders, false},
  };
  for (const Case& c : cases) {
    const Measured m = measure(c.text);
    SCOPED_TRACE(c.name);
    EXPECT_LE(m.minimumWidth, gtkstyle::kTooltipMaxWidth);
    EXPECT_LE(m.naturalWidth, gtkstyle::kTooltipMaxWidth) << "laid out at its natural width, it runs on";
    EXPECT_LE(m.widestLine, gtkstyle::kTooltipMaxWidth);
    if (c.oneLine) {
      EXPECT_LT(m.heightAtMinimum, m.lineHeight * 3 / 2) << "wrapped although it fits one line";
    } else {
      EXPECT_EQ(m.minimumWidth, gtkstyle::kTooltipMaxWidth) << "narrower than a readable line";
      EXPECT_GT(m.heightAtMinimum, m.lineHeight);
    }
  }
}

// The text is the widget's tooltip and its accessible description; an empty text removes both.
TEST(Tooltip, AnEmptyTextRemovesTheTooltip) {
  testing::gtkTestApplication();
  Gtk::Button button("Stop");
  gtkstyle::setTooltip(button, "Stop sending VMC messages");
  EXPECT_TRUE(button.get_has_tooltip());
  EXPECT_EQ(gtkstyle::tooltipOf(button), "Stop sending VMC messages");
  gtkstyle::setTooltip(button, "Start sending VMC messages");
  EXPECT_EQ(gtkstyle::tooltipOf(button), "Start sending VMC messages");
  gtkstyle::setTooltip(button, "");
  EXPECT_FALSE(button.get_has_tooltip());
  EXPECT_EQ(gtkstyle::tooltipOf(button), "");
}

}  // namespace
}  // namespace kanvel
