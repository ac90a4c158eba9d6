/*
 * Checks crash reports end to end by letting a separate helper process die and inspecting what it
 * left on disk, and checks in this process how the reporter takes and gives back signal handlers.
 * For each table row the end-to-end test makes a fresh home, writes a settings file if the row has
 * one, runs the helper, and compares the wait status and the reports folder with the row. The
 * other tests compare handler snapshots taken around start and close, so the first snapshot has to
 * come before start.
 */
#include "crashreporting/ScratchDirectory.h"
#include "kanvel/BuildInfo.h"
#include "platform/crash/LocalCrashReporter.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>

namespace kanvel {
namespace {

namespace fs = std::filesystem;

// One isolated home per helper run: its own config folder (the app-group suite) and data folder
// (the reports).
class HelperHome {
 public:
  // Wiping the folder first keeps a report left by an earlier run out of this run's count.
  explicit HelperHome(const std::string& name) : root_(testing::scratchDirectory() / name) {
    fs::remove_all(root_);
    fs::create_directories(root_ / "config");
    fs::create_directories(root_ / "data");
  }
  fs::path configDirectory() const { return root_ / "config" / "kanvel"; }
  fs::path reportsDirectory() const { return root_ / "data" / "com.tessaforge.kanvel" / "crash-reports"; }

  // The settings folder is made only here, so a case without a suite starts with no settings file
  // at all.
  void writeSuite(const std::string& json) const {
    fs::create_directories(configDirectory());
    std::ofstream(configDirectory() / "Q4WXH27LBN.group.com.tessaforge.kanvel.json") << json;
  }

  // Runs the helper and answers its raw wait status.
  int run(const std::string& scenario, const std::string& crash) const {
    std::string helper = KANVEL_CRASH_HELPER;
    std::vector<std::string> arguments{helper, scenario, crash};
    // The pointers lead into the strings of arguments, so that vector has to stay unchanged until
    // the spawn returns. The null entry ends the list.
    std::vector<char*> argv;
    for (auto& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    // This is a copy of the environment, so the test process keeps its own. Each g_environ_setenv
    // call takes over the list and may move it, which is why the result is assigned back and only
    // the last one is freed.
    gchar** env = g_get_environ();
    env = g_environ_setenv(env, "HOME", root_.c_str(), TRUE);
    env = g_environ_setenv(env, "XDG_CONFIG_HOME", (root_ / "config").c_str(), TRUE);
    env = g_environ_setenv(env, "XDG_DATA_HOME", (root_ / "data").c_str(), TRUE);
    // In a sanitizer build its own fault handler would end the helper with an exit status instead
    // of the signal; the report is written either way.
    env = g_environ_setenv(env, "ASAN_OPTIONS", "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0", TRUE);
    gint status = -1;
    GError* error = nullptr;
    const bool spawned = g_spawn_sync(nullptr, argv.data(), env, G_SPAWN_STDERR_TO_DEV_NULL, nullptr, nullptr,
                                      nullptr, nullptr, &status, &error);
    g_strfreev(env);
    if (!spawned) {
      // ASSERT macros need a function returning void, so a failed spawn is recorded this way and
      // the caller's check of the status follows.
      ADD_FAILURE() << error->message;
      g_error_free(error);
    }
    return status;
  }

  std::vector<fs::path> reports() const {
    std::vector<fs::path> found;
    std::error_code ec;
    // With an error code, a missing folder gives an empty range instead of an exception, so a run
    // that never made the folder counts as no reports.
    for (const auto& entry : fs::directory_iterator(reportsDirectory(), ec)) found.push_back(entry.path());
    return found;
  }

 private:
  fs::path root_;
};

std::string readFile(const fs::path& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// lstat judges a link itself rather than its target. The mask drops the file type but keeps the
// setuid, setgid and sticky bits, so one of those being set also fails a comparison with 0700.
unsigned modeOf(const fs::path& path) {
  struct stat info{};
  ::lstat(path.c_str(), &info);
  return info.st_mode & 07777;
}

TEST(LocalCrashReporterTest, AHelperCrashLeavesAReportOnlyAfterOptIn) {
  struct Case {
    const char* scenario;
    const char* crash;
    // Without a value no settings file is written, which differs from an empty JSON object.
    std::optional<std::string> suite;
    int signal;
    bool report;
    // Pieces of text that must occur somewhere in the report, in no fixed order.
    std::vector<std::string> lines;
  };
  const std::string release = std::string("release: kanvel@") + build::kShortVersion + "+" + build::kBuildNumber + "\n";
  // An uncaught exception ends in std::terminate, which aborts, hence SIGABRT for that row. A
  // fault on a second thread still kills the whole process with SIGSEGV. The frames piece asks for
  // an address directly under its heading, so an empty list of frames fails.
  const Case cases[] = {
      {"opt-in", "segv", std::nullopt, SIGSEGV, true,
       {release, "tag process: host\n", "tag use_mode: faceLink\n", "signal: 11 SIGSEGV\n", "\nframes:\n0x", "\nmaps:\n", "kanvel_crash_helper\n"}},
      {"opt-in", "abort", std::nullopt, SIGABRT, true, {"signal: 6 SIGABRT\n", "tag process: host\n"}},
      {"opt-in", "exception", std::nullopt, SIGABRT, true, {"signal: 6 SIGABRT\n"}},
      {"opt-in", "thread-segv", std::nullopt, SIGSEGV, true, {"signal: 11 SIGSEGV\n"}},
      {"none", "segv", std::nullopt, SIGSEGV, false, {}},
      {"opt-out", "segv", std::nullopt, SIGSEGV, false, {}},
      {"opt-in-then-out", "segv", std::nullopt, SIGSEGV, false, {}},
      {"extension", "segv", R"({"privacy.crashReportsOptIn": true})", SIGSEGV, true,
       {release, "tag process: cameraExtension\n", "signal: 11 SIGSEGV\n"}},
      {"extension", "segv", R"({})", SIGSEGV, false, {}},
  };
  int index = 0;
  for (const auto& c : cases) {
    // The running index keeps homes apart when scenario and crash repeat: the two extension rows
    // become extension-segv-7 and extension-segv-8.
    const std::string name = std::string(c.scenario) + "-" + c.crash + "-" + std::to_string(index++);
    SCOPED_TRACE(name);
    HelperHome home(name);
    if (c.suite) home.writeSuite(*c.suite);
    const int status = home.run(c.scenario, c.crash);

    // The report never changes how the process ends.
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), c.signal);

    const auto reports = home.reports();
    if (!c.report) {
      EXPECT_TRUE(reports.empty());
      continue;
    }
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(modeOf(home.reportsDirectory()), 0700u);
    EXPECT_EQ(modeOf(reports[0]), 0600u);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(reports[0].filename().string().rfind("crash-", 0), 0u);
    const auto text = readFile(reports[0]);
    EXPECT_EQ(text.rfind("kanvel crash report\n", 0), 0u) << text;
    for (const auto& line : c.lines) EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
    if (std::string(c.scenario) == "extension") {
      EXPECT_EQ(text.find("use_mode"), std::string::npos);
    }
  }
}

// Passing no new action makes sigaction only report the current one.
struct sigaction currentAction(int signo) {
  struct sigaction action{};
  ::sigaction(signo, nullptr, &action);
  return action;
}

TEST(LocalCrashReporterTest, CloseGivesBackThePreviousHandlers) {
  const auto before = currentAction(SIGSEGV);
  const auto beforeAbort = currentAction(SIGABRT);
  platform::crash::LocalCrashReporter reporter;
  platform::crash::ReporterOptions options;
  options.reportsDirectory = testing::scratchDirectory() / "close-reports";
  reporter.start(options);
  ASSERT_TRUE(reporter.isArmed());
  // On Linux sa_handler shares its storage with sa_sigaction, so this comparison notices a handler
  // of either form.
  EXPECT_NE(currentAction(SIGSEGV).sa_handler, before.sa_handler);

  reporter.close();
  EXPECT_FALSE(reporter.isArmed());
  EXPECT_EQ(currentAction(SIGSEGV).sa_handler, before.sa_handler);
  EXPECT_EQ(currentAction(SIGABRT).sa_handler, beforeAbort.sa_handler);

  // A closed reporter can be started again.
  reporter.start(options);
  EXPECT_TRUE(reporter.isArmed());
  reporter.close();
}

TEST(LocalCrashReporterTest, RefusesAReportsFolderThatIsALink) {
  const auto root = testing::scratchDirectory() / "link-reports";
  // Creating the link fails if one is already there from an earlier run. remove_all deletes a link
  // itself and does not follow it.
  fs::remove_all(root);
  fs::create_directories(root / "elsewhere");
  fs::create_directory_symlink(root / "elsewhere", root / "crash-reports");
  const auto before = currentAction(SIGSEGV);
  platform::crash::LocalCrashReporter reporter;
  platform::crash::ReporterOptions options;
  options.reportsDirectory = root / "crash-reports";
  reporter.start(options);
  EXPECT_FALSE(reporter.isArmed());
  EXPECT_EQ(currentAction(SIGSEGV).sa_handler, before.sa_handler);
  // Nothing may have been written through the link into its target.
  EXPECT_TRUE(fs::is_empty(root / "elsewhere"));
}

}  // namespace
}  // namespace kanvel
