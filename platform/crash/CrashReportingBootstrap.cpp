#include "platform/crash/CrashReportingBootstrap.h"

#include "kanvel/BuildInfo.h"
#include "platform/files/AppPaths.h"
#include "platform/log/Log.h"

#include <system_error>

#ifndef KANVEL_CRASH_REPORT_ENDPOINT
#define KANVEL_CRASH_REPORT_ENDPOINT ""
#endif

namespace kanvel {
namespace {

constexpr const char* kTeamGroupID = "Q4WXH27LBN.group.com.tessaforge.kanvel";
constexpr const char* kGroupSuffix = "group.com.tessaforge.kanvel";

bool configDirectoryUsable(const std::filesystem::path& directory) {
  std::error_code ec;
  if (std::filesystem::is_directory(directory, ec)) return true;
  files::createPrivateDirectories(directory, ec);
  return !ec && std::filesystem::is_directory(directory, ec);
}

}  // namespace

CrashReportingBundleInfo CrashReportingBundleInfo::main() {
  return {build::kShortVersion, build::kBuildNumber, std::nullopt};
}

CrashReportingBundleInfo CrashReportingEnvironment::resolvedBundle() const {
  return bundle ? *bundle : CrashReportingBundleInfo::main();
}

std::filesystem::path CrashReportingEnvironment::resolvedConfigDirectory() const {
  return configDirectory.empty() ? files::configDirectory() : configDirectory;
}

platform::crash::CrashReporter& CrashReportingEnvironment::resolvedReporter() const {
  return reporter != nullptr ? *reporter : platform::crash::processCrashReporter();
}

std::string CrashReportingBootstrap::tagValue(ProcessTag process) {
  return process == ProcessTag::host ? "host" : "cameraExtension";
}

std::vector<std::string> CrashReportingBootstrap::candidateAppGroupIDs(const Environment& environment) {
  std::vector<std::string> ids{kTeamGroupID};
  if (auto prefix = environment.resolvedBundle().appIdentifierPrefix) {
    if (prefix->empty() || prefix->back() != '.') *prefix += '.';
    ids.push_back(*prefix + kGroupSuffix);
  }
  ids.push_back(kGroupSuffix);
  return ids;
}

std::unique_ptr<platform::DefaultsDomain> CrashReportingBootstrap::appGroupDefaults(const Environment& environment) {
  const auto directory = environment.resolvedConfigDirectory();
  for (const auto& id : candidateAppGroupIDs(environment)) {
    const bool hasContainer = environment.hasContainer ? environment.hasContainer(id) : configDirectoryUsable(directory);
    if (!hasContainer) continue;
    return std::make_unique<platform::DefaultsDomain>(id, directory);
  }
  return nullptr;
}

std::string CrashReportingBootstrap::releaseName(const BundleInfo& bundle) {
  return std::string(build::kProductName) + "@" + bundle.shortVersion.value_or("0") + "+" +
         bundle.bundleVersion.value_or("0");
}

platform::crash::ReporterOptions CrashReportingBootstrap::startOptions(ProcessTag process, const Environment& environment) {
  const bool host = process == ProcessTag::host;
  platform::crash::ReporterOptions options;
  options.endpoint = environment.endpoint.value_or(KANVEL_CRASH_REPORT_ENDPOINT);
  options.sendDefaultPersonalData = false;
  options.autoSessionTracking = host;
  options.tracesSampleRate = 0.0;
  options.appHangTracking = host;
  options.releaseName = releaseName(environment.resolvedBundle());
  options.debug = false;
  options.reportsDirectory = environment.reportsDirectory.empty() ? files::dataDirectory() / "crash-reports"
                                                                  : environment.reportsDirectory;
  return options;
}

void CrashReportingBootstrap::start(ProcessTag process, const std::optional<std::string>& useMode,
                                    const Environment& environment) {
  auto& reporter = environment.resolvedReporter();
  reporter.start(startOptions(process, environment));
  reporter.setTag("process", tagValue(process));
  if (useMode && !useMode->empty()) reporter.setTag("use_mode", *useMode);
  log::info("crash", "CrashReporting: started (process=" + tagValue(process) + ")");
}

}  // namespace kanvel
