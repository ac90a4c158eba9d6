// A self-contained driver for fuzz targets written against the libFuzzer entry point, so that the
// same targets build with GCC and run in CTest for a bounded time. It has no coverage feedback: it
// replays the seed corpus, then mutates seeds at random (bit flips, byte edits, insertions,
// deletions, repeats, dictionary tokens, splices) until the time is up.
//
//   target [--seconds=S] [--seed=N] [--max-len=L] [--dict=FILE] [CORPUS_DIR | INPUT_FILE]...
//
// An input file given alone is run once (to reproduce a crash). On a crash the input that caused it
// is written to fuzz-crash-<pid>.bin in the working folder before the process dies.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

// Runs a fuzz target over a seed corpus and then over random variations of it, until a time limit
// passes. The command line decides the path: a single regular file is run once and the program
// ends, otherwise the files of the given folders become the corpus. Each input passes through one
// function that first records its address and size in two globals, because a signal handler has no
// other way to reach the bytes being tested. The handlers must therefore be installed before the
// first input runs.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

using Bytes = std::vector<uint8_t>;

const uint8_t* currentData = nullptr;
size_t currentSize = 0;

// Saves the recorded input, then puts back the default action and raises the same signal again, so
// the process still dies of the original signal and whoever started it sees a failure.
extern "C" void saveCrashingInput(int signal) {
  char name[64];
  std::snprintf(name, sizeof name, "fuzz-crash-%d.bin", static_cast<int>(getpid()));
  int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd >= 0) {
    size_t written = 0;
    // write may take fewer bytes than asked, so the loop carries on from what has been written and
    // gives up on an error or on no progress.
    while (written < currentSize) {
      ssize_t n = write(fd, currentData + written, currentSize - written);
      if (n <= 0) break;
      written += static_cast<size_t>(n);
    }
    close(fd);
  }
  const char message[] = "fuzz driver: crash, input saved to fuzz-crash-<pid>.bin\n";
  (void)!write(STDERR_FILENO, message, sizeof message - 1);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

void installCrashHandlers() {
  for (int signal : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL}) std::signal(signal, saveCrashingInput);
}

// The globals are set before the target is called, so a crash inside it finds this input and not
// the previous one. The bytes must stay alive and unchanged during the call.
void runOne(const Bytes& input) {
  currentData = input.data();
  currentSize = input.size();
  LLVMFuzzerTestOneInput(input.data(), input.size());
}

Bytes readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Each non-empty line becomes one token, byte for byte: quotes and backslashes are kept as they
// stand.
std::vector<Bytes> readDictionary(const std::string& path) {
  std::vector<Bytes> tokens;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) tokens.emplace_back(line.begin(), line.end());
  }
  return tokens;
}

class Mutator {
 public:
  Mutator(uint64_t seed, size_t maxLength, std::vector<Bytes> dictionary, const std::vector<Bytes>& corpus)
      : random_(seed), maxLength_(maxLength), dictionary_(std::move(dictionary)), corpus_(corpus) {}

  // Applies one to eight edits to a copy of a random seed, or to an empty input when there is no
  // corpus. The length limit is enforced once, after the last edit, so an input may outgrow it in
  // between.
  Bytes next() {
    Bytes input = corpus_.empty() ? Bytes{} : corpus_[pick(corpus_.size())];
    size_t edits = 1 + pick(8);
    for (size_t i = 0; i < edits; ++i) mutate(input);
    if (input.size() > maxLength_) input.resize(maxLength_);
    return input;
  }

 private:
  // The distribution includes both its ends, hence bound - 1. A bound of 0 is answered separately,
  // since 0 - 1 would wrap round to the largest size_t.
  size_t pick(size_t bound) { return bound == 0 ? 0 : std::uniform_int_distribution<size_t>(0, bound - 1)(random_); }
  uint8_t byte() { return static_cast<uint8_t>(pick(256)); }

  void mutate(Bytes& input) {
    switch (pick(8)) {
      case 0: if (!input.empty()) input[pick(input.size())] ^= static_cast<uint8_t>(1u << pick(8)); break;
      case 1: if (!input.empty()) input[pick(input.size())] = byte(); break;
      // The + 1 allows an insertion at the very end, and gives an empty input its one valid
      // position, 0.
      case 2: input.insert(input.begin() + pick(input.size() + 1), byte()); break;
      case 3: eraseRange(input); break;
      case 4: repeatRange(input); break;
      case 5: insertToken(input); break;
      case 6: splice(input); break;
      default: setInterestingByte(input); break;
    }
  }

  void eraseRange(Bytes& input) {
    if (input.empty()) return;
    size_t from = pick(input.size());
    // The range stays inside the input: with 10 bytes and from = 7, the minimum is 3, pick gives 0
    // to 2, and count is 1 to 3.
    size_t count = 1 + pick(std::min<size_t>(input.size() - from, 64));
    input.erase(input.begin() + from, input.begin() + from + count);
  }

  void repeatRange(Bytes& input) {
    if (input.empty()) return;
    size_t from = pick(input.size());
    size_t count = 1 + pick(std::min<size_t>(input.size() - from, 32));
    // The piece is copied out first, because inserting into a vector from its own range is not
    // allowed. At most 32 bytes are repeated 16 times, adding up to 512.
    Bytes piece(input.begin() + from, input.begin() + from + count);
    size_t times = 1 + pick(16);
    size_t at = pick(input.size() + 1);
    for (size_t i = 0; i < times; ++i) input.insert(input.begin() + at, piece.begin(), piece.end());
  }

  void insertToken(Bytes& input) {
    if (dictionary_.empty()) return;
    const Bytes& token = dictionary_[pick(dictionary_.size())];
    input.insert(input.begin() + pick(input.size() + 1), token.begin(), token.end());
  }

  void splice(Bytes& input) {
    if (corpus_.empty()) return;
    const Bytes& other = corpus_[pick(corpus_.size())];
    if (other.empty()) return;
    size_t from = pick(other.size());
    size_t count = 1 + pick(other.size() - from);
    input.insert(input.begin() + pick(input.size() + 1), other.begin() + from, other.begin() + from + count);
  }

  void setInterestingByte(Bytes& input) {
    static constexpr uint8_t interesting[] = {0x00, 0x01, 0x7f, 0x80, 0xff, '%', '/', '.', '"', '\\', '{', '['};
    if (!input.empty()) input[pick(input.size())] = interesting[pick(sizeof interesting)];
  }

  std::mt19937_64 random_;
  size_t maxLength_;
  std::vector<Bytes> dictionary_;
  // Held by reference, so the corpus must outlive the mutator.
  const std::vector<Bytes>& corpus_;
};

struct Options {
  double seconds = 10;
  uint64_t seed = 0;
  // Tells an explicit --seed=0 from no seed at all.
  bool seedGiven = false;
  size_t maxLength = 4096;
  std::string dictionary;
  std::vector<std::filesystem::path> inputs;
};

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

Options parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    // The number given to substr is the length of the prefix: 10 for "--seconds=", 7 for
    // "--seed=".
    if (startsWith(arg, "--seconds=")) options.seconds = std::stod(std::string(arg.substr(10)));
    else if (startsWith(arg, "--seed=")) { options.seed = std::stoull(std::string(arg.substr(7))); options.seedGiven = true; }
    else if (startsWith(arg, "--max-len=")) options.maxLength = std::stoul(std::string(arg.substr(10)));
    else if (startsWith(arg, "--dict=")) options.dictionary = std::string(arg.substr(7));
    else options.inputs.emplace_back(arg);
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  Options options = parse(argc, argv);
  installCrashHandlers();
  if (options.inputs.size() == 1 && std::filesystem::is_regular_file(options.inputs[0])) {
    runOne(readFile(options.inputs[0]));
    std::cout << "fuzz driver: ran " << options.inputs[0] << " once without a crash\n";
    return 0;
  }
  std::vector<Bytes> corpus;
  for (const auto& folder : options.inputs) {
    if (!std::filesystem::is_directory(folder)) continue;
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      if (entry.is_regular_file()) files.push_back(entry.path());
    }
    // Directory order is unspecified. Sorting gives each seed a fixed index, so that the same
    // random seed picks the same inputs again.
    std::sort(files.begin(), files.end());
    for (const auto& file : files) corpus.push_back(readFile(file));
  }
  for (const auto& seed : corpus) runOne(seed);

  if (!options.seedGiven) options.seed = std::random_device{}();
  // Flushed at once, so the seed needed to repeat the run is already printed if a mutated input
  // kills the process.
  std::cout << "fuzz driver: seed " << options.seed << ", " << corpus.size() << " corpus inputs\n" << std::flush;
  Mutator mutator(options.seed, options.maxLength, options.dictionary.empty() ? std::vector<Bytes>{} : readDictionary(options.dictionary), corpus);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(options.seconds);
  uint64_t runs = 0;
  // The clock is read only between runs, so a slow input can carry the program past the deadline.
  while (std::chrono::steady_clock::now() < deadline) {
    Bytes input = mutator.next();
    runOne(input);
    ++runs;
  }
  std::cout << "fuzz driver: " << runs << " runs without a crash\n";
  return 0;
}
