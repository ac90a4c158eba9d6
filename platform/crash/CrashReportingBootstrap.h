#pragma once

#include "platform/crash/CrashReporter.h"
#include "platform/defaults/DefaultsDomain.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kanvel {

// The running executable's version data ("0" stands in for a value that is absent).
struct CrashReportingBundleInfo {
  std::optional<std::string> shortVersion;
  std::optional<std::string> bundleVersion;
  std::optional<std::string> appIdentifierPrefix;
  // From kanvel/BuildInfo.h. A Linux build has no identifier prefix.
  static CrashReportingBundleInfo main();
  bool operator==(const CrashReportingBundleInfo&) const = default;
};

// Whether the system gives the group a container; by default, whether the configuration folder
// exists or can be created.
using CrashReportingContainerProbe = std::function<bool(const std::string& groupID)>;

// What the operations work with. Every empty field means the process's own: the main bundle,
// configDirectory(), the default probe, the local reporter writing to
// <dataDirectory>/crash-reports, and the endpoint of the build's configuration.
struct CrashReportingEnvironment {
  std::optional<CrashReportingBundleInfo> bundle;
  std::filesystem::path configDirectory;
  CrashReportingContainerProbe hasContainer;
  platform::crash::CrashReporter* reporter = nullptr;
  std::filesystem::path reportsDirectory;
  std::optional<std::string> endpoint;

  CrashReportingBundleInfo resolvedBundle() const;
  std::filesystem::path resolvedConfigDirectory() const;
  platform::crash::CrashReporter& resolvedReporter() const;
};

// The part of crash reporting that the application and the camera extension share: where the
// opt-in lives that both processes read (the app-group suite, a defaults domain named after the
// group identifier) and how the crash reporter is started and tagged in each process.
// The caller decides that the user opted in; nothing here stores state between calls.
class CrashReportingBootstrap {
 public:
  enum class ProcessTag { host, cameraExtension };

  using BundleInfo = CrashReportingBundleInfo;
  using ContainerProbe = CrashReportingContainerProbe;
  using Environment = CrashReportingEnvironment;

  static constexpr const char* kOptInKey = "privacy.crashReportsOptIn";

  static std::string tagValue(ProcessTag process);

  static std::vector<std::string> candidateAppGroupIDs(const Environment& environment = {});

  // The suite of the first group that has a container, opened afresh on every call; none when no
  // group qualifies.
  static std::unique_ptr<platform::DefaultsDomain> appGroupDefaults(const Environment& environment = {});

  // Starts the reporter for `process`, then tags it: "process" always, "use_mode" only with a
  // mode that is present and not empty.
  static void start(ProcessTag process, const std::optional<std::string>& useMode,
                    const Environment& environment = {});

  // "kanvel@<short version>+<bundle version>".
  static std::string releaseName(const BundleInfo& bundle = BundleInfo::main());

  // The reporter settings for `process`: session and hang tracking only in the application.
  static platform::crash::ReporterOptions startOptions(ProcessTag process, const Environment& environment = {});

  // The camera extension's start-up step: starts crash reporting when the suite holds the opt-in.
  // Defined only in kanvel_crash_bootstrap_extension, which the application does not link.
  static void applyExtensionStartup(const Environment& environment = {});
};

}  // namespace kanvel
