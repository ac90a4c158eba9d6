#include "kanvel/BuildInfo.h"
#include "settings/AppPreferences.h"

#include <gtkmm.h>
#include <memory>

namespace {

class KanvelWindow : public Gtk::ApplicationWindow {
 public:
  KanvelWindow() {
    set_title(kanvel::build::kProductName);
    set_default_size(1024, 640);
  }
};

}  // namespace

int main(int argc, char* argv[]) {
  auto app = Gtk::Application::create(kanvel::build::kApplicationID, Gio::Application::Flags::HANDLES_OPEN);
  std::unique_ptr<kanvel::AppPreferences> preferences;
  app->signal_startup().connect([&] { preferences = std::make_unique<kanvel::AppPreferences>(); });
  auto present = [&] {
    if (auto windows = app->get_windows(); !windows.empty()) {
      windows.front()->present();
      return;
    }
    auto* window = new KanvelWindow();
    app->add_window(*window);
    window->signal_hide().connect([window] { delete window; });
    window->present();
  };
  app->signal_activate().connect(present);
  app->signal_open().connect([&](const Gio::Application::type_vec_files&, const Glib::ustring&) { present(); });
  return app->run(argc, argv);
}
