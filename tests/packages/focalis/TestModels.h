#pragma once

#include "support/TempDir.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace kanvel::testing {

// Writes a stand-in model with make_test_model.py under Debian's python3 (which has the onnx module,
// whatever python3 comes first on PATH). Answers an empty path when the script fails.
inline std::filesystem::path makeTestModel(const std::filesystem::path& out, const std::string& arguments) {
  const std::string command = "/usr/bin/python3 '" KANVEL_TEST_MODEL_SCRIPT "' '" + out.string() + "' " + arguments;
  if (std::system(command.c_str()) != 0) return {};
  return out;
}

// An opaque BGRA frame whose content does not matter to the stand-in models.
struct TestFrame {
  int64_t width, height;
  std::vector<uint8_t> pixels;

  TestFrame(int64_t w, int64_t h) : width(w), height(h), pixels(static_cast<size_t>(w * h * 4)) {
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 31 % 251);
  }
};

}  // namespace kanvel::testing
