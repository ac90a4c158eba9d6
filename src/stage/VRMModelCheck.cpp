#include "stage/VRMModelCheck.h"

#include "platform/text/BoundedJSON.h"
#include "platform/text/TextUtil.h"
#include "settings/L10n.h"
#include "stage/GLBLayout.h"
#include "stage/VRMMetaReader.h"

#include <glib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <vector>

namespace kanvel {
namespace {

using R = Result<VRMModelSummary, VRMModelRefusal>;

using glb::kBINChunkType;
using glb::kChunkHeaderSize;
using glb::kHeaderSize;
using glb::kJSONChunkType;
using glb::u32le;
// Markers a JPEG may carry before its frame header: each is a few bytes, or at most 64 KiB of
// metadata (EXIF, colour profiles); a real file has a handful.
constexpr int kMaxJPEGSegments = 512;

R refuse(VRMModelProblem problem) { return R::failure(VRMModelRefusal{problem}); }

uint32_t u32be(std::string_view bytes, std::size_t at) {
  uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<uint8_t>(bytes[at + i]);
  return value;
}

uint32_t u16be(std::string_view bytes, std::size_t at) {
  return (uint32_t(static_cast<uint8_t>(bytes[at])) << 8) | static_cast<uint8_t>(bytes[at + 1]);
}

// Bytes to check, read by offset: a file is never read whole (a model may be hundreds of MB).
class Source {
 public:
  virtual ~Source() = default;
  virtual uint64_t size() const = 0;
  // Exactly `length` bytes at `offset`, or none.
  virtual std::optional<std::string> read(uint64_t offset, uint64_t length) const = 0;
};

class MemorySource final : public Source {
 public:
  explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
  uint64_t size() const override { return bytes_.size(); }
  std::optional<std::string> read(uint64_t offset, uint64_t length) const override {
    if (offset > bytes_.size() || length > bytes_.size() - offset) return std::nullopt;
    return std::string(bytes_.substr(offset, length));
  }

 private:
  std::string_view bytes_;
};

class FileSource final : public Source {
 public:
  explicit FileSource(const std::filesystem::path& file) : fd_(::open(file.c_str(), O_RDONLY | O_CLOEXEC)) {
    struct stat info {};
    if (fd_ >= 0 && ::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode)) {
      size_ = static_cast<uint64_t>(info.st_size);
      usable_ = true;
    }
  }
  ~FileSource() override {
    if (fd_ >= 0) ::close(fd_);
  }
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  bool usable() const { return usable_; }
  uint64_t size() const override { return size_; }
  std::optional<std::string> read(uint64_t offset, uint64_t length) const override {
    if (!usable_ || offset > size_ || length > size_ - offset) return std::nullopt;
    std::string bytes(length, '\0');
    std::size_t done = 0;
    while (done < length) {
      const ssize_t n = ::pread(fd_, bytes.data() + done, length - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return std::nullopt;
      done += static_cast<std::size_t>(n);
    }
    return bytes;
  }

 private:
  int fd_;
  uint64_t size_ = 0;
  bool usable_ = false;
};

struct Span {
  uint64_t offset = 0;
  uint64_t length = 0;
};

struct Container {
  Span json;
  std::optional<Span> bin;
};

// Walks the chunks as the page's loader does: one after the other from the header, up to the
// container's declared length, with no padding assumed between them.
Result<Container, VRMModelRefusal> readContainer(const Source& source) {
  using C = Result<Container, VRMModelRefusal>;
  const uint64_t size = source.size();
  const auto head = source.read(0, std::min<uint64_t>(size, kHeaderSize));
  if (!head) return C::failure({VRMModelProblem::unreadable});
  if (head->size() < 4 || u32le(*head, 0) != glb::kMagic) return C::failure({VRMModelProblem::notGLB});
  if (head->size() < kHeaderSize) return C::failure({VRMModelProblem::truncated});
  if (u32le(*head, 4) != 2) return C::failure({VRMModelProblem::notGLB});
  const uint64_t length = u32le(*head, 8);
  if (length > size) return C::failure({VRMModelProblem::truncated});
  if (length < kHeaderSize + kChunkHeaderSize) return C::failure({VRMModelProblem::damaged});

  Container container;
  bool first = true;
  for (uint64_t offset = kHeaderSize; offset < length;) {
    if (length - offset < kChunkHeaderSize) return C::failure({VRMModelProblem::damaged});
    const auto chunkHead = source.read(offset, kChunkHeaderSize);
    if (!chunkHead) return C::failure({VRMModelProblem::unreadable});
    const Span data{offset + kChunkHeaderSize, u32le(*chunkHead, 0)};
    const uint32_t type = u32le(*chunkHead, 4);
    if (data.length > size - data.offset) return C::failure({VRMModelProblem::truncated});
    if (data.length > length - data.offset) return C::failure({VRMModelProblem::damaged});
    if (first) {
      if (type != kJSONChunkType) return C::failure({VRMModelProblem::notGLB});
      container.json = data;
      first = false;
    } else if (type == kJSONChunkType || (type == kBINChunkType && container.bin)) {
      // The loader would take the later chunk of the kind, unchecked.
      return C::failure({VRMModelProblem::damaged});
    } else if (type == kBINChunkType) {
      container.bin = data;
    }
    offset = data.offset + data.length;
  }
  return C::success(container);
}

std::optional<uint64_t> count(const nlohmann::json& object, const char* key, std::optional<uint64_t> absent) {
  const auto found = object.find(key);
  if (found == object.end()) return absent;
  if (found->is_number_unsigned()) return found->get<uint64_t>();
  if (found->is_number_integer() && found->get<int64_t>() >= 0) return static_cast<uint64_t>(found->get<int64_t>());
  return std::nullopt;
}

const nlohmann::json* arrayOf(const nlohmann::json& document, const char* key) {
  const auto found = document.find(key);
  return found != document.end() && found->is_array() ? &*found : nullptr;
}

bool isDataURI(const nlohmann::json& object) {
  const auto uri = object.find("uri");
  return uri != object.end() && uri->is_string() && uri->get_ref<const std::string&>().rfind("data:", 0) == 0;
}

std::optional<std::string> decodeDataURI(const std::string& uri) {
  const std::size_t comma = uri.find(',');
  if (comma == std::string::npos) return std::nullopt;
  const std::string_view header(uri.data(), comma);
  if (header.size() < 7 || header.substr(header.size() - 7) != ";base64") return uri.substr(comma + 1);
  gsize length = 0;
  g_autofree guchar* raw = g_base64_decode(uri.c_str() + comma + 1, &length);
  return std::string(reinterpret_cast<const char*>(raw), length);
}

// Where the bytes of each buffer are: the binary chunk for the first buffer without an address,
// a data address decoded, or nowhere this check can read (an outside file, which the page cannot
// fetch either).
struct Buffer {
  uint64_t byteLength = 0;
  bool inChunk = false;
  std::optional<std::string> decoded;
};

struct BufferView {
  std::size_t buffer = 0;
  uint64_t offset = 0;
  uint64_t length = 0;
};

struct Layout {
  std::vector<Buffer> buffers;
  std::vector<BufferView> views;
};

Result<Layout, VRMModelRefusal> readLayout(const nlohmann::json& document, const Container& container) {
  using L = Result<Layout, VRMModelRefusal>;
  Layout layout;
  if (const auto* buffers = arrayOf(document, "buffers")) {
    for (std::size_t i = 0; i < buffers->size(); ++i) {
      const nlohmann::json& entry = (*buffers)[i];
      if (!entry.is_object()) return L::failure({VRMModelProblem::damaged});
      const auto byteLength = count(entry, "byteLength", std::nullopt);
      if (!byteLength) return L::failure({VRMModelProblem::damaged});
      Buffer buffer{*byteLength, false, std::nullopt};
      if (!entry.contains("uri")) {
        // Only the first buffer may live in the binary chunk.
        if (i != 0) return L::failure({VRMModelProblem::damaged});
        if (!container.bin || container.bin->length < *byteLength) return L::failure({VRMModelProblem::truncated});
        buffer.inChunk = true;
      } else if (isDataURI(entry)) {
        buffer.decoded = decodeDataURI(entry["uri"].get<std::string>());
        if (!buffer.decoded || buffer.decoded->size() < *byteLength) return L::failure({VRMModelProblem::truncated});
      }
      layout.buffers.push_back(std::move(buffer));
    }
  }
  if (const auto* views = arrayOf(document, "bufferViews")) {
    for (const nlohmann::json& entry : *views) {
      if (!entry.is_object()) return L::failure({VRMModelProblem::damaged});
      const auto buffer = count(entry, "buffer", std::nullopt);
      const auto offset = count(entry, "byteOffset", 0);
      const auto length = count(entry, "byteLength", std::nullopt);
      if (!buffer || !offset || !length || *buffer >= layout.buffers.size()) return L::failure({VRMModelProblem::damaged});
      const uint64_t held = layout.buffers[*buffer].byteLength;
      if (*offset > held || *length > held - *offset) return L::failure({VRMModelProblem::damaged});
      layout.views.push_back({static_cast<std::size_t>(*buffer), *offset, *length});
    }
  }
  return L::success(std::move(layout));
}

// Reads inside one image's bytes, wherever they are.
class ImageBytes {
 public:
  ImageBytes(const Source& source, uint64_t offset, uint64_t length) : source_(&source), offset_(offset), length_(length) {}
  explicit ImageBytes(std::string_view bytes) : bytes_(bytes), length_(bytes.size()) {}

  std::optional<std::string> read(uint64_t at, uint64_t length) const {
    if (at > length_ || length > length_ - at) return std::nullopt;
    if (source_ != nullptr) return source_->read(offset_ + at, length);
    return std::string(bytes_.substr(at, length));
  }

 private:
  const Source* source_ = nullptr;
  std::string_view bytes_;
  uint64_t offset_ = 0;
  uint64_t length_ = 0;
};

struct PixelSize {
  int64_t width = 0;
  int64_t height = 0;
};

std::optional<PixelSize> pngSize(const ImageBytes& image) {
  static constexpr std::string_view kSignature("\x89PNG\r\n\x1a\n", 8);
  const auto head = image.read(0, 24);
  if (!head || std::string_view(*head).substr(0, 8) != kSignature || head->substr(12, 4) != "IHDR") return std::nullopt;
  return PixelSize{u32be(*head, 16), u32be(*head, 20)};
}

std::optional<PixelSize> jpegSize(const ImageBytes& image) {
  const auto start = image.read(0, 2);
  if (!start || static_cast<uint8_t>((*start)[0]) != 0xFF || static_cast<uint8_t>((*start)[1]) != 0xD8) return std::nullopt;
  uint64_t at = 2;
  for (int segment = 0; segment < kMaxJPEGSegments; ++segment) {
    const auto marker = image.read(at, 2);
    if (!marker || static_cast<uint8_t>((*marker)[0]) != 0xFF) return std::nullopt;
    const uint8_t code = static_cast<uint8_t>((*marker)[1]);
    if (code == 0xFF) {  // fill byte
      at += 1;
      continue;
    }
    if (code == 0x01 || (code >= 0xD0 && code <= 0xD7)) {  // no length follows
      at += 2;
      continue;
    }
    if (code == 0xD9 || code == 0xDA) return std::nullopt;  // the image data began without a frame header
    const auto lengthBytes = image.read(at + 2, 2);
    if (!lengthBytes) return std::nullopt;
    const uint32_t length = u16be(*lengthBytes, 0);
    const bool frameHeader = code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
    if (frameHeader) {
      const auto frame = image.read(at + 4, 5);
      if (!frame) return std::nullopt;
      return PixelSize{u16be(*frame, 3), u16be(*frame, 1)};
    }
    if (length < 2) return std::nullopt;
    at += 2 + length;
  }
  return std::nullopt;
}

std::optional<PixelSize> imageSize(const ImageBytes& image) {
  if (auto png = pngSize(image)) return png;
  return jpegSize(image);
}

// The sizes of the images the page would decode; images in a format not read here are not counted.
Result<VRMModelSummary, VRMModelRefusal> measureTextures(const nlohmann::json& document, const Layout& layout,
                                                          const Container& container, const Source& source,
                                                          VRMModelSummary summary) {
  const auto* images = arrayOf(document, "images");
  if (images == nullptr) return R::success(std::move(summary));
  for (const nlohmann::json& entry : *images) {
    if (!entry.is_object()) return refuse(VRMModelProblem::damaged);
    std::optional<PixelSize> size;
    std::optional<std::string> decodedImage;
    if (entry.contains("bufferView")) {
      const auto index = count(entry, "bufferView", std::nullopt);
      if (!index || *index >= layout.views.size()) return refuse(VRMModelProblem::damaged);
      const BufferView& view = layout.views[*index];
      const Buffer& buffer = layout.buffers[view.buffer];
      if (buffer.inChunk) {
        size = imageSize(ImageBytes(source, container.bin->offset + view.offset, view.length));
      } else if (buffer.decoded) {
        size = imageSize(ImageBytes(std::string_view(*buffer.decoded).substr(view.offset, view.length)));
      }
    } else if (isDataURI(entry)) {
      decodedImage = decodeDataURI(entry["uri"].get<std::string>());
      if (decodedImage) size = imageSize(ImageBytes(*decodedImage));
    }
    if (!size) continue;
    if (size->width > VRMModelCheck::kMaxTextureSide || size->height > VRMModelCheck::kMaxTextureSide) {
      return R::failure({VRMModelProblem::textureTooLarge, size->width, size->height, 0});
    }
    summary.texturesMeasured += 1;
    summary.largestTextureSide = std::max({summary.largestTextureSide, size->width, size->height});
    summary.decodedTextureBytes += static_cast<uint64_t>(size->width) * static_cast<uint64_t>(size->height) * 4;
  }
  if (summary.decodedTextureBytes > VRMModelCheck::kMaxDecodedTextureBytes) {
    return R::failure({VRMModelProblem::texturesTooLarge, 0, 0, summary.decodedTextureBytes});
  }
  return R::success(std::move(summary));
}

R check(const Source& source) {
  const auto container = readContainer(source);
  if (!container) return R::failure(container.error());
  const Span json = container->json;
  if (json.length > VRMMetaReader::kMaxJSONChunkBytes) return refuse(VRMModelProblem::jsonTooLarge);
  const auto text = source.read(json.offset, json.length);
  if (!text) return refuse(VRMModelProblem::unreadable);
  if (json_text::nestingDepth(*text) > json_text::kMaxJSONDepth) return refuse(VRMModelProblem::jsonTooDeep);
  const json_text::BoundedParse parsed = json_text::parseBounded(*text);
  if (!parsed.value || !parsed.value->is_object()) return refuse(VRMModelProblem::invalidJSON);
  auto meta = VRMMetaReader::fromDocument(*parsed.value);
  if (!meta) return refuse(VRMModelProblem::noVRMExtension);
  const auto layout = readLayout(*parsed.value, *container);
  if (!layout) return R::failure(layout.error());
  VRMModelSummary summary;
  summary.meta = std::move(meta).value();
  return measureTextures(*parsed.value, *layout, *container, source, std::move(summary));
}

std::string mebibytes(uint64_t bytes) { return text::decimal(static_cast<int64_t>(bytes >> 20)); }

}  // namespace

R VRMModelCheck::checkFile(const std::filesystem::path& file) {
  const FileSource source(file);
  if (!source.usable()) return refuse(VRMModelProblem::unreadable);
  return check(source);
}

R VRMModelCheck::checkBytes(std::string_view bytes) { return check(MemorySource(bytes)); }

std::string describe(const VRMModelRefusal& refusal) {
  switch (refusal.problem) {
    case VRMModelProblem::unreadable: return L10n::t("vrm.check.unreadable");
    case VRMModelProblem::notGLB: return L10n::t("vrm.check.not_glb");
    case VRMModelProblem::truncated: return L10n::t("vrm.check.truncated");
    case VRMModelProblem::damaged: return L10n::t("vrm.check.damaged");
    case VRMModelProblem::jsonTooLarge: return L10n::t("vrm.check.json_too_large");
    case VRMModelProblem::jsonTooDeep: return L10n::t("vrm.check.json_too_deep");
    case VRMModelProblem::invalidJSON: return L10n::t("vrm.check.invalid_json");
    case VRMModelProblem::noVRMExtension: return L10n::t("vrm.check.no_vrm");
    case VRMModelProblem::textureTooLarge:
      return L10n::t("vrm.check.texture_too_large", refusal.textureWidth, refusal.textureHeight,
                     VRMModelCheck::kMaxTextureSide, VRMModelCheck::kMaxTextureSide);
    case VRMModelProblem::texturesTooLarge:
      return L10n::t("vrm.check.textures_too_large", mebibytes(refusal.textureBytes),
                     mebibytes(VRMModelCheck::kMaxDecodedTextureBytes));
  }
  return {};
}

std::string logText(const VRMModelRefusal& refusal) {
  switch (refusal.problem) {
    case VRMModelProblem::unreadable: return "the file cannot be read";
    case VRMModelProblem::notGLB: return "not a binary glTF file";
    case VRMModelProblem::truncated: return "a part declares more bytes than the file holds";
    case VRMModelProblem::damaged: return "the container's chunks, buffers or views do not fit together";
    case VRMModelProblem::jsonTooLarge: return "the JSON chunk is larger than 8 MiB";
    case VRMModelProblem::jsonTooDeep: return "the JSON nests deeper than 64 levels";
    case VRMModelProblem::invalidJSON: return "the JSON chunk is not a JSON object";
    case VRMModelProblem::noVRMExtension: return "no VRM 1.0 or VRM 0.x extension";
    case VRMModelProblem::textureTooLarge:
      return "a texture of " + text::decimal(refusal.textureWidth) + " x " + text::decimal(refusal.textureHeight) +
             " pixels, past " + text::decimal(VRMModelCheck::kMaxTextureSide) + " a side";
    case VRMModelProblem::texturesTooLarge:
      return "textures of " + mebibytes(refusal.textureBytes) + " MiB decoded, past " +
             mebibytes(VRMModelCheck::kMaxDecodedTextureBytes) + " MiB";
  }
  return {};
}

}  // namespace kanvel
