#pragma once

#include "platform/result/Result.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// The pixel size of a picture, read from its first bytes as the web engine would decode it: the
// kind is told from the bytes themselves (the engine sniffs them and ignores the name or the MIME type
// a file or a model gives them).
namespace kanvel::picture {

enum class Format { png, jpeg, webp };

struct Measured {
  Format format = Format::png;
  int64_t width = 0;
  int64_t height = 0;
  bool operator==(const Measured&) const = default;
};

enum class Problem {
  unsupportedFormat,  // not a PNG, JPEG or WebP picture: the kinds this reads
  undecodable,        // begins like one of them, but its header does not read (cut short, or of size zero)
};

// Exactly `length` bytes at `offset` of the picture, or none past its end or when they cannot be read.
using Reader = std::function<std::optional<std::string>(uint64_t offset, uint64_t length)>;

Result<Measured, Problem> measure(const Reader& read);
Result<Measured, Problem> measureBytes(std::string_view bytes);

// The bytes a decoded picture of `measured` takes: four a pixel, as the renderer holds it.
inline uint64_t decodedBytes(const Measured& measured) {
  return static_cast<uint64_t>(measured.width) * static_cast<uint64_t>(measured.height) * 4;
}

}  // namespace kanvel::picture
