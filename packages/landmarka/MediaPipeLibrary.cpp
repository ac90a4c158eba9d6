/*
 * Loads the MediaPipe C library at run time and wraps it in a shared object that carries its
 * resolved function pointers. open takes the first folder that holds the file and passes it to
 * openFile, which checks the file, loads it, resolves the entry points and only then constructs
 * the object. A failure on the way comes back as a libraryUnavailable error, so an instance that
 * exists has no null entry point.
 */
#include "packages/landmarka/MediaPipeLibrary.h"

#include <dlfcn.h>

#include "platform/files/AppPaths.h"
#include "platform/files/TrustedLibrary.h"

namespace kanvel::landmarka {

namespace {

// F is deduced from the field being filled, and the cast checks nothing, so the field's type must
// match the library's real signature. Only the first absent name is kept: if two symbols are
// absent, the error names the one bound earlier.
template <class F>
bool bind(void* handle, const char* name, F& function, std::string& missing) {
  function = reinterpret_cast<F>(::dlsym(handle, name));
  if (function == nullptr && missing.empty()) missing = name;
  return function != nullptr;
}

}  // namespace

std::vector<std::filesystem::path> MediaPipeLibrary::applicationSearchFolders() {
  // The executable's folder is expected one level below the prefix: /opt/kanvel/bin gives
  // /opt/kanvel, and so /opt/kanvel/lib/kanvel first.
  const auto prefix = files::executableDirectory().parent_path();
  const auto resources = prefix / "share" / "kanvel";
  return {prefix / "lib" / "kanvel", resources, resources / "MediaPipe"};
}

std::optional<std::filesystem::path> MediaPipeLibrary::find(const std::vector<std::filesystem::path>& folders) {
  for (const auto& folder : folders) {
    std::error_code ec;
    const auto candidate = folder / kFileName;
    // With the error code, a folder that cannot be examined counts as not holding the file instead
    // of throwing.
    if (std::filesystem::exists(candidate, ec)) return candidate;
  }
  return std::nullopt;
}

Result<std::shared_ptr<const MediaPipeLibrary>, LandmarkaError> MediaPipeLibrary::open(
    const std::vector<std::filesystem::path>& folders) {
  // Only the first match is tried; if openFile refuses it, later folders are not consulted.
  if (const auto file = find(folders)) return openFile(*file);
  std::string searched;
  for (const auto& folder : folders) searched += (searched.empty() ? "" : ", ") + folder.string();
  return Result<std::shared_ptr<const MediaPipeLibrary>, LandmarkaError>::failure(
      LandmarkaError::libraryUnavailable(std::string(kFileName) + " not found in " +
                                         (searched.empty() ? std::string("no folder") : searched)));
}

Result<std::shared_ptr<const MediaPipeLibrary>, LandmarkaError> MediaPipeLibrary::openFile(
    const std::filesystem::path& path) {
  using R = Result<std::shared_ptr<const MediaPipeLibrary>, LandmarkaError>;
  // Opened by its real path, whose folders the check found closed to everyone else.
  const files::LibraryCheck check = files::checkLibraryFile(path);
  if (!check.ok()) return R::failure(LandmarkaError::libraryUnavailable(files::describe(check)));
  void* handle = ::dlopen(check.realPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* text = ::dlerror();
    return R::failure(LandmarkaError::libraryUnavailable(text != nullptr ? text : "dlopen failed"));
  }
  EntryPoints e;
  std::string missing;
  bind(handle, "MpHandLandmarkerCreate", e.handLandmarkerCreate, missing);
  bind(handle, "MpPoseLandmarkerCreate", e.poseLandmarkerCreate, missing);
  bind(handle, "MpImageCreateFromCVPixelBuffer", e.imageCreateFromPixelBuffer, missing);
  bind(handle, "MpHandLandmarkerDetectForVideo", e.handLandmarkerDetectForVideo, missing);
  bind(handle, "MpPoseLandmarkerDetectForVideo", e.poseLandmarkerDetectForVideo, missing);
  bind(handle, "MpHandLandmarkerCloseResult", e.handLandmarkerCloseResult, missing);
  bind(handle, "MpPoseLandmarkerCloseResult", e.poseLandmarkerCloseResult, missing);
  bind(handle, "MpImageFree", e.imageFree, missing);
  bind(handle, "MpHandLandmarkerClose", e.handLandmarkerClose, missing);
  bind(handle, "MpPoseLandmarkerClose", e.poseLandmarkerClose, missing);
  bind(handle, "MpErrorFree", e.errorFree, missing);
  // No object owns the handle yet, so it has to be closed here; after construction the destructor
  // does it.
  if (!missing.empty()) {
    ::dlclose(handle);
    return R::failure(LandmarkaError::libraryUnavailable("missing entry point " + missing + " in " + path.string()));
  }
  return R::success(std::shared_ptr<const MediaPipeLibrary>(new MediaPipeLibrary(handle, e, path)));
}

MediaPipeLibrary::MediaPipeLibrary(void* handle, EntryPoints entryPoints, std::filesystem::path path)
    : handle_(handle), entryPoints_(entryPoints), path_(std::move(path)) {}

// Copied entry points dangle after this, so whoever calls them must hold the shared pointer.
MediaPipeLibrary::~MediaPipeLibrary() { ::dlclose(handle_); }

}  // namespace kanvel::landmarka
