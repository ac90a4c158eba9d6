#include "shell/LicenseCatalog.h"

#include "platform/files/AppPaths.h"
#include "platform/files/AtomicFile.h"

#include <glib.h>

namespace kanvel {

const std::vector<LicenseEntry>& LicenseCatalog::entries() {
  static const std::vector<LicenseEntry> catalog = {
      {"gnu-runtime", "GNU C Library / GCC runtime", "licenses.summary.gnu_runtime", "https://www.gnu.org/software/libc/", "GNU-runtime"},
      {"gtk", "GTK / gtkmm", "licenses.summary.gtk", "https://www.gtk.org", "GTK"},
      {"libadwaita", "libadwaita", "licenses.summary.libadwaita", "https://gnome.pages.gitlab.gnome.org/libadwaita/", "libadwaita"},
      {"libepoxy", "libepoxy", "licenses.summary.libepoxy", "https://github.com/anholt/libepoxy", "libepoxy"},
      {"cairo", "cairo", "licenses.summary.cairo", "https://www.cairographics.org", "cairo"},
      {"gdk-pixbuf", "GdkPixbuf", "licenses.summary.gdk_pixbuf", "https://docs.gtk.org/gdk-pixbuf/", "gdk-pixbuf"},
      {"webkitgtk", "WebKitGTK / JavaScriptCore", "licenses.summary.webkitgtk", "https://webkitgtk.org", "WebKitGTK"},
      {"glib", "GLib", "licenses.summary.glib", "https://docs.gtk.org/glib/", "GLib"},
      {"libsoup", "libsoup", "licenses.summary.libsoup", "https://libsoup.org", "libsoup"},
      {"libsecret", "libsecret", "licenses.summary.libsecret", "https://gnome.pages.gitlab.gnome.org/libsecret/", "libsecret"},
      {"gstreamer", "GStreamer", "licenses.summary.gstreamer", "https://gstreamer.freedesktop.org", "GStreamer"},
      {"pipewire", "PipeWire", "licenses.summary.pipewire", "https://pipewire.org", "PipeWire"},
      {"libunistring", "GNU libunistring", "licenses.summary.libunistring", "https://www.gnu.org/software/libunistring/", "libunistring"},
      {"nlohmann-json", "JSON for Modern C++", "licenses.summary.nlohmann_json", "https://github.com/nlohmann/json", "nlohmann-json"},
      {"opencv", "OpenCV", "licenses.summary.opencv", "https://opencv.org", "OpenCV"},
      {"libyuv", "libyuv", "licenses.summary.libyuv", "https://chromium.googlesource.com/libyuv/libyuv/", "libyuv"},
      {"onnx", "ONNX Runtime", "licenses.summary.onnx", "https://onnxruntime.ai", "ONNXRuntime"},
      {"mediapipe-models", "MediaPipe models", "licenses.summary.mediapipe_models", "https://github.com/google-ai-edge/mediapipe",
       "MediaPipe-models"},
      {"threejs", "three.js", "licenses.summary.threejs", "https://threejs.org", "three.js"},
      {"three-vrm", "three-vrm", "licenses.summary.three_vrm", "https://github.com/pixiv/three-vrm", "three-vrm"},
  };
  return catalog;
}

std::string LicenseCatalog::licenseText(const LicenseEntry& entry) { return licenseText(entry, files::resourcesDirectory()); }

std::string LicenseCatalog::licenseText(const LicenseEntry& entry, const std::filesystem::path& resources) {
  const std::string fileName = entry.resourceName + ".txt";
  std::error_code ec;
  std::filesystem::path file = resources / "Licenses" / fileName;
  if (!std::filesystem::is_regular_file(file, ec)) file = resources / fileName;
  if (!std::filesystem::is_regular_file(file, ec)) return kNotFoundText;
  std::string text;
  if (!files::readWhole(file, text).ok() || !g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
    return kUnreadableText;
  }
  return text;
}

}  // namespace kanvel
