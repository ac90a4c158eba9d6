#include "platform/gtkstyle/PathText.h"

namespace kanvel::gtkstyle {
namespace {

bool inPath(unsigned char c) { return c > ' ' && c < 0x7F; }

void insert(Pango::AttrList& attributes, Pango::Attribute attribute, size_t start, size_t end) {
  attribute.set_start_index(static_cast<unsigned>(start));
  attribute.set_end_index(static_cast<unsigned>(end));
  attributes.insert(attribute);
}

void keepWhole(Pango::AttrList& attributes, size_t start, size_t end) {
  if (end > start) insert(attributes, Pango::Attribute::create_attr_allow_breaks(false), start, end);
}

// Only the words that hold an underscore: the rest keep the font the desktop chose for its
// language, so the text is as wide as it always was.
void latinFontForUnderscoredWords(const std::string& text, Pango::AttrList& attributes) {
  const Pango::Language english("en");
  for (size_t start = 0; start < text.size();) {
    if (!inPath(static_cast<unsigned char>(text[start]))) {
      ++start;
      continue;
    }
    size_t end = start;
    while (end < text.size() && inPath(static_cast<unsigned char>(text[end]))) ++end;
    const size_t underscore = text.find('_', start);
    if (underscore != std::string::npos && underscore < end) {
      insert(attributes, Pango::Attribute::create_attr_language(english), start, end);
    }
    start = end;
  }
}

void pathsBreakOnlyAtSlashes(const std::string& text, Pango::AttrList& attributes) {
  for (size_t runStart = 0; runStart < text.size();) {
    if (!inPath(static_cast<unsigned char>(text[runStart]))) {
      ++runStart;
      continue;
    }
    size_t runEnd = runStart;
    while (runEnd < text.size() && inPath(static_cast<unsigned char>(text[runEnd]))) ++runEnd;
    const size_t firstSlash = text.find('/', runStart);
    if (firstSlash != std::string::npos && firstSlash < runEnd) {
      for (size_t name = runStart; name < runEnd;) {
        size_t next = text.find('/', name);
        if (next == std::string::npos || next > runEnd) next = runEnd;
        keepWhole(attributes, name, next);
        name = next + 1;
      }
    }
    runStart = runEnd;
  }
}

// No break before a slash either way, so up to the first slash is up to where the path may break.
void commandsStayTogether(const std::string& text, const std::vector<std::string>& commands, Pango::AttrList& attributes) {
  for (const std::string& command : commands) {
    if (command.empty()) continue;
    const size_t slash = command.find('/');
    const size_t whole = slash == std::string::npos ? command.size() : slash;
    for (size_t at = text.find(command); at != std::string::npos; at = text.find(command, at + command.size())) {
      keepWhole(attributes, at, at + whole);
    }
  }
}

}  // namespace

Pango::AttrList pathTextAttributes(const std::string& text, const std::vector<std::string>& commands) {
  Pango::AttrList attributes;
  latinFontForUnderscoredWords(text, attributes);
  pathsBreakOnlyAtSlashes(text, attributes);
  commandsStayTogether(text, commands, attributes);
  return attributes;
}

void showPathText(GtkLabel* label, const std::string& text, const std::vector<std::string>& commands) {
  gtk_label_set_use_markup(label, FALSE);
  gtk_label_set_use_underline(label, FALSE);
  gtk_label_set_text(label, text.c_str());
  // Through pangomm, which the GTK notice covers; Pango itself stays GTK's own dependency.
  Pango::AttrList attributes = pathTextAttributes(text, commands);
  gtk_label_set_attributes(label, attributes.gobj());
}

void showPathText(Gtk::Label& label, const std::string& text, const std::vector<std::string>& commands) {
  showPathText(label.gobj(), text, commands);
}

}  // namespace kanvel::gtkstyle
