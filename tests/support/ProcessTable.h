#pragma once

#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace kanvel::testing {

// One process as /proc shows it.
struct ProcessEntry {
  pid_t pid = 0;
  pid_t parent = 0;
  std::string name;         // the kernel's short name, at most 15 characters
  std::string commandLine;  // arguments separated by NUL characters
};

// Every process readable now, by id.
inline std::map<pid_t, ProcessEntry> processTable() {
  std::map<pid_t, ProcessEntry> table;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string id = entry.path().filename().string();
    if (id.empty() || id.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // "pid (name) state ppid ...": the name may hold spaces and brackets, so read around its last ')'.
    const auto open = line.find('(');
    const auto close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    ProcessEntry process;
    process.pid = static_cast<pid_t>(std::stol(id));
    process.name = line.substr(open + 1, close - open - 1);
    std::istringstream rest(line.substr(close + 1));
    char state = 0;
    rest >> state >> process.parent;
    std::ifstream cmdline(entry.path() / "cmdline");
    process.commandLine.assign(std::istreambuf_iterator<char>(cmdline), std::istreambuf_iterator<char>());
    table[process.pid] = std::move(process);
  }
  return table;
}

// Whether `pid` runs below `ancestor`, however many launchers stand between them.
inline bool descendsFrom(const std::map<pid_t, ProcessEntry>& table, pid_t pid, pid_t ancestor) {
  for (auto at = table.find(pid); at != table.end() && at->second.parent > 1;) {
    if (at->second.parent == ancestor) return true;
    at = table.find(at->second.parent);
  }
  return false;
}

}  // namespace kanvel::testing
