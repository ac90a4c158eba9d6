#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace Gtk {
class Window;
}

namespace kanvel {

// The application menu's About window: the program, its version, what it does in this build and
// its icon.
struct AboutContent {
  std::string programName;
  std::string version;
  std::string comments;
  // The first of the candidates the icon theme has; empty when it has none (the window then shows
  // no logo rather than an empty frame).
  std::string logoIconName;
  bool operator==(const AboutContent&) const = default;
};

class AboutWindow {
 public:
  // The icons tried for the logo, most fitting first: the desktop entry's own, then the theme's
  // camera symbols.
  static const std::vector<std::string>& logoCandidates();

  // Hands and body are tracked only with the MediaPipe library, which this build does not ship: the
  // line under the name says what this copy does.
  static AboutContent content(std::string_view version, std::string_view build, bool handTrackingAvailable,
                              const std::function<bool(const std::string&)>& themeHasIcon);

  // Shows the window over `parent` (may be null) and answers it; it deletes itself when closed.
  // Nothing in it is selected when it opens.
  static Gtk::Window* present(Gtk::Window* parent, const AboutContent& content);
};

}  // namespace kanvel
