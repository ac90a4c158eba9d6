#include "platform/mediapipe/TaskBundle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>

#include <nlohmann/json.hpp>

#include "platform/files/AtomicFile.h"
#include "platform/files/TrustedLibrary.h"
#include "platform/mediapipe/Sha256.h"
#include "platform/mediapipe/StoredZip.h"
#include "platform/text/BoundedJSON.h"

namespace kanvel::mediapipe {

namespace {

using json = nlohmann::json;
using Opened = Result<TaskBundle, std::string>;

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

// The form a SHA-256 is written in, case aside: 64 hexadecimal digits.
std::optional<std::string> lowerCaseSha256(std::string_view written) {
  if (written.size() != 64) return std::nullopt;
  std::string lower;
  for (char c : written) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return lower;
}

// The manifest as JSON, bounded before it is parsed: a parsed tree costs many times its text, and
// one nested deep enough is destroyed by recursion that exhausts the stack.
Result<json, std::string> parseManifest(std::span<const std::byte> bytes) {
  using R = Result<json, std::string>;
  if (bytes.size() > kMaxManifestBytes) {
    return R::failure("its manifest.json is " + std::to_string(bytes.size()) + " bytes, more than the " +
                      std::to_string(kMaxManifestBytes) + " a manifest may have");
  }
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (json_text::nestingDepth(text, kMaxManifestDepth) > kMaxManifestDepth)
    return R::failure("its manifest.json nests more than " + std::to_string(kMaxManifestDepth) + " levels deep");
  auto parsed = json_text::parseBounded(text, kMaxManifestDepth);
  if (!parsed.value || !parsed.value->is_object()) return R::failure("its manifest.json is not a JSON object");
  return R::success(std::move(*parsed.value));
}

Result<std::vector<BundleGraph>, std::string> readGraphList(const json& graphs, TaskKind expected) {
  using R = Result<std::vector<BundleGraph>, std::string>;
  if (graphs.size() > kMaxBundleGraphs) {
    return R::failure("its manifest lists " + std::to_string(graphs.size()) + " graphs, more than the " +
                      std::to_string(kMaxBundleGraphs) + " a bundle may hold");
  }
  std::vector<BundleGraph> out;
  for (const auto& g : graphs) {
    if (!g.is_object()) return R::failure("its manifest lists a graph that is not an object");
    BundleGraph graph{text(g, "role"), text(g, "file"), text(g, "sha256"), {}};
    if (graph.role.empty() || graph.file.empty() || graph.sha256.empty())
      return R::failure("its manifest lists a graph without role, file or sha256");
    const auto sha = lowerCaseSha256(graph.sha256);
    if (!sha) return R::failure("its manifest gives the graph " + graph.file + " a sha256 that is not 64 hexadecimal digits");
    graph.sha256 = *sha;
    if (std::any_of(out.begin(), out.end(), [&](const BundleGraph& other) { return other.role == graph.role; }))
      return R::failure("its manifest lists the role " + graph.role + " twice");
    out.push_back(std::move(graph));
  }
  for (const auto& role : requiredRoles(expected)) {
    if (std::none_of(out.begin(), out.end(), [&](const BundleGraph& g) { return g.role == role; }))
      return R::failure("its manifest names no " + role + " graph");
  }
  return R::success(std::move(out));
}

// The manifest's graphs, or why the manifest is not one.
Result<std::vector<BundleGraph>, std::string> readManifest(std::span<const std::byte> bytes, TaskKind expected) {
  using R = Result<std::vector<BundleGraph>, std::string>;
  auto parsed = parseManifest(bytes);
  if (!parsed) return R::failure(parsed.error());
  const json& manifest = *parsed;
  if (text(manifest, "format") != kBundleFormat) return R::failure(std::string("its manifest is not of the format ") + kBundleFormat);
  const auto version = manifest.find("version");
  if (version == manifest.end() || !version->is_number_integer() || version->get<long long>() != kBundleVersion)
    return R::failure("its manifest has a version other than " + std::to_string(kBundleVersion));
  const std::string task = text(manifest, "task");
  if (task != taskName(expected))
    return R::failure("it is a bundle for the task \"" + task + "\", not for " + taskName(expected));
  const auto graphs = manifest.find("graphs");
  if (graphs == manifest.end() || !graphs->is_array()) return R::failure("its manifest lists no graphs");
  return readGraphList(*graphs, expected);
}

// Each graph's entry, checked against its SHA-256; an entry two roles share is hashed once.
Result<void, std::string> placeGraphs(std::vector<BundleGraph>& graphs, const std::vector<ZipEntry>& entries) {
  using R = Result<void, std::string>;
  std::map<std::string, std::string> hashed;
  for (auto& graph : graphs) {
    const ZipEntry* entry = findEntry(entries, graph.file);
    if (entry == nullptr) return R::failure("its manifest names " + graph.file + ", which it does not hold");
    auto [at, added] = hashed.try_emplace(graph.file);
    if (added) at->second = sha256Hex(entry->data);
    if (at->second != graph.sha256)
      return R::failure("the graph " + graph.file + " does not match the SHA-256 its manifest gives");
    graph.bytes = entry->data;
  }
  return R::success();
}

std::string untrusted(const files::LibraryCheck& check) {
  return "it is not a file that only root or this user could have changed: " + files::describe(check);
}

// All of `bytes` from the start of `fd`, through short and interrupted reads; false when it ends early.
bool readWholly(int fd, std::span<std::byte> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t got = ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

Result<std::vector<std::byte>, std::string> readFile(const std::filesystem::path& path) {
  using R = Result<std::vector<std::byte>, std::string>;
  if (auto why = files::whyNoRegularFile(path)) return R::failure(*why);
  const files::LibraryCheck check = files::checkLibraryFile(path);
  if (!check.ok()) return R::failure(untrusted(check));
  // Opened by its real path, whose folders the check found closed to everyone else; not blocking,
  // should what was looked at be a pipe by now.
  const int fd = ::open(check.realPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return R::failure(std::string("it cannot be opened: ") + std::strerror(errno));
  struct stat info {};
  const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  const auto size = static_cast<std::uintmax_t>(info.st_size);
  if (!regular || size > kMaxBundleBytes) {
    ::close(fd);
    if (!regular) return R::failure("it is no longer a regular file");
    return R::failure("it is " + std::to_string(size) + " bytes, more than the " + std::to_string(kMaxBundleBytes) +
                      " a bundle may have");
  }
  std::vector<std::byte> bytes(static_cast<std::size_t>(size));
  const bool read = readWholly(fd, bytes);
  ::close(fd);
  if (!read) return R::failure("it cannot be read");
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
  bundle.owned_ = std::move(bytes);
  bundle.bytes_ = bundle.owned_;
  return read(std::move(bundle), expected);
}

Opened TaskBundle::view(std::span<const std::byte> bytes, TaskKind expected) {
  TaskBundle bundle;
  bundle.bytes_ = bytes;
  return read(std::move(bundle), expected);
}

Opened TaskBundle::read(TaskBundle bundle, TaskKind expected) {
  if (bundle.bytes_.size() > kMaxBundleBytes) {
    return Opened::failure("it is " + std::to_string(bundle.bytes_.size()) + " bytes, more than the " +
                           std::to_string(kMaxBundleBytes) + " a bundle may have");
  }
  auto entries = StoredZip::read(bundle.bytes_);
  if (!entries) return Opened::failure(entries.error());
  const ZipEntry* manifest = findEntry(*entries, kManifestEntry);
  if (manifest == nullptr) return Opened::failure("it is not a bundle: the zip archive holds no manifest.json");
  // The graphs are checked by their SHA-256 below; the manifest by its CRC.
  if (!manifest->intact()) return Opened::failure("its manifest.json is damaged (its CRC does not match)");
  auto graphs = readManifest(manifest->data, expected);
  if (!graphs) return Opened::failure(graphs.error());
  if (auto placed = placeGraphs(graphs.value(), *entries); !placed) return Opened::failure(placed.error());
  bundle.graphs_ = std::move(graphs).value();
  return Opened::success(std::move(bundle));
}

std::optional<std::string> TaskBundle::refusedBeforeReading(const std::filesystem::path& path) {
  if (auto why = files::whyNoRegularFile(path)) return why;
  if (const auto check = files::checkLibraryFile(path); !check.ok()) return untrusted(check);
  return std::nullopt;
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
