// Writes the bridge golden files: build the target stage_bridge_golden_generator and run it with the
// folder to write into (tests/data/stage). Run it only when the frame format changes on purpose.
#include "stage/BridgeGoldenCases.h"

#include <filesystem>
#include <fstream>
#include <iostream>

int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::cerr << "usage: " << argv[0] << " <output folder>\n";
    return 2;
  }
  for (const auto& c : kanvel::stage_golden::goldenCases()) {
    const kanvel::BridgeBytes bytes = c.encode();
    std::ofstream out(std::filesystem::path(argv[1]) / c.file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
      std::cerr << "cannot write " << c.file << "\n";
      return 1;
    }
    std::cout << c.file << " " << bytes.size() << " bytes\n";
  }
  return 0;
}
