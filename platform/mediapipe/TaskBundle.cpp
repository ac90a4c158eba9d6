#include "platform/mediapipe/TaskBundle.h"

#include <algorithm>
#include <fstream>

#include <nlohmann/json.hpp>

#include "platform/mediapipe/Sha256.h"
#include "platform/mediapipe/StoredZip.h"

namespace kanvel::mediapipe {

namespace {

using json = nlohmann::json;
using Opened = Result<TaskBundle, std::string>;

// Bundles are tens of megabytes; anything far larger is not one of ours.
constexpr std::uintmax_t kMaxBundleBytes = std::uintmax_t{1} << 30;

std::span<const std::byte> asBytes(std::string_view text) {
  return {reinterpret_cast<const std::byte*>(text.data()), text.size()};
}

const ZipEntry* findEntry(const std::vector<ZipEntry>& entries, std::string_view name) {
  const auto it = std::find_if(entries.begin(), entries.end(), [&](const ZipEntry& e) { return e.name == name; });
  return it == entries.end() ? nullptr : &*it;
}

std::string text(const json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The manifest's graphs, or why the manifest is not one.
Result<std::vector<BundleGraph>, std::string> readManifest(std::span<const std::byte> bytes, TaskKind expected) {
  using R = Result<std::vector<BundleGraph>, std::string>;
  const json manifest = json::parse(reinterpret_cast<const char*>(bytes.data()),
                                    reinterpret_cast<const char*>(bytes.data()) + bytes.size(), nullptr, false);
  if (manifest.is_discarded() || !manifest.is_object()) return R::failure("its manifest.json is not a JSON object");
  if (text(manifest, "format") != kBundleFormat) return R::failure(std::string("its manifest is not of the format ") + kBundleFormat);
  const auto version = manifest.find("version");
  if (version == manifest.end() || !version->is_number_integer() || version->get<long long>() != kBundleVersion)
    return R::failure("its manifest has a version other than " + std::to_string(kBundleVersion));
  const std::string task = text(manifest, "task");
  if (task != taskName(expected))
    return R::failure("it is a bundle for the task \"" + task + "\", not for " + taskName(expected));
  const auto graphs = manifest.find("graphs");
  if (graphs == manifest.end() || !graphs->is_array()) return R::failure("its manifest lists no graphs");
  std::vector<BundleGraph> out;
  for (const auto& g : *graphs) {
    if (!g.is_object()) return R::failure("its manifest lists a graph that is not an object");
    BundleGraph graph{text(g, "role"), text(g, "file"), text(g, "sha256"), {}};
    if (graph.role.empty() || graph.file.empty() || graph.sha256.empty())
      return R::failure("its manifest lists a graph without role, file or sha256");
    out.push_back(std::move(graph));
  }
  for (const auto& role : requiredRoles(expected)) {
    if (std::none_of(out.begin(), out.end(), [&](const BundleGraph& g) { return g.role == role; }))
      return R::failure("its manifest names no " + role + " graph");
  }
  return R::success(std::move(out));
}

Result<std::vector<std::byte>, std::string> readFile(const std::filesystem::path& path) {
  using R = Result<std::vector<std::byte>, std::string>;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return R::failure("there is no such file");
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) return R::failure("its size cannot be read: " + ec.message());
  if (size > kMaxBundleBytes) return R::failure("it is far larger than a bundle (" + std::to_string(size) + " bytes)");
  std::ifstream in(path, std::ios::binary);
  std::vector<std::byte> bytes(static_cast<std::size_t>(size));
  if (!in || !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())))
    return R::failure("it cannot be read");
  return R::success(std::move(bytes));
}

}  // namespace

const char* taskName(TaskKind kind) { return kind == TaskKind::handLandmarker ? "hand_landmarker" : "pose_landmarker"; }

std::vector<std::string> requiredRoles(TaskKind kind) {
  if (kind == TaskKind::handLandmarker) return {"palm_detector", "hand_landmarks"};
  return {"pose_detector", "pose_landmarks"};
}

Opened TaskBundle::fromBytes(std::vector<std::byte> bytes, TaskKind expected) {
  TaskBundle bundle;
  bundle.bytes_ = std::move(bytes);
  auto entries = StoredZip::read(bundle.bytes_);
  if (!entries) return Opened::failure(entries.error());
  const ZipEntry* manifest = findEntry(*entries, kManifestEntry);
  if (manifest == nullptr) return Opened::failure("it is not a bundle: the zip archive holds no manifest.json");
  // The graphs are checked by their SHA-256 below; the manifest by its CRC.
  if (!manifest->intact()) return Opened::failure("its manifest.json is damaged (its CRC does not match)");
  auto graphs = readManifest(manifest->data, expected);
  if (!graphs) return Opened::failure(graphs.error());
  for (auto& graph : graphs.value()) {
    const ZipEntry* entry = findEntry(*entries, graph.file);
    if (entry == nullptr) return Opened::failure("its manifest names " + graph.file + ", which it does not hold");
    if (sha256Hex(entry->data) != graph.sha256)
      return Opened::failure("the graph " + graph.file + " does not match the SHA-256 its manifest gives");
    graph.bytes = entry->data;
  }
  bundle.graphs_ = std::move(graphs).value();
  return Opened::success(std::move(bundle));
}

Opened TaskBundle::open(const std::filesystem::path& path, TaskKind expected) {
  auto bytes = readFile(path);
  if (!bytes) return Opened::failure(path.string() + ": " + bytes.error());
  auto bundle = fromBytes(std::move(bytes).value(), expected);
  if (!bundle) return Opened::failure(path.string() + ": " + bundle.error());
  return bundle;
}

std::vector<std::byte> TaskBundle::make(TaskKind kind, const std::vector<BundleGraphInput>& graphs,
                                        const std::vector<BundleGraphInput>& files) {
  json list = json::array();
  for (const auto& g : graphs) list.push_back({{"role", g.role}, {"file", g.file}, {"sha256", sha256Hex(g.bytes)}});
  const json manifest = {{"format", kBundleFormat}, {"version", kBundleVersion}, {"task", taskName(kind)}, {"graphs", list}};
  const std::string manifestText = manifest.dump(2) + "\n";
  std::vector<ZipInput> inputs{{kManifestEntry, asBytes(manifestText)}};
  for (const auto& g : graphs) inputs.push_back({g.file, g.bytes});
  for (const auto& f : files) inputs.push_back({f.file, f.bytes});
  return StoredZip::write(inputs);
}

const BundleGraph& TaskBundle::graph(std::string_view role) const {
  return *std::find_if(graphs_.begin(), graphs_.end(), [&](const BundleGraph& g) { return g.role == role; });
}

}  // namespace kanvel::mediapipe
