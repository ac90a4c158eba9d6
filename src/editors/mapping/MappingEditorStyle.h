#pragma once

#include <gdkmm/rgba.h>
#include <gtkmm/widget.h>

#include <string>

#include "tracking/records/BlendshapeRegion.h"

// The look the mapping editors share: colours for Cairo drawing and icons. Their CSS classes
// ("kanvel-map-…") are in the application's style sheet.
namespace kanvel::MappingEditorStyle {

// The widget's text colour (a "kanvel-danger" widget's is the theme's danger colour), and the
// theme's accent colour, for drawing.
Gdk::RGBA foreground(Gtk::Widget& widget);
Gdk::RGBA accent(Gtk::Widget& widget);

// The symbolic icon shown for a face region.
std::string regionIconName(BlendshapeRegion region);

}  // namespace kanvel::MappingEditorStyle
