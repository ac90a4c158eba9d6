// Makes a ".task" bundle from ONNX graphs at build time:
//   kanvel-task-bundler OUT TASK ROLE=GRAPH... [--file=PATH...]
// TASK is hand_landmarker or pose_landmarker; each ROLE=GRAPH names a graph file for one role of the
// task, each --file a further file carried along (the models' licence). The bundle replaces OUT
// only once it is whole.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/mediapipe/TaskBundle.h"

namespace {

using namespace kanvel::mediapipe;

bool readBytes(const std::filesystem::path& path, std::vector<std::byte>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  bytes.resize(static_cast<std::size_t>(in.tellg()));
  in.seekg(0);
  return static_cast<bool>(in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())));
}

int usage() {
  std::fprintf(stderr, "usage: kanvel-task-bundler OUT hand_landmarker|pose_landmarker ROLE=GRAPH... [--file=PATH...]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return usage();
  const std::filesystem::path out = argv[1];
  const std::string task = argv[2];
  if (task != taskName(TaskKind::handLandmarker) && task != taskName(TaskKind::poseLandmarker)) return usage();
  const TaskKind kind = task == taskName(TaskKind::handLandmarker) ? TaskKind::handLandmarker : TaskKind::poseLandmarker;
  std::vector<BundleGraphInput> graphs, files;
  for (int i = 3; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool extra = arg.rfind("--file=", 0) == 0;
    const auto equals = arg.find('=');
    if (equals == std::string::npos) return usage();
    const std::filesystem::path path = arg.substr(equals + 1);
    BundleGraphInput input{extra ? "" : arg.substr(0, equals), path.filename().string(), {}};
    if (!readBytes(path, input.bytes)) {
      std::fprintf(stderr, "kanvel-task-bundler: cannot read %s\n", path.c_str());
      return 1;
    }
    (extra ? files : graphs).push_back(std::move(input));
  }
  const auto bytes = TaskBundle::make(kind, graphs, files);
  // Checked as the library will check it, so that a bundle the library would refuse is never made.
  if (auto check = TaskBundle::fromBytes(bytes, kind); !check) {
    std::fprintf(stderr, "kanvel-task-bundler: %s\n", check.error().c_str());
    return 1;
  }
  const auto partial = std::filesystem::path(out.string() + ".partial");
  {
    std::ofstream file(partial, std::ios::binary | std::ios::trunc);
    if (!file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
      std::fprintf(stderr, "kanvel-task-bundler: cannot write %s\n", partial.c_str());
      return 1;
    }
  }
  std::error_code ec;
  std::filesystem::rename(partial, out, ec);
  if (ec) {
    std::fprintf(stderr, "kanvel-task-bundler: cannot replace %s: %s\n", out.c_str(), ec.message().c_str());
    return 1;
  }
  return 0;
}
