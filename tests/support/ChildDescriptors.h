#pragma once

// A test program run again as a child, to tell from inside what a spawned program holds. Started with
// KANVEL_TEST_LIST_DESCRIPTORS naming a file, it writes there one line per descriptor it holds
// ("<number> <what /proc says it names>", leaving out the two it uses to list and write) and ends
// before any test runs. The parent reads the lines back with readChildDescriptors.

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace kanvel::testing {

inline constexpr const char* kListDescriptorsVariable = "KANVEL_TEST_LIST_DESCRIPTORS";

inline bool listDescriptorsIfAsked() {
  const char* out = std::getenv(kListDescriptorsVariable);
  if (out == nullptr) return false;
  const int file = ::open(out, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  DIR* folder = ::opendir("/proc/self/fd");
  if (file < 0 || folder == nullptr) ::_exit(2);
  std::string lines;
  while (const dirent* entry = ::readdir(folder)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const int fd = std::atoi(name.c_str());
    if (fd == file || fd == ::dirfd(folder)) continue;
    char target[512] = {};
    const ssize_t length = ::readlink(("/proc/self/fd/" + name).c_str(), target, sizeof target - 1);
    lines += name + " " + std::string(target, length > 0 ? static_cast<size_t>(length) : 0) + "\n";
  }
  ::closedir(folder);
  const bool written = ::write(file, lines.data(), lines.size()) == static_cast<ssize_t>(lines.size());
  ::close(file);
  ::_exit(written ? 0 : 3);
}

// Runs in every program that includes this header, before main.
inline const bool kListedDescriptors = listDescriptorsIfAsked();

// The lines a child wrote: descriptor number to what it names.
inline std::map<int, std::string> readChildDescriptors(const std::filesystem::path& file) {
  std::map<int, std::string> held;
  std::ifstream in(file);
  int fd = -1;
  std::string target;
  while (in >> fd && std::getline(in >> std::ws, target)) held[fd] = target;
  return held;
}

// What this process's own `fd` names, as the child's lines would say it.
inline std::string descriptorTarget(int fd) {
  char target[512] = {};
  const ssize_t length = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1);
  return std::string(target, length > 0 ? static_cast<size_t>(length) : 0);
}

}  // namespace kanvel::testing
