// On a desktop whose language is Japanese, fontconfig sets ASCII in the Japanese font as well, and
// IPA Gothic (fonts-ipafont-gothic, Debian's Japanese default) at the notices' caption size draws
// no "_" at all: "LD_LIBRARY_PATH" read "LD LIBRARY PATH" in the settings window's notices. The
// process is made such a desktop before anything has read the fonts.
#include "platform/gtkstyle/PathText.h"
#include "shell/GtkTestApplication.h"

#include <adwaita.h>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <gtest/gtest.h>
#include <gtkmm.h>

namespace kanvel {
namespace {

const bool japaneseDesktop = [] {
  ::setenv("LANG", "ja_JP.UTF-8", 1);
  ::setenv("LC_ALL", "ja_JP.UTF-8", 1);
  return true;
}();

// The label's own drawing, as straight grey levels (0 where nothing is drawn).
std::vector<int> drawn(Gtk::Label& label, Gtk::Window& window) {
  GtkSnapshot* snapshot = gtk_snapshot_new();
  GTK_WIDGET_GET_CLASS(label.gobj())->snapshot(GTK_WIDGET(label.gobj()), snapshot);
  GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
  const int width = label.get_width(), height = label.get_height();
  graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width), static_cast<float>(height));
  GdkTexture* texture = gsk_renderer_render_texture(gtk_native_get_renderer(GTK_NATIVE(window.gobj())), node, &bounds);
  std::vector<uint8_t> bgra(static_cast<size_t>(width) * height * 4);
  gdk_texture_download(texture, bgra.data(), static_cast<gsize>(width) * 4);
  g_object_unref(texture);
  gsk_render_node_unref(node);
  std::vector<int> alpha;
  for (size_t i = 3; i < bgra.size(); i += 4) alpha.push_back(bgra[i]);
  return alpha;
}

// How much a label draws: the sum of its pixels' coverage.
struct Shown {
  long withUnderscores = 0;
  long withSpaces = 0;
};

long ink(const std::vector<int>& alpha) {
  long sum = 0;
  for (int a : alpha) sum += a;
  return sum;
}

// Both texts on labels of one size, through `show`.
Shown render(const std::function<void(Gtk::Label&, const std::string&)>& show) {
  Gtk::Window window;
  Gtk::Box box(Gtk::Orientation::VERTICAL);
  Gtk::Label underscores, spaces;
  for (Gtk::Label* label : {&underscores, &spaces}) {
    label->set_halign(Gtk::Align::START);
    // The notices' size: at it IPA Gothic's underscore falls outside the glyph's picture.
    label->add_css_class("caption");
    box.append(*label);
  }
  show(underscores, "kanvel は LD_LIBRARY_PATH と libmediapipe_c.so を見ません");
  show(spaces, "kanvel は LD LIBRARY PATH と libmediapipe c.so を見ません");
  window.set_child(box);
  window.present();
  while (underscores.get_width() == 0) g_main_context_iteration(nullptr, TRUE);
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  return {ink(drawn(underscores, window)), ink(drawn(spaces, window))};
}

TEST(PathTextInJapanese, UnderscoresAreDrawn) {
  testing::gtkTestApplication();
  adw_init();
  ASSERT_TRUE(japaneseDesktop);
  const Shown plain = render([](Gtk::Label& label, const std::string& text) { label.set_text(text); });
  std::cout << "a plain label draws " << plain.withUnderscores - plain.withSpaces << " more with its underscores" << std::endl;
  const Shown shown = render([](Gtk::Label& label, const std::string& text) { gtkstyle::showPathText(label, text); });
  // Four underscores of at least a few pixels each at full coverage.
  EXPECT_GT(shown.withUnderscores - shown.withSpaces, 4 * 4 * 200) << "the underscores were not drawn";
}

// The text shown is the text given: no mnemonic takes an underscore, no markup a bracket.
TEST(PathText, ShowsTheTextAsGiven) {
  testing::gtkTestApplication();
  for (const std::string text : {"LD_LIBRARY_PATH", "_face_detector.onnx", "<b>a & b</b> __init__", "chmod go-w ~/a_b"}) {
    Gtk::Label label;
    label.set_use_underline(true);
    label.set_use_markup(true);
    gtkstyle::showPathText(label, text);
    EXPECT_EQ(std::string(label.get_text()), text);
  }
}

// Where lines start when `text` is laid out `width` pixels wide with the attributes, as byte offsets.
std::vector<int> lineStarts(Gtk::Widget& widget, const std::string& text, const std::vector<std::string>& commands, int width) {
  Glib::RefPtr<Pango::Layout> layout = widget.create_pango_layout(text);
  Pango::AttrList attributes = gtkstyle::pathTextAttributes(text, commands);
  layout->set_attributes(attributes);
  layout->set_wrap(Pango::WrapMode::WORD);
  layout->set_width(width * PANGO_SCALE);
  std::vector<int> starts;
  for (int i = 1; i < layout->get_line_count(); ++i) starts.push_back(layout->get_line(i)->get_start_index());
  return starts;
}

// At every width, a command stays whole up to its path, and the path breaks only after a slash;
// the words around them wrap as ever.
TEST(PathText, CommandsAndFolderNamesAreNeverBrokenInside) {
  testing::gtkTestApplication();
  Gtk::Label owner;
  struct Case {
    std::string text;
    std::string command;
  };
  const Case cases[] = {
      {"To allow it, run: chmod go-w /home/ada/src-tree/kanvel-build/lib", "chmod go-w /home/ada/src-tree/kanvel-build/lib"},
      {"許可するには次を実行してください: sudo chmod go-w /usr/local/lib/kanvel は他のユーザーが変更できます",
       "sudo chmod go-w /usr/local/lib/kanvel"},
      {"To allow it, run: chmod u+x /opt/kanvel/libexec/kanvel-camera-extension", "chmod u+x /opt/kanvel/libexec/kanvel-camera-extension"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const size_t command = c.text.find(c.command);
    ASSERT_NE(command, std::string::npos);
    const size_t firstSlash = c.text.find('/', command);
    bool wrapped = false;
    for (int width = 40; width <= 600; width += 7) {
      for (int start : lineStarts(owner, c.text, {c.command}, width)) {
        wrapped = true;
        const size_t at = static_cast<size_t>(start);
        EXPECT_FALSE(at > command && at <= firstSlash) << "the command broke at " << c.text.substr(at) << " (" << width << " px)";
        if (at > firstSlash && at < command + c.command.size()) {
          EXPECT_EQ(c.text[at - 1], '/') << "the path broke inside a name at " << c.text.substr(at) << " (" << width << " px)";
        }
      }
    }
    EXPECT_TRUE(wrapped);
  }
}

}  // namespace
}  // namespace kanvel
