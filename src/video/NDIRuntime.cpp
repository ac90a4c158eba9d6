#include "video/NDIRuntime.h"

#include "platform/files/TrustedLibrary.h"
#include "platform/log/Log.h"

#include <cstdlib>
#include <dlfcn.h>

namespace kanvel {
namespace {

constexpr const char* kLogCategory = "NDI";

const char* refusalText(NDIRuntime::Refusal refusal) {
  switch (refusal) {
    case NDIRuntime::Refusal::missing: return "missing";
    case NDIRuntime::Refusal::untrustedOwner: return "not owned by root";
    case NDIRuntime::Refusal::writableByOthers: return "writable by others";
    case NDIRuntime::Refusal::notARegularFile: return "not a regular file";
    case NDIRuntime::Refusal::notExecutable: return "not executable";
  }
  return "refused";
}

template <class F>
F symbol(void* handle, const char* name) {
  return reinterpret_cast<F>(::dlsym(handle, name));
}

}  // namespace

std::optional<NDIRuntime::Refusal> NDIRuntime::refusalFor(const std::filesystem::path& candidate, uid_t trustedOwner,
                                                          std::filesystem::path& realPath) {
  const files::LibraryCheck check = files::checkLibraryFile(candidate, trustedOwner);
  realPath = check.realPath;
  return check.refusal;
}

bool NDIRuntime::load(const std::vector<std::filesystem::path>& candidates, uid_t trustedOwner) {
  if (handle_ != nullptr) return true;
  // Every place that shows NDI asks again (the wizard, the settings, each start): a search that ends
  // as the one before did says nothing new and is not logged again.
  std::vector<std::string> lines;
  // A runtime that is simply not installed is how this build ships: one info line. One that is there
  // but refused or broken is the user's to fix: a warning each.
  auto report = [this, &lines] {
    if (lines != lastReport_) {
      for (size_t i = 0; i < lines.size(); ++i) {
        log::write(i + 1 == lines.size() ? log::Level::info : log::Level::warning, kLogCategory, lines[i]);
      }
    }
    lastReport_ = std::move(lines);
  };
  lastMiss_.reset();
  for (const auto& candidate : candidates) {
    std::filesystem::path realPath;
    const auto refusal = refusalFor(candidate, trustedOwner, realPath);
    if (refusal == Refusal::missing) continue;
    if (refusal) {
      lines.push_back("NDI runtime refused at " + candidate.string() + ": " + refusalText(*refusal));
      if (!lastMiss_) lastMiss_ = Miss{candidate, refusal, {}};
      continue;
    }
    if (open(realPath, lines)) {
      // No search follows a successful one: the candidates passed over before it are told once.
      for (const auto& line : lines) log::warning(kLogCategory, line);
      lastMiss_.reset();
      log::info(kLogCategory, "Loaded NDI from " + realPath.string());
      return true;
    }
    if (!lastMiss_) lastMiss_ = Miss{realPath, std::nullopt, lines.back()};
  }
  lines.push_back("no NDI runtime (libndi.so.6) is installed: the NDI destination cannot send");
  report();
  return false;
}

bool NDIRuntime::open(const std::filesystem::path& realPath, std::vector<std::string>& lines) {
  // Local binding: the runtime's symbols stay out of the global namespace, where they could
  // shadow or be shadowed by another library's.
  void* handle = ::dlopen(realPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* text = ::dlerror();
    lines.push_back("NDI runtime could not be opened at " + realPath.string() + ": " + (text ? text : "dlopen failed"));
    return false;
  }
  EntryPoints points;
  points.initialize = symbol<ndi::InitializeFunction>(handle, "NDIlib_initialize");
  points.destroy = symbol<ndi::DestroyFunction>(handle, "NDIlib_destroy");
  points.sendCreate = symbol<ndi::SendCreateFunction>(handle, "NDIlib_send_create");
  points.sendDestroy = symbol<ndi::SendDestroyFunction>(handle, "NDIlib_send_destroy");
  points.sendSendVideoV2 = symbol<ndi::SendVideoV2Function>(handle, "NDIlib_send_send_video_v2");
  points.sendGetSourceName = symbol<ndi::SendGetSourceNameFunction>(handle, "NDIlib_send_get_source_name");
  if (points.initialize == nullptr || !points.initialize()) {
    lines.push_back("NDIlib_initialize failed for " + realPath.string());
    ::dlclose(handle);
    return false;
  }
  handle_ = handle;
  entryPoints_ = points;
  loadedPath_ = realPath;
  return true;
}

}  // namespace kanvel
