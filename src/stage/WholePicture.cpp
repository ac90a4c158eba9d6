#include "stage/WholePicture.h"

#include <gio/gio.h>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace kanvel::picture {
namespace {

using R = Result<void, WholeProblem>;

R incomplete() { return R::failure(WholeProblem::incomplete); }
R damaged() { return R::failure(WholeProblem::damaged); }

// The file read front to back in blocks, so that a picture of many small chunks costs few reads.
class Stream {
 public:
  static constexpr uint64_t kBlock = 1 << 20;

  Stream(const Reader& read, uint64_t size) : read_(read), size_(size) {}

  uint64_t position() const { return position_; }
  uint64_t left() const { return size_ - position_; }

  // The next `length` bytes (at most kBlock), valid until the next call; none when the file ends first.
  std::optional<std::string_view> take(uint64_t length) {
    if (!fill(length)) return std::nullopt;
    const std::string_view bytes = std::string_view(buffer_).substr(position_ - bufferStart_, length);
    position_ += length;
    return bytes;
  }
  std::optional<uint8_t> byte() {
    const auto one = take(1);
    if (!one) return std::nullopt;
    return static_cast<uint8_t>((*one)[0]);
  }
  bool skip(uint64_t length) {
    if (length > left()) return false;
    position_ += length;
    return true;
  }
  void back(uint64_t length) { position_ -= length; }

 private:
  bool fill(uint64_t length) {
    if (length > left()) return false;
    if (position_ >= bufferStart_ && position_ + length <= bufferStart_ + buffer_.size()) return true;
    const uint64_t block = std::min(std::max(length, kBlock), left());
    auto bytes = read_(position_, block);
    if (!bytes) return false;
    buffer_ = std::move(*bytes);
    bufferStart_ = position_;
    return true;
  }

  const Reader& read_;
  uint64_t size_;
  uint64_t position_ = 0;
  std::string buffer_;
  uint64_t bufferStart_ = 0;
};

// CRC-32 as PNG's chunks carry it (the polynomial of zlib and Ethernet), eight bytes a step.
class Crc32 {
 public:
  Crc32() {
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table_[0][n] = c;
    }
    for (uint32_t n = 0; n < 256; ++n) {
      for (std::size_t t = 1; t < 8; ++t) table_[t][n] = (table_[t - 1][n] >> 8) ^ table_[0][table_[t - 1][n] & 0xFF];
    }
  }
  void add(std::string_view bytes) {
    const auto* at = reinterpret_cast<const uint8_t*>(bytes.data());
    std::size_t left = bytes.size();
    uint32_t c = ~crc_;
    for (; left >= 8; left -= 8, at += 8) {
      const uint32_t low = c ^ (uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24);
      c = table_[7][low & 0xFF] ^ table_[6][(low >> 8) & 0xFF] ^ table_[5][(low >> 16) & 0xFF] ^ table_[4][low >> 24] ^
          table_[3][at[4]] ^ table_[2][at[5]] ^ table_[1][at[6]] ^ table_[0][at[7]];
    }
    for (; left > 0; --left, ++at) c = table_[0][(c ^ *at) & 0xFF] ^ (c >> 8);
    crc_ = ~c;
  }
  uint32_t value() const { return crc_; }
  void reset() { crc_ = 0; }

 private:
  std::array<std::array<uint32_t, 256>, 8> table_{};
  uint32_t crc_ = 0;
};

uint32_t u32be(std::string_view bytes, std::size_t at) {
  uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<uint8_t>(bytes[at + i]);
  return value;
}

// ---- PNG ----------------------------------------------------------------------------------------

struct Header {
  uint32_t width = 0;
  uint32_t height = 0;
  uint8_t bitDepth = 0;
  uint8_t colourType = 0;
  bool interlaced = false;
};

// Bits a pixel takes, or 0 for a bit depth the colour type does not allow.
uint32_t bitsPerPixel(const Header& header) {
  const uint8_t depth = header.bitDepth;
  const bool anyDepth = depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
  switch (header.colourType) {
    case 0: return anyDepth ? depth : 0;                             // grey
    case 2: return depth == 8 || depth == 16 ? 3u * depth : 0;       // RGB
    case 3: return anyDepth && depth != 16 ? depth : 0;              // palette
    case 4: return depth == 8 || depth == 16 ? 2u * depth : 0;       // grey and alpha
    case 6: return depth == 8 || depth == 16 ? 4u * depth : 0;       // RGBA
    default: return 0;
  }
}

std::optional<Header> readHeader(std::string_view data) {
  if (data.size() != 13) return std::nullopt;
  Header header{u32be(data, 0), u32be(data, 4), static_cast<uint8_t>(data[8]), static_cast<uint8_t>(data[9]), data[12] == 1};
  const bool methods = data[10] == 0 && data[11] == 0 && (data[12] == 0 || data[12] == 1);
  if (header.width == 0 || header.height == 0 || header.width > 0x7FFFFFFF || header.height > 0x7FFFFFFF || !methods ||
      bitsPerPixel(header) == 0) {
    return std::nullopt;
  }
  return header;
}

// The filtered rows the inflated image data must hold: one run of rows for a plain picture, seven
// passes of smaller pictures for an interlaced one. Each row starts with its filter's number.
class Rows {
 public:
  explicit Rows(const Header& header) {
    const uint64_t bits = bitsPerPixel(header);
    const auto pass = [&](uint64_t x0, uint64_t y0, uint64_t dx, uint64_t dy) {
      const uint64_t width = header.width > x0 ? (header.width - x0 + dx - 1) / dx : 0;
      const uint64_t height = header.height > y0 ? (header.height - y0 + dy - 1) / dy : 0;
      if (width > 0 && height > 0) runs_.push_back({1 + (width * bits + 7) / 8, height});
    };
    if (header.interlaced) {
      static constexpr std::array<std::array<uint64_t, 4>, 7> kAdam7{
          {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}}};
      for (const auto& [x0, y0, dx, dy] : kAdam7) pass(x0, y0, dx, dy);
    } else {
      pass(0, 0, 1, 1);
    }
  }

  // Takes the next inflated bytes; false when they hold an unknown filter or go past the last row.
  bool take(const uint8_t* bytes, std::size_t count) {
    while (count > 0) {
      if (run_ >= runs_.size()) return false;
      const Run& run = runs_[run_];
      if (inRow_ == 0 && bytes[0] > 4) return false;
      const std::size_t step = static_cast<std::size_t>(std::min<uint64_t>(count, run.rowBytes - inRow_));
      bytes += step;
      count -= step;
      inRow_ += step;
      if (inRow_ == run.rowBytes) {
        inRow_ = 0;
        if (++row_ == run.rows) {
          row_ = 0;
          ++run_;
        }
      }
    }
    return true;
  }
  bool complete() const { return run_ == runs_.size(); }

 private:
  struct Run {
    uint64_t rowBytes;
    uint64_t rows;
  };
  std::vector<Run> runs_;
  std::size_t run_ = 0;
  uint64_t row_ = 0;
  uint64_t inRow_ = 0;
};

// The image data's one zlib stream, inflated into a scratch buffer and counted row by row. GIO's
// decompressor is zlib's, reached through the library every part of the application already links.
class ImageData {
 public:
  explicit ImageData(const Header& header)
      : rows_(header), inflater_(g_zlib_decompressor_new(G_ZLIB_COMPRESSOR_FORMAT_ZLIB)) {}
  ~ImageData() { g_object_unref(inflater_); }
  ImageData(const ImageData&) = delete;
  ImageData& operator=(const ImageData&) = delete;

  // False once the data cannot be what the header declares.
  bool add(std::string_view bytes) {
    // Bytes after the stream's end are left alone, as decoders leave them.
    if (ended_) return true;
    // What the decompressor could not take yet comes first.
    std::string joined;
    if (!held_.empty()) {
      joined = std::move(held_) + std::string(bytes);
      held_.clear();
      bytes = joined;
    }
    while (!bytes.empty() && !ended_) {
      gsize read = 0;
      gsize written = 0;
      g_autoptr(GError) error = nullptr;
      const GConverterResult result = g_converter_convert(G_CONVERTER(inflater_), bytes.data(), bytes.size(), scratch_.data(),
                                                          scratch_.size(), G_CONVERTER_NO_FLAGS, &read, &written, &error);
      if (result == G_CONVERTER_ERROR) {
        if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_PARTIAL_INPUT)) return false;
        held_ = std::string(bytes);
        return true;
      }
      if (result == G_CONVERTER_FINISHED) ended_ = true;
      if (!rows_.take(scratch_.data(), written)) return false;
      bytes.remove_prefix(read);
    }
    return true;
  }
  bool complete() const { return ended_ && rows_.complete(); }

 private:
  Rows rows_;
  GZlibDecompressor* inflater_;
  std::array<uint8_t, 1 << 16> scratch_{};
  std::string held_;
  bool ended_ = false;
};

bool isCritical(std::string_view type) { return (static_cast<uint8_t>(type[0]) & 0x20) == 0; }

R readPNG(Stream& stream) {
  if (!stream.skip(8)) return incomplete();
  Crc32 crc;
  std::optional<Header> header;
  std::optional<ImageData> data;
  bool palette = false;
  bool dataEnded = false;  // a chunk of another type came after the image data
  for (bool first = true;; first = false) {
    const auto head = stream.take(8);
    if (!head) return incomplete();
    const uint32_t length = u32be(*head, 0);
    const std::string type(head->substr(4, 4));
    if (length > 0x7FFFFFFF) return damaged();
    if (first != (type == "IHDR")) return damaged();
    crc.reset();
    crc.add(type);
    std::string ihdr;
    if (type == "IDAT") {
      if (!header || dataEnded || (header->colourType == 3 && !palette)) return damaged();
      if (!data) data.emplace(*header);
    } else if (data) {
      dataEnded = true;
    }
    for (uint64_t left = length; left > 0;) {
      const auto piece = stream.take(std::min<uint64_t>(left, Stream::kBlock));
      if (!piece) return incomplete();
      crc.add(*piece);
      if (type == "IDAT" && !data->add(*piece)) return damaged();
      if (type == "IHDR") ihdr += *piece;
      left -= piece->size();
    }
    const auto stored = stream.take(4);
    if (!stored) return incomplete();
    if (u32be(*stored, 0) != crc.value()) return damaged();
    if (type == "IHDR") {
      header = readHeader(ihdr);
      if (!header) return damaged();
    } else if (type == "PLTE") {
      if (palette || data || length == 0 || length % 3 != 0 || length > 768) return damaged();
      palette = true;
    } else if (type == "IEND") {
      return length == 0 && data && data->complete() ? R::success() : damaged();
    } else if (type != "IDAT" && isCritical(type)) {
      return damaged();
    }
  }
}

// ---- JPEG ---------------------------------------------------------------------------------------

bool isFrameHeader(uint8_t code) { return code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC; }

// Entropy-coded data runs to the next marker: a 0xFF that is neither a stuffed zero, a restart marker
// nor a fill byte before a marker. Leaves the stream at that 0xFF.
R skipScan(Stream& stream) {
  for (;;) {
    const auto value = stream.byte();
    if (!value) return incomplete();
    if (*value != 0xFF) continue;
    auto next = stream.byte();
    while (next && *next == 0xFF) next = stream.byte();
    if (!next) return incomplete();
    if (*next == 0x00 || (*next >= 0xD0 && *next <= 0xD7)) continue;
    stream.back(2);
    return R::success();
  }
}

R readJPEG(Stream& stream) {
  if (!stream.skip(2)) return incomplete();
  bool frame = false;
  bool scan = false;
  for (;;) {
    auto value = stream.byte();
    // Stray bytes between segments are skipped, as decoders skip them with a warning.
    while (value && *value != 0xFF) value = stream.byte();
    while (value && *value == 0xFF) value = stream.byte();
    if (!value) return incomplete();
    const uint8_t code = *value;
    if (code == 0xD9) return frame && scan ? R::success() : damaged();
    if (code == 0xD8) return damaged();
    if (code == 0x01 || (code >= 0xD0 && code <= 0xD7)) continue;
    const auto lengthBytes = stream.take(2);
    if (!lengthBytes) return incomplete();
    const uint32_t length = (uint32_t(static_cast<uint8_t>((*lengthBytes)[0])) << 8) | static_cast<uint8_t>((*lengthBytes)[1]);
    if (length < 2) return damaged();
    if (!stream.skip(length - 2)) return incomplete();
    if (isFrameHeader(code)) frame = true;
    if (code == 0xDA) {
      if (!frame) return damaged();
      scan = true;
      if (const auto scanned = skipScan(stream); !scanned) return scanned;
    }
  }
}

}  // namespace

Result<void, WholeProblem> readWhole(const Reader& read, uint64_t size, const Measured& measured) {
  Stream stream(read, size);
  switch (measured.format) {
    case Format::png: return readPNG(stream);
    case Format::jpeg: return readJPEG(stream);
    case Format::webp: {
      // The container says how long it is.
      const auto head = read(0, 8);
      if (!head) return incomplete();
      const uint64_t riff = 8 + (uint32_t(static_cast<uint8_t>((*head)[4])) | uint32_t(static_cast<uint8_t>((*head)[5])) << 8 |
                                 uint32_t(static_cast<uint8_t>((*head)[6])) << 16 | uint32_t(static_cast<uint8_t>((*head)[7])) << 24);
      return riff <= size ? R::success() : incomplete();
    }
  }
  return damaged();
}

}  // namespace kanvel::picture
