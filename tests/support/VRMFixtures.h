#pragma once

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Avatar model files made by the tests: good ones small enough to read at a glance, and the hostile
// ones a user may meet (a picture renamed .vrm, a cut-off download, a description nested 100,000
// deep, a texture far past what the stage draws).
namespace kanvel::testing::vrm_fixture {

inline std::string u32(uint32_t value) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
  return bytes;
}

inline void putU32(std::string& bytes, std::size_t at, uint32_t value) { bytes.replace(at, 4, u32(value)); }

// A binary glTF container of `json` and, unless it is empty, a binary chunk; both padded to four
// bytes as the format asks (the JSON with spaces, the binary with zeros).
inline std::string glb(std::string json, std::string bin = {}) {
  while (json.size() % 4 != 0) json += ' ';
  while (bin.size() % 4 != 0) bin += '\0';
  std::string chunks = u32(static_cast<uint32_t>(json.size())) + "JSON" + json;
  if (!bin.empty()) chunks += u32(static_cast<uint32_t>(bin.size())) + std::string("BIN\0", 4) + bin;
  return "glTF" + u32(2) + u32(static_cast<uint32_t>(12 + chunks.size())) + chunks;
}

// Where the chunks of a `glb` sit: the JSON chunk's header at 12, the binary chunk's right after it.
inline std::size_t binChunkHeaderOffset(const std::string& model) {
  uint32_t jsonLength = 0;
  for (int i = 3; i >= 0; --i) jsonLength = (jsonLength << 8) | static_cast<uint8_t>(model[12 + static_cast<std::size_t>(i)]);
  return 20 + jsonLength;
}

// The description of a model with the usage terms of VRM 1.0 ("VRMC_vrm") or VRM 0.x ("VRM").
inline nlohmann::json document(const std::string& name = "Fixture", bool vrm1 = true) {
  nlohmann::json meta = vrm1 ? nlohmann::json{{"name", name}, {"authors", {"The tests"}}, {"licenseUrl", "https://vrm.dev/licenses/1.0/"}}
                             : nlohmann::json{{"title", name}, {"author", "The tests"}};
  nlohmann::json extension = vrm1 ? nlohmann::json{{"specVersion", "1.0"}, {"meta", meta}} : nlohmann::json{{"meta", meta}};
  return {{"asset", {{"version", "2.0"}}}, {"extensions", {{vrm1 ? "VRMC_vrm" : "VRM", extension}}}};
}

inline std::string model(const std::string& name = "Fixture", bool vrm1 = true) { return glb(document(name, vrm1).dump()); }

// A PNG's signature and header chunk: all a reader needs for the picture's size (not a picture).
inline std::string pngHeader(uint32_t width, uint32_t height) {
  auto be = [](uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
  };
  return std::string("\x89PNG\r\n\x1a\n", 8) + be(13) + "IHDR" + be(width) + be(height) +
         std::string("\x08\x06\x00\x00\x00", 5) + be(0);
}

inline uint32_t crc32Of(const std::string& bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (const char c : bytes) {
    crc ^= static_cast<uint8_t>(c);
    for (int k = 0; k < 8; ++k) crc = (crc & 1) != 0 ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
  }
  return crc ^ 0xFFFFFFFFu;
}

inline std::string be32(uint32_t v) {
  return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

inline std::string pngChunk(const std::string& type, const std::string& data) {
  return be32(static_cast<uint32_t>(data.size())) + type + data + be32(crc32Of(type + data));
}

// The zlib stream of `data` in stored blocks: what a PNG's image data inflates from, made without a
// compressor.
inline std::string storedZlib(const std::string& data) {
  std::string out("\x78\x01", 2);
  std::size_t at = 0;
  do {
    const std::size_t length = std::min<std::size_t>(65535, data.size() - at);
    const bool last = at + length == data.size();
    out += static_cast<char>(last ? 1 : 0);
    out += static_cast<char>(length & 0xFF);
    out += static_cast<char>(length >> 8);
    out += static_cast<char>(~length & 0xFF);
    out += static_cast<char>((~length >> 8) & 0xFF);
    out.append(data, at, length);
    at += length;
  } while (at < data.size());
  uint32_t a = 1, b = 0;
  for (const char c : data) {
    a = (a + static_cast<uint8_t>(c)) % 65521;
    b = (b + a) % 65521;
  }
  return out + be32((b << 16) | a);
}

// The bytes of a black picture's filtered rows, one bit a pixel: one run of rows, or Adam7's seven
// passes of smaller pictures when interlaced.
inline std::string blackRows(uint32_t width, uint32_t height, bool interlaced) {
  const auto pass = [&](uint32_t x0, uint32_t y0, uint32_t dx, uint32_t dy) -> std::size_t {
    const std::size_t w = width > x0 ? (width - x0 + dx - 1) / dx : 0;
    const std::size_t h = height > y0 ? (height - y0 + dy - 1) / dy : 0;
    return w == 0 || h == 0 ? 0 : h * (1 + (w + 7) / 8);
  };
  if (!interlaced) return std::string(pass(0, 0, 1, 1), '\0');
  return std::string(pass(0, 0, 8, 8) + pass(4, 0, 8, 8) + pass(0, 4, 4, 8) + pass(2, 0, 4, 4) + pass(0, 2, 2, 4) +
                         pass(1, 0, 2, 2) + pass(0, 1, 1, 2),
                     '\0');
}

// A whole PNG picture, black, one bit a pixel (so that even 8192² stays small): what decodes through
// to IEND. `idatChunks` splits its image data over that many IDAT chunks; `rows`, when given, are the
// filtered rows its image data holds in place of the ones its header declares.
inline std::string png(uint32_t width, uint32_t height, std::size_t idatChunks = 1, bool interlaced = false,
                       std::optional<std::string> rowsInstead = std::nullopt) {
  const std::string header = be32(width) + be32(height) + std::string("\x01\x00\x00\x00", 4) + std::string(1, interlaced ? '\x01' : '\0');
  const std::string rows = rowsInstead.value_or(blackRows(width, height, interlaced));
  const std::string stream = storedZlib(rows);
  std::string chunks;
  const std::size_t piece = (stream.size() + idatChunks - 1) / idatChunks;
  for (std::size_t at = 0; at < stream.size(); at += piece) chunks += pngChunk("IDAT", stream.substr(at, piece));
  return std::string("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + pngChunk("tEXt", std::string("Comment\0kanvel", 14)) +
         chunks + pngChunk("IEND", "");
}

// A whole baseline JPEG, grey and flat: each 8×8 block is a DC difference of zero and an end of
// block, one bit each under one-code Huffman tables; what decodes through to EOI.
inline std::string jpeg(uint16_t width, uint16_t height) {
  auto be16 = [](uint16_t v) { return std::string{static_cast<char>(v >> 8), static_cast<char>(v)}; };
  auto segment = [&](char code, const std::string& data) {
    return std::string{'\xFF', code} + be16(static_cast<uint16_t>(data.size() + 2)) + data;
  };
  const std::string oneCode = std::string(1, '\x01') + std::string(15, '\0') + std::string(1, '\0');  // one code of length 1: symbol 0
  std::string out("\xFF\xD8", 2);
  out += segment('\xE0', std::string("JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 14));
  out += segment('\xDB', std::string(1, '\0') + std::string(64, '\x01'));
  out += segment('\xC0', std::string(1, '\x08') + be16(height) + be16(width) + std::string("\x01\x01\x11\x00", 4));
  out += segment('\xC4', std::string(1, '\x00') + oneCode);
  out += segment('\xC4', std::string(1, '\x10') + oneCode);
  out += segment('\xDA', std::string("\x01\x01\x00\x00\x3F\x00", 6));
  const std::size_t blocks = static_cast<std::size_t>((width + 7) / 8) * ((height + 7) / 8);
  std::string scan((blocks * 2 + 7) / 8, '\0');
  if ((blocks * 2) % 8 != 0) scan.back() = static_cast<char>(0xFF >> ((blocks * 2) % 8));  // padded with ones
  // A padding byte of all ones is stuffed, as every 0xFF in entropy-coded data is.
  if (static_cast<uint8_t>(scan.back()) == 0xFF) scan += '\0';
  return out + scan + "\xFF\xD9";
}

// A JPEG's start with an application segment before its frame header, as cameras write them.
inline std::string jpegHeader(uint16_t width, uint16_t height) {
  auto be16 = [](uint16_t v) { return std::string{static_cast<char>(v >> 8), static_cast<char>(v)}; };
  return std::string("\xFF\xD8\xFF\xE0", 4) + be16(16) + std::string("JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 14) +
         std::string("\xFF\xC0", 2) + be16(17) + std::string(1, '\x08') + be16(height) + be16(width) +
         std::string("\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01", 10) + std::string("\xFF\xD9", 2);
}

// The start of a WebP picture of each of its three bitstreams: lossy ("VP8 "), lossless ("VP8L") and
// extended ("VP8X", whose canvas may be larger than either of the others can say).
enum class WebPKind { lossy, lossless, extended };
inline std::string webpHeader(WebPKind kind, uint32_t width, uint32_t height) {
  auto le = [](uint32_t v, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
    return out;
  };
  std::string chunk;
  switch (kind) {
    case WebPKind::lossy:
      chunk = "VP8 " + le(10, 4) + std::string("\x10\x02\x00", 3) + std::string("\x9d\x01\x2a", 3) + le(width, 2) + le(height, 2);
      break;
    case WebPKind::lossless:
      chunk = "VP8L" + le(5, 4) + std::string("\x2f", 1) + le((width - 1) | ((height - 1) << 14), 4);
      break;
    case WebPKind::extended:
      chunk = "VP8X" + le(10, 4) + std::string(4, '\0') + le(width - 1, 3) + le(height - 1, 3);
      break;
  }
  return "RIFF" + le(static_cast<uint32_t>(4 + chunk.size()), 4) + "WEBP" + chunk;
}

inline std::string base64(const std::string& bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t chunk = uint32_t(static_cast<uint8_t>(bytes[i])) << 16;
    if (i + 1 < bytes.size()) chunk |= uint32_t(static_cast<uint8_t>(bytes[i + 1])) << 8;
    if (i + 2 < bytes.size()) chunk |= static_cast<uint8_t>(bytes[i + 2]);
    text += kAlphabet[(chunk >> 18) & 63];
    text += kAlphabet[(chunk >> 12) & 63];
    text += i + 1 < bytes.size() ? kAlphabet[(chunk >> 6) & 63] : '=';
    text += i + 2 < bytes.size() ? kAlphabet[chunk & 63] : '=';
  }
  return text;
}

// `description` with each image embedded in the binary chunk, one buffer view each.
inline std::string withImages(nlohmann::json description, const std::vector<std::pair<std::string, std::string>>& images) {
  std::string bin;
  description["images"] = nlohmann::json::array();
  description["bufferViews"] = nlohmann::json::array();
  for (const auto& [bytes, mimeType] : images) {
    description["images"].push_back({{"bufferView", description["bufferViews"].size()}, {"mimeType", mimeType}});
    description["bufferViews"].push_back({{"buffer", 0}, {"byteOffset", bin.size()}, {"byteLength", bytes.size()}});
    bin += bytes;
    while (bin.size() % 4 != 0) bin += '\0';
  }
  description["buffers"] = nlohmann::json::array({{{"byteLength", bin.size()}}});
  return glb(description.dump(), bin);
}

// A model whose description is nested `depth` arrays deep inside an otherwise valid VRM 1.0 one.
inline std::string deeplyNested(int depth) {
  std::string text = document("Deep").dump();
  text.pop_back();
  text += ",\"extras\":" + std::string(static_cast<std::size_t>(depth), '[') + std::string(static_cast<std::size_t>(depth), ']') + "}";
  return glb(text);
}

// A description grown part by part, with a binary chunk of zeros as long as its views need: the
// shapes of real and hostile models without their vertices, which the check never reads.
class ModelBuilder {
 public:
  explicit ModelBuilder(nlohmann::json description = document()) : description_(std::move(description)) {
    for (const char* key : {"bufferViews", "accessors", "meshes", "nodes", "skins"}) {
      if (!description_.contains(key)) description_[key] = nlohmann::json::array();
    }
  }

  std::size_t view(uint64_t bytes, uint64_t stride = 0) {
    nlohmann::json entry{{"buffer", 0}, {"byteOffset", binBytes_}, {"byteLength", bytes}};
    if (stride != 0) entry["byteStride"] = stride;
    binBytes_ += (bytes + 3) / 4 * 4;
    return push("bufferViews", std::move(entry));
  }
  std::size_t accessor(std::size_t view, uint64_t count, const std::string& type = "VEC3", int componentType = 5126,
                       uint64_t byteOffset = 0) {
    nlohmann::json entry{{"bufferView", view}, {"count", count}, {"type", type}, {"componentType", componentType}};
    if (byteOffset != 0) entry["byteOffset"] = byteOffset;
    return push("accessors", std::move(entry));
  }
  // A view and an accessor that fill it.
  std::size_t filledAccessor(uint64_t count, const std::string& type = "VEC3", int componentType = 5126, uint64_t itemBytes = 12) {
    return accessor(view(count * itemBytes), count, type, componentType);
  }
  std::size_t mesh(nlohmann::json primitives) { return push("meshes", {{"primitives", std::move(primitives)}}); }
  std::size_t node(nlohmann::json entry = nlohmann::json::object(), std::optional<std::size_t> parent = std::nullopt) {
    const std::size_t index = push("nodes", std::move(entry));
    if (parent) description_["nodes"][*parent]["children"].push_back(index);
    return index;
  }
  std::size_t skin(const std::vector<std::size_t>& joints) { return push("skins", {{"joints", joints}}); }
  nlohmann::json& description() { return description_; }

  std::string build() const {
    nlohmann::json description = description_;
    if (binBytes_ > 0) description["buffers"] = nlohmann::json::array({{{"byteLength", binBytes_}}});
    return glb(description.dump(), std::string(binBytes_, '\0'));
  }

 private:
  std::size_t push(const char* key, nlohmann::json entry) {
    description_[key].push_back(std::move(entry));
    return description_[key].size() - 1;
  }

  nlohmann::json description_;
  uint64_t binBytes_ = 0;
};

// The three small files that took the page past 2 GB: `meshes` meshes each with an accessor of its
// own over one view of `vertices` positions (1.65 MB: 2.7 GB in the page); `meshes` meshes each a
// geometry of its own with `targets` morph targets (2.9 GB); `count` empty nodes (7 MB: 3.0 GB).
inline std::string accessorsOverOneView(std::size_t meshes = 2000, uint64_t vertices = 100000) {
  ModelBuilder model;
  const std::size_t positions = model.view(vertices * 12);
  for (std::size_t m = 0; m < meshes; ++m) {
    const std::size_t position = model.accessor(positions, vertices);
    model.node({{"mesh", model.mesh({{{"attributes", {{"POSITION", position}}}}})}});
  }
  return model.build();
}

inline std::string meshesWithMorphTargets(std::size_t meshes = 10000, std::size_t targets = 8, uint64_t vertices = 1000) {
  ModelBuilder model;
  const std::size_t positions = model.view(vertices * 12);
  const std::size_t deltas = model.view(vertices * 12);
  nlohmann::json shared = nlohmann::json::array();
  for (std::size_t t = 0; t < targets; ++t) shared.push_back({{"POSITION", model.accessor(deltas, vertices)}});
  for (std::size_t m = 0; m < meshes; ++m) {
    const std::size_t position = model.accessor(positions, vertices);
    model.node({{"mesh", model.mesh({{{"attributes", {{"POSITION", position}}}, {"targets", shared}}})}});
  }
  return model.build();
}

inline std::string emptyNodes(std::size_t count = 600000) {
  ModelBuilder model;
  const std::size_t root = model.node();
  nlohmann::json children = nlohmann::json::array();
  for (std::size_t n = 0; n < count; ++n) children.push_back(model.node());
  model.description()["nodes"][root]["children"] = std::move(children);
  return model.build();
}

// A model of the size and shape VRoid Studio writes: a skeleton of 200 joints in one skin, 20 skinned
// meshes of 100,000 vertices in all (a face of 10,000 with 50 morph targets of positions and normals,
// a body of 60,000, 18 strands of hair), three 2048² textures and some 40 MB in all.
struct RealisticShape {
  uint64_t faceVertices = 10000;
  uint64_t bodyVertices = 60000;
  uint64_t hairStrands = 18;
  uint64_t strandVertices = 1667;
  uint64_t morphTargets = 50;
  uint64_t joints = 200;
};

inline std::string realisticModel(const RealisticShape& shape = {}) {
  ModelBuilder model;
  const std::size_t root = model.node({{"name", "Root"}});
  std::vector<std::size_t> joints;
  std::size_t parent = root;
  for (uint64_t j = 0; j < shape.joints; ++j) {
    // Chains of ten, as hair and skirts hang from the body.
    parent = model.node({{"name", "joint" + std::to_string(j)}}, j % 10 == 0 ? root : parent);
    joints.push_back(parent);
  }
  const std::size_t skin = model.skin(joints);
  model.description()["skins"][skin]["inverseBindMatrices"] = model.filledAccessor(shape.joints, "MAT4", 5126, 64);
  const auto skinnedMesh = [&](uint64_t vertices, std::size_t targets) {
    nlohmann::json primitive{{"attributes",
                              {{"POSITION", model.filledAccessor(vertices)},
                               {"NORMAL", model.filledAccessor(vertices)},
                               {"TEXCOORD_0", model.filledAccessor(vertices, "VEC2", 5126, 8)},
                               {"JOINTS_0", model.filledAccessor(vertices, "VEC4", 5123, 8)},
                               {"WEIGHTS_0", model.filledAccessor(vertices, "VEC4", 5126, 16)}}},
                             {"indices", model.filledAccessor(vertices * 3, "SCALAR", 5125, 4)}};
    for (std::size_t t = 0; t < targets; ++t) {
      primitive["targets"].push_back({{"POSITION", model.filledAccessor(vertices)}, {"NORMAL", model.filledAccessor(vertices)}});
    }
    model.node({{"mesh", model.mesh({primitive})}, {"skin", skin}}, root);
  };
  skinnedMesh(shape.faceVertices, shape.morphTargets);
  skinnedMesh(shape.bodyVertices, 0);
  for (uint64_t h = 0; h < shape.hairStrands; ++h) skinnedMesh(shape.strandVertices, 0);
  nlohmann::json& description = model.description();
  description["images"] = nlohmann::json::array();
  for (int t = 0; t < 3; ++t) {
    // A 2048² picture's header at the start of 4 MB, as a photographic texture takes.
    const std::size_t view = model.view(4u << 20);
    description["images"].push_back({{"bufferView", view}, {"mimeType", "image/png"}});
  }
  std::string bytes = model.build();
  // The pictures' headers go where their views begin.
  const std::size_t bin = binChunkHeaderOffset(bytes) + 8;
  for (std::size_t i = description["bufferViews"].size() - 3; i < description["bufferViews"].size(); ++i) {
    const std::string header = pngHeader(2048, 2048);
    bytes.replace(bin + description["bufferViews"][i]["byteOffset"].get<std::size_t>(), header.size(), header);
  }
  return bytes;
}

}  // namespace kanvel::testing::vrm_fixture
