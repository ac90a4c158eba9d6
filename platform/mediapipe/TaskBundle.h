#pragma once

#include <cstddef>
#include <filesystem>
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

// "hand_landmarker", "pose_landmarker".
const char* taskName(TaskKind kind);
// The graph roles a task needs: palm_detector and hand_landmarks; pose_detector and pose_landmarks.
std::vector<std::string> requiredRoles(TaskKind kind);

struct BundleGraph {
  std::string role;
  std::string file;
  std::string sha256;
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
  // The error begins with the file's path.
  static Result<TaskBundle, std::string> open(const std::filesystem::path& path, TaskKind expected);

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

  std::vector<std::byte> bytes_;
  std::vector<BundleGraph> graphs_;
};

}  // namespace kanvel::mediapipe
