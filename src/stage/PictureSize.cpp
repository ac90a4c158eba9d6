#include "stage/PictureSize.h"

namespace kanvel::picture {
namespace {

using R = Result<Measured, Problem>;

// Markers a JPEG may carry before its frame header: each is a few bytes, or at most 64 KiB of
// metadata (EXIF, colour profiles); a real file has a handful.
constexpr int kMaxJPEGSegments = 512;

constexpr std::string_view kPNGSignature("\x89PNG\r\n\x1a\n", 8);

uint8_t byteAt(std::string_view bytes, std::size_t at) { return static_cast<uint8_t>(bytes[at]); }

uint32_t u16be(std::string_view bytes, std::size_t at) { return (uint32_t(byteAt(bytes, at)) << 8) | byteAt(bytes, at + 1); }

uint32_t u32be(std::string_view bytes, std::size_t at) { return (u16be(bytes, at) << 16) | u16be(bytes, at + 2); }

uint32_t u16le(std::string_view bytes, std::size_t at) { return byteAt(bytes, at) | (uint32_t(byteAt(bytes, at + 1)) << 8); }

uint32_t u24le(std::string_view bytes, std::size_t at) { return u16le(bytes, at) | (uint32_t(byteAt(bytes, at + 2)) << 16); }

uint32_t u32le(std::string_view bytes, std::size_t at) { return u16le(bytes, at) | (u16le(bytes, at + 2) << 16); }

R sized(Format format, int64_t width, int64_t height) {
  // A picture of no pixels is one no decoder draws.
  if (width <= 0 || height <= 0) return R::failure(Problem::undecodable);
  return R::success({format, width, height});
}

R pngSize(const Reader& read) {
  const auto head = read(0, 24);
  if (!head || head->substr(12, 4) != "IHDR") return R::failure(Problem::undecodable);
  return sized(Format::png, u32be(*head, 16), u32be(*head, 20));
}

R jpegSize(const Reader& read) {
  uint64_t at = 2;
  for (int segment = 0; segment < kMaxJPEGSegments; ++segment) {
    const auto marker = read(at, 2);
    if (!marker || byteAt(*marker, 0) != 0xFF) return R::failure(Problem::undecodable);
    const uint8_t code = byteAt(*marker, 1);
    if (code == 0xFF) {  // fill byte
      at += 1;
      continue;
    }
    if (code == 0x01 || (code >= 0xD0 && code <= 0xD7)) {  // no length follows
      at += 2;
      continue;
    }
    // The image data began, or the picture ended, without a frame header.
    if (code == 0xD9 || code == 0xDA) return R::failure(Problem::undecodable);
    const auto lengthBytes = read(at + 2, 2);
    if (!lengthBytes) return R::failure(Problem::undecodable);
    const uint32_t length = u16be(*lengthBytes, 0);
    const bool frameHeader = code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
    if (frameHeader) {
      const auto frame = read(at + 4, 5);
      if (!frame) return R::failure(Problem::undecodable);
      return sized(Format::jpeg, u16be(*frame, 3), u16be(*frame, 1));
    }
    if (length < 2) return R::failure(Problem::undecodable);
    at += 2 + length;
  }
  return R::failure(Problem::undecodable);
}

// The first chunk says which of the three WebP bitstreams follows; each keeps its size in its first
// bytes (the extended one its canvas, which bounds every frame of an animation).
R webpSize(const Reader& read) {
  // 25 bytes hold a lossless header, 30 the others.
  const auto head = read(0, 25);
  if (!head) return R::failure(Problem::undecodable);
  const std::string_view chunk = std::string_view(*head).substr(12, 4);
  if (chunk == "VP8L") {
    if (byteAt(*head, 20) != 0x2F) return R::failure(Problem::undecodable);
    const uint32_t bits = u32le(*head, 21);
    return sized(Format::webp, (bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1);
  }
  const auto longer = read(0, 30);
  if (!longer) return R::failure(Problem::undecodable);
  if (chunk == "VP8 ") {
    const bool keyFrame = (byteAt(*longer, 20) & 0x01) == 0;
    if (!keyFrame || longer->substr(23, 3) != "\x9d\x01\x2a") return R::failure(Problem::undecodable);
    return sized(Format::webp, u16le(*longer, 26) & 0x3FFF, u16le(*longer, 28) & 0x3FFF);
  }
  if (chunk == "VP8X") return sized(Format::webp, int64_t(u24le(*longer, 24)) + 1, int64_t(u24le(*longer, 27)) + 1);
  return R::failure(Problem::undecodable);
}

}  // namespace

Result<Measured, Problem> measure(const Reader& read) {
  // The longest start there is of the twelve bytes that tell the kinds apart: a picture cut short
  // inside them is still of its kind, and undecodable rather than unknown.
  std::string start;
  for (const uint64_t length : {12, 8, 3}) {
    if (auto bytes = read(0, length)) {
      start = std::move(*bytes);
      break;
    }
  }
  const std::string_view first(start);
  if (first.substr(0, 8) == kPNGSignature) return pngSize(read);
  if (first.substr(0, 3) == "\xFF\xD8\xFF") return jpegSize(read);
  if (first.size() == 12 && first.substr(0, 4) == "RIFF" && first.substr(8, 4) == "WEBP") return webpSize(read);
  return R::failure(Problem::unsupportedFormat);
}

Result<Measured, Problem> measureBytes(std::string_view bytes) {
  return measure([bytes](uint64_t offset, uint64_t length) -> std::optional<std::string> {
    if (offset > bytes.size() || length > bytes.size() - offset) return std::nullopt;
    return std::string(bytes.substr(offset, length));
  });
}

}  // namespace kanvel::picture
