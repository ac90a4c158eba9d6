#include "platform/crash/LocalCrashReporter.h"

#include "platform/files/AppPaths.h"
#include "platform/files/WriteAll.h"
#include "platform/log/Log.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kanvel::platform::crash {
namespace {

constexpr std::string_view kLogCategory = "crash";
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP};
constexpr size_t kSignalCount = sizeof(kFatalSignals) / sizeof(kFatalSignals[0]);
constexpr size_t kHeaderCapacity = 8192;
constexpr int kMaxFrames = 64;

// Everything the signal handler reads is prepared here before it can run, because a handler may
// not allocate, lock or format with stdio. The header is double-buffered: the main thread fills
// the idle copy and then flips `activeHeader`, so a crash on another thread never reads a half
// rewritten header.
struct HandlerState {
  std::atomic<int> directoryFd{-1};
  std::atomic<bool> armed{false};
  std::atomic<bool> handling{false};
  std::atomic<int> activeHeader{0};
  char headers[2][kHeaderCapacity] = {};
  size_t headerLength[2] = {0, 0};
  struct sigaction previous[kSignalCount] = {};
  bool installed = false;
};

HandlerState gState;
alignas(16) char gAlternateStack[64 * 1024];

// Appends text and numbers to a fixed buffer without stdio or allocation.
class SignalSafeWriter {
 public:
  void text(const char* value) {
    while (*value != '\0' && length_ < sizeof(buffer_)) buffer_[length_++] = *value++;
  }
  void decimal(unsigned long long value) {
    char digits[24];
    int count = 0;
    do {
      digits[count++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    while (count > 0 && length_ < sizeof(buffer_)) buffer_[length_++] = digits[--count];
  }
  void signedDecimal(long long value) {
    if (value < 0) {
      text("-");
      decimal(static_cast<unsigned long long>(-(value + 1)) + 1);
    } else {
      decimal(static_cast<unsigned long long>(value));
    }
  }
  void hex(uintptr_t value) {
    static constexpr char kDigits[] = "0123456789abcdef";
    char digits[2 * sizeof(uintptr_t)];
    int count = 0;
    do {
      digits[count++] = kDigits[value & 0xf];
      value >>= 4;
    } while (value != 0);
    text("0x");
    while (count > 0 && length_ < sizeof(buffer_)) buffer_[length_++] = digits[--count];
  }
  const char* data() const { return buffer_; }
  size_t size() const { return length_; }
  void terminate() {
    if (length_ == sizeof(buffer_)) --length_;
    buffer_[length_] = '\0';
  }

 private:
  char buffer_[4096];
  size_t length_ = 0;
};

const char* signalName(int signo) {
  switch (signo) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    case SIGTRAP: return "SIGTRAP";
  }
  return "unknown";
}

int openReportFile(int directory, unsigned long long seconds, pid_t pid) {
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    SignalSafeWriter name;
    name.text("crash-");
    name.decimal(seconds);
    name.text("-");
    name.decimal(static_cast<unsigned long long>(pid));
    if (attempt > 0) {
      name.text("-");
      name.decimal(attempt);
    }
    name.text(".txt");
    name.terminate();
    const int fd = ::openat(directory, name.data(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// The frames are run-time addresses; the mapped executable and libraries let them be resolved
// afterwards (addr2line with the offset into the mapping).
void copyMemoryMap(int fd) {
  const int maps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (maps < 0) return;
  files::writeAll(fd, "maps:\n");
  char chunk[4096];
  size_t copied = 0;
  constexpr size_t kMaxMapBytes = 256 * 1024;
  while (copied < kMaxMapBytes) {
    const ssize_t got = ::read(maps, chunk, sizeof(chunk));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0 || !files::writeAll(fd, std::string_view(chunk, static_cast<size_t>(got)))) break;
    copied += static_cast<size_t>(got);
  }
  ::close(maps);
}

void writeReport(int directory, int signo, const siginfo_t* info) {
  struct timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const pid_t pid = ::getpid();
  const int fd = openReportFile(directory, static_cast<unsigned long long>(now.tv_sec), pid);
  if (fd < 0) return;

  const int header = gState.activeHeader.load(std::memory_order_acquire);
  files::writeAll(fd, std::string_view(gState.headers[header], gState.headerLength[header]));

  SignalSafeWriter body;
  body.text("signal: ");
  body.decimal(static_cast<unsigned>(signo));
  body.text(" ");
  body.text(signalName(signo));
  body.text("\ncode: ");
  body.signedDecimal(info != nullptr ? info->si_code : 0);
  body.text("\naddress: ");
  body.hex(info != nullptr ? reinterpret_cast<uintptr_t>(info->si_addr) : 0);
  body.text("\npid: ");
  body.decimal(static_cast<unsigned long long>(pid));
  body.text("\ntime: ");
  body.decimal(static_cast<unsigned long long>(now.tv_sec));
  body.text("\nframes:\n");
  void* frames[kMaxFrames];
  // backtrace() was called once while arming, so the unwinder is already loaded and this call
  // does not reach the dynamic loader or malloc.
  const int count = ::backtrace(frames, kMaxFrames);
  for (int i = 0; i < count; ++i) {
    body.hex(reinterpret_cast<uintptr_t>(frames[i]));
    body.text("\n");
  }
  files::writeAll(fd, std::string_view(body.data(), body.size()));
  copyMemoryMap(fd);
  ::fsync(fd);
  ::close(fd);
}

int signalIndex(int signo) {
  for (size_t i = 0; i < kSignalCount; ++i) {
    if (kFatalSignals[i] == signo) return static_cast<int>(i);
  }
  return -1;
}

void onFatalSignal(int signo, siginfo_t* info, void*) {
  const int saved = errno;
  // A second fault, on this thread while writing or on another thread at the same time, goes
  // straight to the previous action.
  if (!gState.handling.exchange(true)) {
    const int directory = gState.directoryFd.load();
    if (gState.armed.load() && directory >= 0) writeReport(directory, signo, info);
  }
  if (const int index = signalIndex(signo); index >= 0) ::sigaction(signo, &gState.previous[index], nullptr);
  errno = saved;
  // The signal is blocked while this handler runs, so it is delivered to the restored action as
  // soon as the handler returns; a hardware fault would recur anyway on the faulting instruction.
  ::raise(signo);
}

void installAlternateStack() {
  stack_t current{};
  if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0) return;  // someone else's
  stack_t stack{};
  stack.ss_sp = gAlternateStack;
  stack.ss_size = sizeof(gAlternateStack);
  ::sigaltstack(&stack, nullptr);
}

void installHandlers() {
  void* warmUp[2];
  ::backtrace(warmUp, 2);
  installAlternateStack();
  struct sigaction action{};
  action.sa_sigaction = onFatalSignal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (size_t i = 0; i < kSignalCount; ++i) ::sigaction(kFatalSignals[i], &action, &gState.previous[i]);
  gState.installed = true;
}

void removeHandlers() {
  for (size_t i = 0; i < kSignalCount; ++i) {
    struct sigaction current{};
    ::sigaction(kFatalSignals[i], nullptr, &current);
    // A handler installed after ours stays; it chains to ours, which then passes straight on.
    if ((current.sa_flags & SA_SIGINFO) != 0 && current.sa_sigaction == onFatalSignal) {
      ::sigaction(kFatalSignals[i], &gState.previous[i], nullptr);
    }
  }
  gState.installed = false;
}

// Opens the reports folder, creating it private when missing. Answers -1 for a folder that is a
// link, not a folder, or another user's.
int openReportsDirectory(const std::filesystem::path& path, std::string& problem) {
  std::error_code ec;
  files::createPrivateDirectories(path.parent_path(), ec);
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    problem = "cannot create " + path.string() + ": " + std::strerror(errno);
    return -1;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    problem = "cannot open " + path.string() + ": " + std::strerror(errno);
    return -1;
  }
  struct stat info{};
  if (::fstat(fd, &info) != 0 || info.st_uid != ::geteuid()) {
    ::close(fd);
    problem = path.string() + " belongs to another user";
    return -1;
  }
  if ((info.st_mode & 077) != 0) ::fchmod(fd, 0700);
  return fd;
}

std::string singleLine(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

}  // namespace

LocalCrashReporter::~LocalCrashReporter() { close(); }

void LocalCrashReporter::start(const ReporterOptions& options) {
  std::lock_guard lock(mutex_);
  if (!armed_ && gState.armed.load()) {
    log::error(kLogCategory, "another crash reporter is already armed in this process");
    return;
  }
  std::string problem;
  const int fd = openReportsDirectory(options.reportsDirectory, problem);
  if (fd < 0) {
    log::error(kLogCategory, "crash reports are off: " + problem);
    return;
  }
  options_ = options;
  publishHeader();
  const int old = gState.directoryFd.exchange(fd);
  if (old >= 0) ::close(old);
  if (!gState.installed) installHandlers();
  gState.armed.store(true);
  armed_ = true;
}

void LocalCrashReporter::setTag(const std::string& key, const std::string& value) {
  std::lock_guard lock(mutex_);
  if (!armed_) return;
  tags_[singleLine(key)] = singleLine(value);
  publishHeader();
}

void LocalCrashReporter::close() {
  std::lock_guard lock(mutex_);
  if (!armed_) return;
  gState.armed.store(false);
  removeHandlers();
  const int old = gState.directoryFd.exchange(-1);
  if (old >= 0) ::close(old);
  tags_.clear();
  armed_ = false;
}

bool LocalCrashReporter::isArmed() const {
  std::lock_guard lock(mutex_);
  return armed_;
}

void LocalCrashReporter::publishHeader() {
  std::string header = "kanvel crash report\nrelease: " + singleLine(options_.releaseName) + "\n";
  for (const auto& [key, value] : tags_) header += "tag " + key + ": " + value + "\n";
  if (header.size() > kHeaderCapacity) header.resize(kHeaderCapacity);
  const int idle = 1 - gState.activeHeader.load(std::memory_order_relaxed);
  std::memcpy(gState.headers[idle], header.data(), header.size());
  gState.headerLength[idle] = header.size();
  gState.activeHeader.store(idle, std::memory_order_release);
}

CrashReporter& processCrashReporter() {
  static LocalCrashReporter reporter;
  return reporter;
}

}  // namespace kanvel::platform::crash
