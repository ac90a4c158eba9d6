#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result/Result.h"

// The zip archives our bundles are: stored entries only (the graphs do not compress, and a stored
// entry is read in place), no encryption, no zip64. Reading checks every offset against the file,
// so a truncated or damaged archive is refused with what is wrong, never read past its end.
namespace kanvel::mediapipe {

// A bundle holds its manifest, two graphs and a licence; a directory of many more entries is not
// one of ours, and each entry costs its reader a look.
inline constexpr std::size_t kMaxZipEntries = 64;

struct ZipEntry {
  std::string name;
  std::span<const std::byte> data;  // into the archive's bytes
  std::uint32_t crc = 0;            // as the archive records it
  bool intact() const;              // whether the data still has it
};

struct ZipInput {
  std::string name;
  std::span<const std::byte> data;
};

std::uint32_t crc32(std::span<const std::byte> bytes);

class StoredZip {
 public:
  // Entries that view `bytes`, which must outlive them. The error says why the bytes are not a
  // readable archive of stored entries: among the reasons, more than kMaxZipEntries entries, or two
  // entries of one name (which of them a reader took would be up to the reader). The entries' CRCs
  // are not checked here: a reader checks those it has no stronger check for (ZipEntry::intact).
  static Result<std::vector<ZipEntry>, std::string> read(std::span<const std::byte> bytes);

  // An archive of `inputs` in order, every entry stored and dated 1980-01-01, so that the same
  // inputs always give the same bytes.
  static std::vector<std::byte> write(const std::vector<ZipInput>& inputs);
};

}  // namespace kanvel::mediapipe
