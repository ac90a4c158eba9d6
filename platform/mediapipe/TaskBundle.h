#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result/Result.h"

// Our own ".task" bundle: a zip archive of stored entries holding "manifest.json", which names the
// task and, for each graph, its role, its entry and its SHA-256, the ONNX graphs themselves and the
// models' licence. Opening one checks all of it; the graphs' shapes are checked when they are loaded.
//
//   {"format": "kanvel-mediapipe-task", "version": 1, "task": "hand_landmarker",
//    "graphs": [{"role": "palm_detector", "file": "palm_detection_full.onnx", "sha256": "6ac5…"}, …]}
namespace kanvel::mediapipe {

enum class TaskKind { handLandmarker, poseLandmarker };

inline constexpr const char* kManifestEntry = "manifest.json";
inline constexpr const char* kBundleFormat = "kanvel-mediapipe-task";
inline constexpr int kBundleVersion = 1;

// Bounds on what a bundle may be, checked before the work they bound: ours are tens of megabytes,
// list two graphs and nest three levels; anything far past that is not one of ours.
inline constexpr std::size_t kMaxBundleBytes = std::size_t{1} << 30;
inline constexpr std::size_t kMaxManifestBytes = 64 * 1024;
inline constexpr int kMaxManifestDepth = 8;
inline constexpr std::size_t kMaxBundleGraphs = 8;

// "hand_landmarker", "pose_landmarker".
const char* taskName(TaskKind kind);
// The graph roles a task needs: palm_detector and hand_landmarks; pose_detector and pose_landmarks.
std::vector<std::string> requiredRoles(TaskKind kind);

struct BundleGraph {
  std::string role;
  std::string file;
  std::string sha256;                // lower case
  std::span<const std::byte> bytes;  // into the bundle's bytes
};

struct BundleGraphInput {
  std::string role;
  std::string file;
  std::vector<std::byte> bytes;
};

class TaskBundle {
 public:
  // The error names what is wrong, not the file (the caller knows where the bytes came from).
  static Result<TaskBundle, std::string> fromBytes(std::vector<std::byte> bytes, TaskKind expected);
  // The same over the caller's bytes, which are not copied and must outlive the bundle.
  static Result<TaskBundle, std::string> view(std::span<const std::byte> bytes, TaskKind expected);
  // The error begins with the file's path. Only a regular file is read, and only one that nobody but
  // root and this user could have put there or changed (the rule for the libraries the application
  // loads, files::checkLibraryFile): its graphs go to ONNX Runtime's parser as a library's code goes
  // to the loader.
  static Result<TaskBundle, std::string> open(const std::filesystem::path& path, TaskKind expected);
  // What open refuses `path` for before reading a byte of it (no file there, something else, a file
  // another user could have changed), without the path; none when it would be read.
  static std::optional<std::string> refusedBeforeReading(const std::filesystem::path& path);

  // A bundle's bytes: the manifest, the graphs in order, then any further files (the licence; their
  // role is not read).
  static std::vector<std::byte> make(TaskKind kind, const std::vector<BundleGraphInput>& graphs,
                                     const std::vector<BundleGraphInput>& files);

  TaskBundle(TaskBundle&&) = default;
  TaskBundle& operator=(TaskBundle&&) = default;
  TaskBundle(const TaskBundle&) = delete;
  TaskBundle& operator=(const TaskBundle&) = delete;

  const BundleGraph& graph(std::string_view role) const;  // one of the task's required roles
  const std::vector<BundleGraph>& graphs() const { return graphs_; }

 private:
  TaskBundle() = default;
  static Result<TaskBundle, std::string> read(TaskBundle bundle, TaskKind expected);

  std::vector<std::byte> owned_;
  std::span<const std::byte> bytes_;  // owned_, or the caller's
  std::vector<BundleGraph> graphs_;
};

}  // namespace kanvel::mediapipe
