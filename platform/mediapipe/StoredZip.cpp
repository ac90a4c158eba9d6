#include "platform/mediapipe/StoredZip.h"

#include <array>
#include <cstring>
#include <optional>
#include <set>

namespace kanvel::mediapipe {

namespace {

constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr std::uint32_t kCentralHeaderSignature = 0x02014b50;
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::size_t kCentralHeaderSize = 46;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kMaxCommentSize = 0xffff;
constexpr std::uint16_t kMethodStored = 0;
constexpr std::uint16_t kFlagEncrypted = 0x0001;
constexpr std::uint16_t kVersionNeeded = 10;  // 1.0: stored entries
constexpr std::uint16_t kDate1980 = (0 << 9) | (1 << 5) | 1;

using Bytes = std::span<const std::byte>;
using Read = Result<std::vector<ZipEntry>, std::string>;

std::uint16_t u16(Bytes b, std::size_t at) {
  return static_cast<std::uint16_t>(std::to_integer<unsigned>(b[at]) | (std::to_integer<unsigned>(b[at + 1]) << 8));
}

std::uint32_t u32(Bytes b, std::size_t at) {
  return static_cast<std::uint32_t>(u16(b, at)) | (static_cast<std::uint32_t>(u16(b, at + 2)) << 16);
}

void put16(std::vector<std::byte>& out, std::uint16_t v) {
  out.push_back(std::byte(v & 0xff));
  out.push_back(std::byte(v >> 8));
}

void put32(std::vector<std::byte>& out, std::uint32_t v) {
  put16(out, static_cast<std::uint16_t>(v & 0xffff));
  put16(out, static_cast<std::uint16_t>(v >> 16));
}

void putText(std::vector<std::byte>& out, std::string_view text) {
  for (char c : text) out.push_back(std::byte(static_cast<unsigned char>(c)));
}

std::array<std::uint32_t, 256> crcTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}

// What a file that is not a zip archive looks like, for the error.
std::string kindOf(Bytes b) {
  const auto starts = [&](std::string_view magic) {
    return b.size() >= magic.size() && std::memcmp(b.data(), magic.data(), magic.size()) == 0;
  };
  if (b.empty()) return "it is empty";
  if (starts("\x89PNG")) return "it is a PNG image";
  if (starts("\xff\xd8\xff")) return "it is a JPEG image";
  if (starts("\x7f" "ELF")) return "it is an ELF binary";
  if (starts("\x1f\x8b")) return "it is gzip-compressed";
  if (starts("{")) return "it is text, perhaps JSON";
  return "it is not a zip archive";
}

// The end-of-directory record: the last one, searched back over the longest comment a zip allows.
std::optional<std::size_t> findEnd(Bytes b) {
  if (b.size() < kEndSize) return std::nullopt;
  const std::size_t lowest = b.size() > kEndSize + kMaxCommentSize ? b.size() - kEndSize - kMaxCommentSize : 0;
  for (std::size_t at = b.size() - kEndSize + 1; at-- > lowest;) {
    if (u32(b, at) == kEndSignature && at + kEndSize + u16(b, at + 20) == b.size()) return at;
  }
  return std::nullopt;
}

Result<ZipEntry, std::string> readEntry(Bytes b, std::size_t& at, std::size_t directoryEnd) {
  using R = Result<ZipEntry, std::string>;
  if (at + kCentralHeaderSize > directoryEnd || u32(b, at) != kCentralHeaderSignature)
    return R::failure("its zip directory is damaged");
  const std::uint16_t flags = u16(b, at + 8), method = u16(b, at + 10);
  const std::uint32_t crc = u32(b, at + 16), packed = u32(b, at + 20), size = u32(b, at + 24);
  const std::size_t nameLength = u16(b, at + 28), extraLength = u16(b, at + 30), commentLength = u16(b, at + 32);
  const std::size_t local = u32(b, at + 42);
  if (at + kCentralHeaderSize + nameLength > directoryEnd) return R::failure("its zip directory is damaged");
  ZipEntry entry;
  entry.name.assign(reinterpret_cast<const char*>(b.data() + at + kCentralHeaderSize), nameLength);
  at += kCentralHeaderSize + nameLength + extraLength + commentLength;
  if (flags & kFlagEncrypted) return R::failure("the entry " + entry.name + " is encrypted");
  if (method != kMethodStored || packed != size)
    return R::failure("the entry " + entry.name + " is compressed (method " + std::to_string(method) +
                      "); a bundle holds stored entries only");
  if (local + kLocalHeaderSize > b.size()) return R::failure("it is truncated: the entry " + entry.name + " is cut off");
  if (u32(b, local) != kLocalHeaderSignature) return R::failure("the entry " + entry.name + " has no local header");
  const std::size_t dataStart = local + kLocalHeaderSize + u16(b, local + 26) + u16(b, local + 28);
  if (dataStart > b.size() || b.size() - dataStart < size)
    return R::failure("it is truncated: the entry " + entry.name + " is cut off");
  entry.data = b.subspan(dataStart, size);
  entry.crc = crc;
  return R::success(std::move(entry));
}

}  // namespace

bool ZipEntry::intact() const { return crc32(data) == crc; }

std::uint32_t crc32(std::span<const std::byte> bytes) {
  static const auto table = crcTable();
  std::uint32_t c = 0xffffffffu;
  for (std::byte v : bytes) c = table[(c ^ std::to_integer<std::uint32_t>(v)) & 0xff] ^ (c >> 8);
  return c ^ 0xffffffffu;
}

Read StoredZip::read(std::span<const std::byte> b) {
  const bool zipStart = b.size() >= 4 && u32(b, 0) == kLocalHeaderSignature;
  const auto end = findEnd(b);
  if (!end) {
    return Read::failure(zipStart ? "it is truncated: the zip directory at its end is missing"
                                  : "it is not a bundle: " + kindOf(b));
  }
  const std::size_t count = u16(b, *end + 10);
  const std::size_t directorySize = u32(b, *end + 12), directoryStart = u32(b, *end + 16);
  if (u16(b, *end + 8) == 0xffff || directoryStart == 0xffffffffu) return Read::failure("it is a zip64 archive, which a bundle never is");
  if (directoryStart > *end || *end - directoryStart < directorySize)
    return Read::failure("it is truncated or damaged: its zip directory lies outside the file");
  if (count > kMaxZipEntries) {
    return Read::failure("its zip directory lists " + std::to_string(count) + " entries, more than the " +
                         std::to_string(kMaxZipEntries) + " a bundle may hold");
  }
  std::vector<ZipEntry> entries;
  std::set<std::string> names;
  std::size_t at = directoryStart;
  for (std::size_t i = 0; i < count; ++i) {
    auto entry = readEntry(b, at, directoryStart + directorySize);
    if (!entry) return Read::failure(entry.error());
    if (!names.insert(entry->name).second) return Read::failure("its zip directory lists the entry " + entry->name + " twice");
    entries.push_back(std::move(entry).value());
  }
  return Read::success(std::move(entries));
}

std::vector<std::byte> StoredZip::write(const std::vector<ZipInput>& inputs) {
  std::vector<std::byte> out;
  std::vector<std::uint32_t> offsets;
  for (const auto& input : inputs) {
    offsets.push_back(static_cast<std::uint32_t>(out.size()));
    const auto crc = crc32(input.data);
    const auto size = static_cast<std::uint32_t>(input.data.size());
    put32(out, kLocalHeaderSignature);
    put16(out, kVersionNeeded), put16(out, 0), put16(out, kMethodStored), put16(out, 0), put16(out, kDate1980);
    put32(out, crc), put32(out, size), put32(out, size);
    put16(out, static_cast<std::uint16_t>(input.name.size())), put16(out, 0);
    putText(out, input.name);
    out.insert(out.end(), input.data.begin(), input.data.end());
  }
  const auto directoryStart = static_cast<std::uint32_t>(out.size());
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const auto& input = inputs[i];
    const auto size = static_cast<std::uint32_t>(input.data.size());
    put32(out, kCentralHeaderSignature);
    put16(out, kVersionNeeded), put16(out, kVersionNeeded), put16(out, 0), put16(out, kMethodStored);
    put16(out, 0), put16(out, kDate1980);
    put32(out, crc32(input.data)), put32(out, size), put32(out, size);
    put16(out, static_cast<std::uint16_t>(input.name.size())), put16(out, 0), put16(out, 0), put16(out, 0), put16(out, 0);
    put32(out, 0), put32(out, offsets[i]);
    putText(out, input.name);
  }
  const auto directorySize = static_cast<std::uint32_t>(out.size() - directoryStart);
  put32(out, kEndSignature);
  put16(out, 0), put16(out, 0);
  put16(out, static_cast<std::uint16_t>(inputs.size())), put16(out, static_cast<std::uint16_t>(inputs.size()));
  put32(out, directorySize), put32(out, directoryStart), put16(out, 0);
  return out;
}

}  // namespace kanvel::mediapipe
