#pragma once

#include <gdkmm/rgba.h>
#include <gtkmm/widget.h>

#include <string>

#include "tracking/records/BlendshapeRegion.h"

// The look the mapping editors share: their style sheet, colours for Cairo drawing and icons.
namespace kanvel::MappingEditorStyle {

// Installs the editors' style sheet on the default display once.
void install();

// The widget's text colour (a "kanvel-danger" widget's is the theme's danger colour), and the
// theme's accent colour, for drawing.
Gdk::RGBA foreground(Gtk::Widget& widget);
Gdk::RGBA accent(Gtk::Widget& widget);

// The symbolic icon shown for a face region.
std::string regionIconName(BlendshapeRegion region);

}  // namespace kanvel::MappingEditorStyle
