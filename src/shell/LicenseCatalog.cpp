#include "shell/LicenseCatalog.h"

#include "platform/files/AppPaths.h"
#include "platform/files/AtomicFile.h"

#include <glib.h>

namespace kanvel {

const std::vector<LicenseEntry>& LicenseCatalog::entries() {
  static const std::vector<LicenseEntry> catalog = {
      {"gtk", "GTK / gtkmm", "User interface toolkit and its C++ binding, with glibmm, cairomm, pangomm and libsigc++.",
       "https://www.gtk.org", "GTK"},
      {"glib", "GLib", "Main loop, files, networking and TLS (through glib-networking).", "https://docs.gtk.org/glib/", "GLib"},
      {"libsoup", "libsoup", "HTTP and WebSocket client: VTube Studio and update checks.", "https://libsoup.org", "libsoup"},
      {"libsecret", "libsecret", "Secret Service access for the VTube Studio token.",
       "https://gnome.pages.gitlab.gnome.org/libsecret/", "libsecret"},
      {"gstreamer", "GStreamer", "Camera capture and the sample clip.", "https://gstreamer.freedesktop.org", "GStreamer"},
      {"nlohmann-json", "JSON for Modern C++", "JSON reading and writing.", "https://github.com/nlohmann/json", "nlohmann-json"},
      {"dlib", "dlib", "Eyelid landmarks through its 68-point shape predictor.", "http://dlib.net", "dlib"},
      {"opencv", "OpenCV", "Head-pose fitting (core, imgproc, calib3d).", "https://opencv.org", "OpenCV"},
      {"onnx", "ONNX Runtime", "Inference runtime for the face models and Focalis.", "https://onnxruntime.ai", "ONNXRuntime"},
      {"openseeface", "OpenSeeFace models", "Face landmark, face detection and eye gaze models.",
       "https://github.com/emilianavt/OpenSeeFace", "OpenSeeFace"},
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
