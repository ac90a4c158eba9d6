#include "shell/LicenseCatalog.h"

#include "platform/files/AppPaths.h"
#include "platform/files/AtomicFile.h"

#include <glib.h>

namespace kanvel {

const std::vector<LicenseEntry>& LicenseCatalog::entries() {
  static const std::vector<LicenseEntry> catalog = {
      {"gnu-runtime", "GNU C Library / GCC runtime", "The C library, the C++ standard library and the GCC support library.",
       "https://www.gnu.org/software/libc/", "GNU-runtime"},
      {"gtk", "GTK / gtkmm", "User interface toolkit and its C++ binding, with glibmm, cairomm, pangomm and libsigc++.",
       "https://www.gtk.org", "GTK"},
      {"libadwaita", "libadwaita", "GNOME's widgets and style: the settings window's preference pages and the look of every window.",
       "https://gnome.pages.gitlab.gnome.org/libadwaita/", "libadwaita"},
      {"libepoxy", "libepoxy", "OpenGL function loading: telling a software GL driver from a GPU at start.",
       "https://github.com/anholt/libepoxy", "libepoxy"},
      {"gdk-pixbuf", "GdkPixbuf",
       "Image decoding: GTK's own image loading, and JPEG frames a renderer may send to the virtual camera (this "
       "build's renderer sends raw frames instead).",
       "https://docs.gtk.org/gdk-pixbuf/", "gdk-pixbuf"},
      {"webkitgtk", "WebKitGTK / JavaScriptCore", "The web view and JavaScript engine that run the avatar renderer.",
       "https://webkitgtk.org", "WebKitGTK"},
      {"glib", "GLib", "Main loop, files, networking and TLS (through glib-networking).", "https://docs.gtk.org/glib/", "GLib"},
      {"libsoup", "libsoup", "HTTP and WebSocket client: VTube Studio, VRoid Hub and update checks.", "https://libsoup.org", "libsoup"},
      {"libsecret", "libsecret", "Secret Service access for the VTube Studio token.",
       "https://gnome.pages.gitlab.gnome.org/libsecret/", "libsecret"},
      {"gstreamer", "GStreamer", "Camera capture, the sample clip, frame sharing and the camera service's video.",
       "https://gstreamer.freedesktop.org", "GStreamer"},
      {"pipewire", "PipeWire", "The camera service's video source, which other applications see as \"kanvel Camera\".",
       "https://pipewire.org", "PipeWire"},
      {"libunistring", "GNU libunistring", "Unicode text segmentation (VRoid Hub file names).",
       "https://www.gnu.org/software/libunistring/", "libunistring"},
      {"nlohmann-json", "JSON for Modern C++", "JSON reading and writing.", "https://github.com/nlohmann/json", "nlohmann-json"},
      {"opencv", "OpenCV", "Head-pose fitting and the face models' picture crops (core, imgproc, calib3d).", "https://opencv.org", "OpenCV"},
      {"onnx", "ONNX Runtime", "Inference runtime for the face models (and for Focalis's intrinsics estimate, given its model).", "https://onnxruntime.ai", "ONNXRuntime"},
      {"mediapipe-models", "MediaPipe models",
       "Google's face landmarker models: face detection, the 478-point face mesh and its 52 blendshapes (Apache-2.0).",
       "https://github.com/google-ai-edge/mediapipe", "MediaPipe-models"},
      {"threejs", "three.js", "3D rendering of the avatar in the stage's web view.", "https://threejs.org", "three.js"},
      {"three-vrm", "three-vrm", "Loading and posing VRM avatars on three.js.", "https://github.com/pixiv/three-vrm",
       "three-vrm"},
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
