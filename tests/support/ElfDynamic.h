#pragma once

#include <gtest/gtest.h>

#include <elf.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace kanvel::testing {

// What the loader reads of an ELF file's dynamic section: the libraries it needs (DT_NEEDED) and the
// folders it names for them (DT_RUNPATH, DT_RPATH, colon-separated as written).
struct ElfDynamic {
  std::vector<std::string> needed;
  std::vector<std::string> runpath;
  std::vector<std::string> rpath;
};

namespace elf_detail {

// `count` bytes of `file` from `offset`, or fewer at its end.
inline std::string readAt(std::ifstream& file, uint64_t offset, uint64_t count) {
  std::string bytes(count, '\0');
  file.clear();
  file.seekg(static_cast<std::streamoff>(offset));
  file.read(bytes.data(), static_cast<std::streamsize>(count));
  bytes.resize(static_cast<size_t>(file.gcount()));
  return bytes;
}

template <class T>
T recordAt(const std::string& bytes, size_t offset) {
  T record{};
  if (offset + sizeof(T) <= bytes.size()) std::memcpy(&record, bytes.data() + offset, sizeof(T));
  return record;
}

inline std::vector<std::string> splitPath(const std::string& list) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t colon; (colon = list.find(':', start)) != std::string::npos; start = colon + 1) parts.push_back(list.substr(start, colon - start));
  parts.push_back(list.substr(start));
  return parts;
}

}  // namespace elf_detail

// The dynamic section of `path`, or none when it is not an ELF file. Only the headers, the dynamic
// segment and the dynamic string table are read.
inline std::optional<ElfDynamic> readElfDynamic(const std::filesystem::path& path) {
  using namespace elf_detail;
  std::ifstream file(path, std::ios::binary);
  const std::string start = readAt(file, 0, sizeof(Elf64_Ehdr));
  if (start.size() < sizeof(Elf64_Ehdr) || std::memcmp(start.data(), ELFMAG, SELFMAG) != 0) return std::nullopt;
  const auto header = recordAt<Elf64_Ehdr>(start, 0);
  EXPECT_EQ(header.e_ident[EI_CLASS], ELFCLASS64) << path;
  const std::string table = readAt(file, header.e_phoff, uint64_t{header.e_phnum} * header.e_phentsize);
  std::vector<Elf64_Phdr> segments;
  for (size_t i = 0; i < header.e_phnum; ++i) segments.push_back(recordAt<Elf64_Phdr>(table, i * header.e_phentsize));
  // Addresses in the dynamic section are virtual: the loadable segments map them to the file.
  auto fileOffset = [&](uint64_t address) -> std::optional<uint64_t> {
    for (const Elf64_Phdr& p : segments) {
      if (p.p_type == PT_LOAD && address >= p.p_vaddr && address < p.p_vaddr + p.p_filesz) return address - p.p_vaddr + p.p_offset;
    }
    return std::nullopt;
  };
  std::vector<uint64_t> needed;
  std::optional<uint64_t> runpath, rpath, strings;
  uint64_t stringsSize = 0;
  for (const Elf64_Phdr& p : segments) {
    if (p.p_type != PT_DYNAMIC) continue;
    const std::string dynamic = readAt(file, p.p_offset, p.p_filesz);
    for (size_t at = 0; at + sizeof(Elf64_Dyn) <= dynamic.size(); at += sizeof(Elf64_Dyn)) {
      const auto entry = recordAt<Elf64_Dyn>(dynamic, at);
      if (entry.d_tag == DT_NULL) break;
      if (entry.d_tag == DT_NEEDED) needed.push_back(entry.d_un.d_val);
      if (entry.d_tag == DT_RUNPATH) runpath = entry.d_un.d_val;
      if (entry.d_tag == DT_RPATH) rpath = entry.d_un.d_val;
      if (entry.d_tag == DT_STRTAB) strings = fileOffset(entry.d_un.d_ptr);
      if (entry.d_tag == DT_STRSZ) stringsSize = entry.d_un.d_val;
    }
  }
  ElfDynamic result;
  if (needed.empty() && !runpath && !rpath) return result;
  EXPECT_TRUE(strings) << path << " has no dynamic string table";
  if (!strings) return result;
  const std::string text = readAt(file, *strings, stringsSize);
  auto at = [&](uint64_t offset) {
    EXPECT_LT(offset, text.size()) << path;
    return offset < text.size() ? std::string(text.c_str() + offset) : std::string();
  };
  for (uint64_t offset : needed) result.needed.push_back(at(offset));
  if (runpath) result.runpath = splitPath(at(*runpath));
  if (rpath) result.rpath = splitPath(at(*rpath));
  return result;
}

}  // namespace kanvel::testing
