#pragma once

// CPU time of this process and of its children (the web engine's web and network processes), read
// from /proc, with the wall time it was taken at.
#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace kanvel::bench {

struct ProcessTimes {
  double cpuSeconds = 0;   // user plus system
  double wallSeconds = 0;  // steady clock

  // The engine starts its web process inside a sandbox launcher, so it is a grandchild: every
  // descendant counts, not only the children.
  static ProcessTimes ofSelfAndChildren() {
    ProcessTimes times;
    times.wallSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    struct Entry {
      long parent = 0;
      double seconds = 0;
    };
    std::map<long, Entry> all;
    const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return times;
    while (dirent* entry = readdir(proc)) {
      const std::string pid = entry->d_name;
      if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
      std::ifstream file("/proc/" + pid + "/stat");
      std::string line;
      if (!std::getline(file, line)) continue;
      const auto close = line.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream fields(line.substr(close + 2));
      std::string state, skip;
      long parent = 0;
      fields >> state >> parent;
      for (int i = 0; i < 9; ++i) fields >> skip;
      double utime = 0, stime = 0;
      fields >> utime >> stime;
      all[std::stol(pid)] = Entry{parent, (utime + stime) / tick};
    }
    closedir(proc);
    const long self = getpid();
    for (const auto& [pid, entry] : all) {
      for (long at = pid; at > 1;) {
        if (at == self) {
          times.cpuSeconds += entry.seconds;
          break;
        }
        const auto up = all.find(at);
        if (up == all.end()) break;
        at = up->second.parent;
      }
    }
    return times;
  }
};

}  // namespace kanvel::bench
