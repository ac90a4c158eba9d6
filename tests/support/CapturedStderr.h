#pragma once

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "support/TempDir.h"

namespace kanvel::testing {

// Standard error sent to a file while this lives, so that a test reads the log lines the code under
// test wrote there: with KANVEL_LOG set, as ctest sets it, the log writes each line to standard
// error with its domain and level ("kanvel-video-INFO", "kanvel-video-CRITICAL").
class CapturedStderr {
 public:
  CapturedStderr() : path_(folder_.path() / "stderr") {
    std::fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    const int file = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(file, STDERR_FILENO);
    ::close(file);
  }
  ~CapturedStderr() {
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }
  CapturedStderr(const CapturedStderr&) = delete;
  CapturedStderr& operator=(const CapturedStderr&) = delete;

  std::string text() const {
    std::fflush(stderr);
    std::ifstream stream(path_);
    std::stringstream text;
    text << stream.rdbuf();
    return text.str();
  }

 private:
  TempDir folder_;
  std::filesystem::path path_;
  int saved_ = -1;
};

}  // namespace kanvel::testing
