#pragma once

#include <gtk/gtk.h>
#include <gtkmm/label.h>
#include <pangomm/attrlist.h>

#include <string>
#include <vector>

// Labels whose text may hold paths, file names, variables and commands ("LD_LIBRARY_PATH",
// "libmediapipe_c.so", "chmod go-w /home/ada/src"), in either language.
namespace kanvel::gtkstyle {

// The layout such a text needs:
// - A word holding an underscore is set in a Latin font. Where the desktop's language is Japanese,
//   fontconfig sets ASCII in the Japanese font as well, and IPA Gothic at caption size draws no "_"
//   at all: "libmediapipe_c.so" read "libmediapipe c.so".
// - A path (a run of ASCII without spaces holding a slash) breaks only after one of its slashes, so
//   each folder's name stays in one piece, hyphens and all.
// - Each of `commands` found in the text stays on one line up to its first slash ("chmod go-w "
//   never breaks inside), after which its path breaks as paths do.
Pango::AttrList pathTextAttributes(const std::string& text, const std::vector<std::string>& commands = {});

// Shows `text` on `label` as it is, never as markup or with mnemonics, with the attributes above;
// how and whether the label wraps stays the caller's choice.
void showPathText(GtkLabel* label, const std::string& text, const std::vector<std::string>& commands = {});
void showPathText(Gtk::Label& label, const std::string& text, const std::vector<std::string>& commands = {});

}  // namespace kanvel::gtkstyle
