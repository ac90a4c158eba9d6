#pragma once

// How readable every text of a window is: each label (and each widget that draws its text in its
// style's colour, like the side panel's turned title) measured against what is drawn under it.
// The text's colour is its style's, with the opacity of every widget up to the root; the colour
// under it is the most common one the renderer drew inside the text's box. Contrast is WCAG's.
#include "shell/WidgetRender.h"

#include <gtkmm.h>

#include <cmath>
#include <functional>
#include <map>
#include <new>
#include <sstream>
#include <string>
#include <vector>

namespace kanvel::testing {

struct TextContrast {
  std::string text;
  double ratio = 0;
  std::string colours;  // "text #rrggbb on #rrggbb", for the failure message
  std::string classes;  // the CSS classes from the text up to the root, for the failure message
};

namespace contrast_detail {

inline double channel(double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
inline double luminance(double r, double g, double b) { return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b); }

inline std::string hex(double r, double g, double b) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", static_cast<int>(std::lround(r * 255)), static_cast<int>(std::lround(g * 255)),
                static_cast<int>(std::lround(b * 255)));
  return text;
}

inline std::string classesUpTo(Gtk::Widget& widget, Gtk::Widget& root) {
  std::string classes;
  for (Gtk::Widget* w = &widget; w; w = w->get_parent()) {
    for (const auto& name : w->get_css_classes()) classes += "." + std::string(name) + " ";
    if (w == &root) break;
  }
  return classes;
}

}  // namespace contrast_detail

// Every shown, sensitive text under `root` (a realized widget whose window has been drawn). A
// disabled text is left out, as the contrast rule leaves inactive controls out.
inline std::vector<TextContrast> textContrasts(Gtk::Widget& root, const std::function<bool(Gtk::Widget&)>& drawsText = {}) {
  using namespace contrast_detail;
  RenderedImage image;
  // A widget changed since the last frame has nothing to draw until the next one.
  renderWidget(root, image);
  for (int turn = 0; turn < 400 && !image.texture; ++turn) {
    g_main_context_iteration(nullptr, TRUE);
    image.~RenderedImage();
    new (&image) RenderedImage();
    renderWidget(root, image);
  }
  std::vector<TextContrast> found;
  if (!image.texture) return found;
  std::function<void(Gtk::Widget&, double)> walk = [&](Gtk::Widget& widget, double opacity) {
    if (!widget.get_visible() || !widget.get_child_visible() || !widget.get_mapped()) return;
    opacity *= widget.get_opacity();
    if (opacity <= 0.01) return;
    auto* label = dynamic_cast<Gtk::Label*>(&widget);
    const bool isText = (label && !label->get_text().empty()) || (drawsText && drawsText(widget));
    if (isText && widget.is_sensitive() && widget.get_width() > 0 && widget.get_height() > 0) {
      graphene_rect_t bounds;
      if (gtk_widget_compute_bounds(widget.gobj(), root.gobj(), &bounds)) {
        std::map<uint32_t, int> counts;
        const int x0 = std::max(0, static_cast<int>(bounds.origin.x)), y0 = std::max(0, static_cast<int>(bounds.origin.y));
        const int x1 = std::min(image.width, static_cast<int>(bounds.origin.x + bounds.size.width));
        const int y1 = std::min(image.height, static_cast<int>(bounds.origin.y + bounds.size.height));
        for (int y = y0; y < y1; ++y) {
          for (int x = x0; x < x1; ++x) {
            const uint8_t* p = image.at(x, y);
            ++counts[(uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2]];
          }
        }
        if (!counts.empty()) {
          uint32_t under = 0;
          int most = 0;
          for (const auto& [colour, count] : counts) {
            if (count > most) most = count, under = colour;
          }
          const double br = ((under >> 16) & 0xff) / 255.0, bg = ((under >> 8) & 0xff) / 255.0, bb = (under & 0xff) / 255.0;
          G_GNUC_BEGIN_IGNORE_DEPRECATIONS
          const Gdk::RGBA colour = widget.get_style_context()->get_color();
          G_GNUC_END_IGNORE_DEPRECATIONS
          const double a = colour.get_alpha() * opacity;
          const double fr = colour.get_red() * a + br * (1 - a), fg = colour.get_green() * a + bg * (1 - a),
                       fb = colour.get_blue() * a + bb * (1 - a);
          const double lt = luminance(fr, fg, fb), lb = luminance(br, bg, bb);
          TextContrast measured;
          measured.text = label ? std::string(label->get_text()) : std::string(G_OBJECT_TYPE_NAME(widget.gobj()));
          measured.ratio = (std::max(lt, lb) + 0.05) / (std::min(lt, lb) + 0.05);
          measured.colours = "text " + hex(fr, fg, fb) + " on " + hex(br, bg, bb);
          measured.classes = classesUpTo(widget, root);
          found.push_back(std::move(measured));
        }
      }
    }
    for (Gtk::Widget* child = widget.get_first_child(); child; child = child->get_next_sibling()) walk(*child, opacity);
  };
  walk(root, 1.0);
  return found;
}

}  // namespace kanvel::testing
