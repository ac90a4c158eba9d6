#pragma once

#include <filesystem>
#include <optional>
#include <memory>
#include <vector>

#include "packages/landmarka/LandmarkaError.h"
#include "platform/mediapipe/interface/MediaPipeCInterface.h"
#include "platform/result/Result.h"

namespace kanvel::landmarka {

// The library's records, as its declaration names them.
namespace mpc = mediapipe::mpc;

// The MediaPipe Tasks C library, opened with dlopen from the application's own folders and bound
// locally, so that its symbols neither shadow nor are shadowed by another library's. Landmarkers
// share it; it stays loaded while any of them lives.
class MediaPipeLibrary {
 public:
  static constexpr const char* kFileName = "libmediapipe_c.so";

  struct EntryPoints {
    mpc::LandmarkerCreateFunction handLandmarkerCreate = nullptr;
    mpc::LandmarkerCreateFunction poseLandmarkerCreate = nullptr;
    mpc::ImageCreateFunction imageCreateFromPixelBuffer = nullptr;
    mpc::HandDetectFunction handLandmarkerDetectForVideo = nullptr;
    mpc::PoseDetectFunction poseLandmarkerDetectForVideo = nullptr;
    mpc::HandCloseResultFunction handLandmarkerCloseResult = nullptr;
    mpc::PoseCloseResultFunction poseLandmarkerCloseResult = nullptr;
    mpc::ImageFreeFunction imageFree = nullptr;
    mpc::LandmarkerCloseFunction handLandmarkerClose = nullptr;
    mpc::LandmarkerCloseFunction poseLandmarkerClose = nullptr;
    mpc::ErrorFreeFunction errorFree = nullptr;
  };

  // The installation's folders, in order: its library folder (lib/kanvel), its resources
  // (share/kanvel) and the MediaPipe folder inside them. Only folders of the installation are
  // searched: never the working directory, and never the loader's own path variables.
  static std::vector<std::filesystem::path> applicationSearchFolders();

  // The first folder's library file, when one exists.
  static std::optional<std::filesystem::path> find(const std::vector<std::filesystem::path>& folders);

  // The first folder holding the library file; a file that another user could have replaced (it,
  // a folder above it or a link on the way not owned by root or this user, or writable by group
  // or others: files::checkLibraryFile) is refused.
  static Result<std::shared_ptr<const MediaPipeLibrary>, LandmarkaError> open(
      const std::vector<std::filesystem::path>& folders);
  static Result<std::shared_ptr<const MediaPipeLibrary>, LandmarkaError> openFile(const std::filesystem::path& path);

  ~MediaPipeLibrary();
  MediaPipeLibrary(const MediaPipeLibrary&) = delete;
  MediaPipeLibrary& operator=(const MediaPipeLibrary&) = delete;

  const EntryPoints& entryPoints() const { return entryPoints_; }
  const std::filesystem::path& path() const { return path_; }

 private:
  MediaPipeLibrary(void* handle, EntryPoints entryPoints, std::filesystem::path path);

  void* handle_;
  EntryPoints entryPoints_;
  std::filesystem::path path_;
};

}  // namespace kanvel::landmarka
