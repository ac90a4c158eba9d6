#include "platform/sysext/ProcessExtensionManager.h"

#include "platform/dispatch/MainThread.h"
#include "support/ChildDescriptors.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <sstream>
#include <sys/stat.h>
#include <chrono>
#include <map>
#include <thread>
#include <sys/socket.h>
#include <unistd.h>

namespace kanvel::sysext {
namespace {

const std::string kUnit = ProcessExtensionManager::kUnitName;

// What a delegate heard, in order; `records` counts the properties found.
struct Heard {
  RequestID request = 0;
  std::string what;
  std::string error;
  size_t records = 0;
  bool operator==(const Heard&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Heard& h) {
  return out << h.request << " " << h.what << " '" << h.error << "' " << h.records;
}

struct RecordingDelegate final : RequestDelegate {
  std::vector<Heard> heard;
  void requestNeedsUserApproval(RequestID request) override { heard.push_back({request, "approval", "", 0}); }
  void requestDidFinish(RequestID request) override { heard.push_back({request, "finish", "", 0}); }
  void requestDidFail(RequestID request, const std::string& error) override {
    heard.push_back({request, "fail", error, 0});
  }
  void requestFoundProperties(RequestID request, const std::vector<ExtensionProperties>& properties) override {
    heard.push_back({request, "properties", "", properties.size()});
  }
};

// A `systemctl` first on PATH. It logs its arguments; a file "fail-<verb>" makes that verb exit 1,
// and "hold-<verb>" makes it write its process id to the FIFO "held" and wait for a line on the FIFO
// "release" (for 20 s at most, so that a manager that waits for it in the caller fails instead of
// hanging).
constexpr const char* kFakeSystemctl = R"sh(#!/bin/bash
dir="$(dirname "$0")"
printf '%s\n' "$*" >> "$dir/log"
verb="$2"
if [ -e "$dir/hold-$verb" ]; then
  echo $$ > "$dir/held"
  read -t 20 line < "$dir/release"
fi
if [ -e "$dir/fail-$verb" ]; then exit 1; fi
exit 0
)sh";

class ProcessExtensionManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(bin());
    std::ofstream(bin() / "systemctl") << kFakeSystemctl;
    std::filesystem::permissions(bin() / "systemctl", std::filesystem::perms::owner_all);
    ASSERT_EQ(::mkfifo((bin() / "held").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((bin() / "release").c_str(), 0600), 0);
    // Held open both ways by the test, so that neither the fake nor the test ever blocks opening
    // them and a line written before the other side reads stays in the FIFO.
    held_ = ::open((bin() / "held").c_str(), O_RDWR | O_CLOEXEC);
    release_ = ::open((bin() / "release").c_str(), O_RDWR | O_CLOEXEC);
    const char* path = std::getenv("PATH");
    savedPath_ = path ? path : "";
    ::setenv("PATH", (bin().string() + ":" + savedPath_).c_str(), 1);
    // Never run: the fake systemctl only logs. It is there because nothing is started that is not.
    std::ofstream(folder_ / "kanvel-camera-extension") << "#!/bin/sh\nexit 0\n";
    std::filesystem::permissions(folder_ / "kanvel-camera-extension", std::filesystem::perms(0755));
    manager_ = std::make_unique<ProcessExtensionManager>(folder_ / "kanvel-camera-extension", units());
  }
  void TearDown() override {
    manager_.reset();
    ::setenv("PATH", savedPath_.c_str(), 1);
    ::close(held_);
    ::close(release_);
  }

  std::filesystem::path bin() const { return folder_ / "bin"; }
  std::filesystem::path units() const { return folder_ / "units"; }
  void make(const std::string& file) { std::ofstream(bin() / file) << ""; }

  std::vector<std::string> log() const {
    std::ifstream in(bin() / "log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  int heldCommand() {
    std::string text;
    for (char c = 0; ::read(held_, &c, 1) == 1 && c != '\n';) text += c;
    return std::stoi(text);
  }
  void releaseCommand() { ASSERT_EQ(::write(release_, "go\n", 3), 3); }
  void answerAll(size_t count) {
    platform::MainThread::runUntil([&] { return delegate_.heard.size() >= count; });
  }

  testing::TempDir folder_;
  RecordingDelegate delegate_;
  std::unique_ptr<ProcessExtensionManager> manager_;
  int held_ = -1;
  int release_ = -1;
  std::string savedPath_;
};

TEST_F(ProcessExtensionManagerTest, RequestsRunTheseCommandsInOrder) {
  struct Case {
    const char* name;
    std::vector<RequestKind> requests;
    std::vector<std::string> commands;
    std::vector<Heard> answers;
    bool unitInstalled;
  };
  const std::vector<Case> cases = {
      // One start that also replaces a running copy: the extension's clients see no second start.
      {"activation",
       {RequestKind::activation, RequestKind::properties},
       {"--user show-environment", "--user daemon-reload", "--user enable " + kUnit, "--user restart " + kUnit},
       {{1, "finish", "", 0}, {2, "properties", "", 1}},
       true},
      // An activation over an installed copy replaces it, again with a single restart.
      {"activation over an installed copy",
       {RequestKind::activation, RequestKind::activation},
       {"--user show-environment", "--user daemon-reload", "--user enable " + kUnit, "--user restart " + kUnit,
        "--user daemon-reload", "--user enable " + kUnit, "--user restart " + kUnit},
       {{1, "finish", "", 0}, {2, "finish", "", 0}},
       true},
      {"deactivation after activation",
       {RequestKind::activation, RequestKind::deactivation, RequestKind::properties},
       {"--user show-environment", "--user daemon-reload", "--user enable " + kUnit, "--user restart " + kUnit,
        "--user disable --now " + kUnit, "--user daemon-reload"},
       {{1, "finish", "", 0}, {2, "finish", "", 0}, {3, "properties", "", 0}},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(bin() / "log");
    std::filesystem::remove_all(units());
    delegate_.heard.clear();
    manager_ = std::make_unique<ProcessExtensionManager>(folder_ / "kanvel-camera-extension", units());
    RequestID id = 1;
    for (auto kind : c.requests) manager_->submit(id++, kind, delegate_);
    answerAll(c.answers.size());
    EXPECT_EQ(delegate_.heard, c.answers);
    EXPECT_EQ(log(), c.commands);
    EXPECT_EQ(std::filesystem::exists(units() / kUnit), c.unitInstalled);
  }
}

// The main loop goes on while systemctl waits: the fake is released only by a main-thread task
// posted after the submit, so a manager that waited inside submit answers before that task runs.
TEST_F(ProcessExtensionManagerTest, TheMainLoopRunsWhileACommandWaits) {
  make("hold-daemon-reload");
  manager_->submit(1, RequestKind::activation, delegate_);
  platform::MainThread::post([&] {
    delegate_.heard.push_back({0, "main-thread task", "", 0});
    releaseCommand();
  });
  answerAll(2);
  EXPECT_EQ(delegate_.heard, (std::vector<Heard>{{0, "main-thread task", "", 0}, {1, "finish", "", 0}}));
}

TEST_F(ProcessExtensionManagerTest, AFailedCommandFailsTheActivationWithItsName) {
  struct Case {
    const char* failing;
    std::string error;
    size_t commandsRun;
  };
  const std::vector<Case> cases = {
      {"daemon-reload", "systemctl --user could not start the camera extension: daemon-reload exited with status 1", 2},
      {"enable", "systemctl --user could not start the camera extension: enable exited with status 1", 3},
      {"restart", "systemctl --user could not start the camera extension: restart exited with status 1", 4},
  };
  RequestID id = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failing);
    std::filesystem::remove(bin() / "log");
    delegate_.heard.clear();
    make(std::string("fail-") + c.failing);
    manager_ = std::make_unique<ProcessExtensionManager>(folder_ / "kanvel-camera-extension", units());
    manager_->submit(id, RequestKind::activation, delegate_);
    answerAll(1);
    EXPECT_EQ(delegate_.heard, (std::vector<Heard>{{id, "fail", c.error, 0}}));
    EXPECT_EQ(log().size(), c.commandsRun) << "nothing runs after the failed command";
    std::filesystem::remove(bin() / (std::string("fail-") + c.failing));
    ++id;
  }
}

TEST_F(ProcessExtensionManagerTest, DestroyingTheManagerMidRequestKillsTheCommandAndAnswersNothing) {
  make("hold-daemon-reload");
  manager_->submit(1, RequestKind::activation, delegate_);
  manager_->submit(2, RequestKind::properties, delegate_);
  const int pid = heldCommand();
  manager_.reset();
  EXPECT_EQ(::kill(pid, 0), -1) << "the held systemctl was killed and reaped";
  EXPECT_EQ(errno, ESRCH);
  // Whatever the gone manager might have posted was posted before this marker.
  bool marker = false;
  platform::MainThread::post([&] { marker = true; });
  platform::MainThread::runUntil([&] { return marker; });
  EXPECT_TRUE(delegate_.heard.empty());
  EXPECT_EQ(log(), (std::vector<std::string>{"--user show-environment", "--user daemon-reload"}))
      << "neither the rest of the activation nor the queued request ran";
}

// The service runs with this user's rights: a program someone else could replace, or one that is not
// there, is not started, and no systemctl runs for it.
TEST_F(ProcessExtensionManagerTest, AProgramTheTrustRuleRefusesIsNotStarted) {
  const std::filesystem::path open = folder_ / "open";
  std::filesystem::create_directories(open);
  std::filesystem::permissions(open, std::filesystem::perms(0775));
  std::filesystem::copy_file(folder_ / "kanvel-camera-extension", open / "kanvel-camera-extension");
  struct Case {
    std::filesystem::path program;
    std::string error;
  };
  const Case cases[] = {
      {open / "kanvel-camera-extension",
       "the camera extension was refused: writable by other users: " + std::filesystem::canonical(open).string()},
      {folder_ / "missing" / "kanvel-camera-extension",
       "the camera extension was refused: not found: " + (folder_ / "missing").string()},
  };
  RequestID id = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    delegate_.heard.clear();
    manager_ = std::make_unique<ProcessExtensionManager>(c.program, units());
    manager_->submit(id, RequestKind::activation, delegate_);
    answerAll(1);
    EXPECT_EQ(delegate_.heard, (std::vector<Heard>{{id, "fail", c.error, 0}}));
    EXPECT_FALSE(std::filesystem::exists(units() / kUnit));
    ++id;
  }
  std::filesystem::permissions(open, std::filesystem::perms(0755));
}

// Without a user service manager the camera service runs as this process's child. It gets its
// standard streams and nothing else of the process that starts it: the application holds the sample
// clip open through GStreamer and sockets of the display, the bus and the camera device, some
// without close-on-exec; here a file and a socket pair stand for them.
TEST_F(ProcessExtensionManagerTest, TheServiceStartedAsAChildHoldsNothingOfThisProcess) {
  std::ofstream(folder_ / "clip.avi") << "stands for the sample clip";
  const int file = ::open((folder_ / "clip.avi").c_str(), O_RDONLY);  // without O_CLOEXEC, on purpose
  int sockets[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
  // The service is this test program again, listing what it holds (support/ChildDescriptors.h).
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
  const std::filesystem::path service = folder_ / "service" / "kanvel-camera-extension";
  std::filesystem::create_directories(service.parent_path());
  std::ofstream(service) << "#!/bin/sh\nexec '" << self.string() << "'\n";
  std::filesystem::permissions(service, std::filesystem::perms(0755));
  const std::filesystem::path listing = folder_ / "held-by-service";
  ::setenv(kanvel::testing::kListDescriptorsVariable, listing.c_str(), 1);
  manager_ = std::make_unique<ProcessExtensionManager>(service, units(), ProcessExtensionManager::Mode::childProcess);
  manager_->submit(1, RequestKind::activation, delegate_);
  answerAll(1);
  ::unsetenv(kanvel::testing::kListDescriptorsVariable);
  ASSERT_EQ(delegate_.heard, (std::vector<Heard>{{1, "finish", "", 0}}));
  // Another program: there is no event to wait on, so its file is looked for until it is there.
  for (int tries = 0; tries < 1000 && !(std::filesystem::exists(listing) && std::filesystem::file_size(listing) > 0); ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }

  const std::map<int, std::string> held = kanvel::testing::readChildDescriptors(listing);
  for (const auto& [fd, target] : held) {
    EXPECT_LE(fd, 2) << "the service holds " << target << " as " << fd;
    for (int ours : {file, sockets[0], sockets[1]}) EXPECT_NE(target, kanvel::testing::descriptorTarget(ours)) << fd;
  }
  EXPECT_FALSE(held.empty());
  for (int fd : {file, sockets[0], sockets[1]}) ::close(fd);
}

// Without a user service manager nothing starts an installed service at the next login: the next
// run of the application does, as soon as it asks for the service's state. Each run used to say
// "not installed" again for a service it had installed and started itself.
TEST_F(ProcessExtensionManagerTest, AServiceInstalledAsAChildIsStartedAgainByTheNextRun) {
  const std::filesystem::path starts = folder_ / "starts";
  const std::filesystem::path service = folder_ / "service" / "kanvel-camera-extension";
  std::filesystem::create_directories(service.parent_path());
  std::ofstream(service) << "#!/bin/sh\necho started >> '" << starts.string() << "'\nexec sleep 30\n";
  std::filesystem::permissions(service, std::filesystem::perms(0755));
  auto startsSoFar = [&] {
    std::ifstream in(starts);
    size_t lines = 0;
    for (std::string line; std::getline(in, line);) ++lines;
    return lines;
  };
  auto waitForStarts = [&](size_t count) {
    for (int tries = 0; tries < 500 && startsSoFar() < count; ++tries) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return startsSoFar();
  };
  auto nextRun = [&] {
    manager_ = std::make_unique<ProcessExtensionManager>(service, units(), ProcessExtensionManager::Mode::childProcess);
  };

  nextRun();
  manager_->submit(1, RequestKind::activation, delegate_);
  answerAll(1);
  ASSERT_EQ(waitForStarts(1), 1u);

  nextRun();  // the application quit (its child went with it) and was started again
  manager_->submit(2, RequestKind::properties, delegate_);
  answerAll(2);
  EXPECT_EQ(delegate_.heard.back(), (Heard{2, "properties", "", 1})) << "the install is remembered";
  EXPECT_EQ(waitForStarts(2), 2u) << "the installed service was not started again";
  manager_->submit(3, RequestKind::properties, delegate_);
  answerAll(3);
  EXPECT_EQ(startsSoFar(), 2u) << "a running child is not started twice";

  manager_->submit(4, RequestKind::deactivation, delegate_);
  answerAll(4);
  nextRun();
  manager_->submit(5, RequestKind::properties, delegate_);
  answerAll(5);
  EXPECT_EQ(delegate_.heard.back(), (Heard{5, "properties", "", 0})) << "a removed service stays removed";
  EXPECT_EQ(startsSoFar(), 2u);
}

// systemd splits ExecStart at spaces and expands % specifiers: a checkout at any path starts.
TEST(ProcessExtensionManagerUnit, TheProgramIsOneWordOfExecStart) {
  const std::pair<std::string, std::string> cases[] = {
      {"/home/ada/.local/bin/kanvel-camera-extension", "\"/home/ada/.local/bin/kanvel-camera-extension\""},
      {"/home/ada/My Apps/bin/kanvel-camera-extension", "\"/home/ada/My Apps/bin/kanvel-camera-extension\""},
      {"/srv/100%/a\"b\\c", "\"/srv/100%%/a\\\"b\\\\c\""},
  };
  for (const auto& [path, word] : cases) EXPECT_EQ(ProcessExtensionManager::execStartWord(path), word) << path;
  ProcessExtensionManager manager("/opt/My Apps/bin/kanvel-camera-extension", "/nonexistent", ProcessExtensionManager::Mode::childProcess);
  EXPECT_NE(manager.unitText().find("\nExecStart=\"/opt/My Apps/bin/kanvel-camera-extension\"\n"), std::string::npos)
      << manager.unitText();
}

}  // namespace
}  // namespace kanvel::sysext
