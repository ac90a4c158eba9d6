#include "video/NDIRuntime.h"

#include "platform/log/Log.h"

#include <climits>
#include <cstdlib>
#include <dlfcn.h>
#include <sys/stat.h>

namespace kanvel {
namespace {

constexpr const char* kLogCategory = "NDI";

bool ownerTrusted(const struct stat& info, uid_t trustedOwner) { return info.st_uid == 0 || info.st_uid == trustedOwner; }

bool writableByOthers(const struct stat& info) { return (info.st_mode & (S_IWGRP | S_IWOTH)) != 0; }

std::optional<NDIRuntime::Refusal> refusalForEntry(const std::filesystem::path& path, uid_t trustedOwner, bool folder) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return NDIRuntime::Refusal::missing;
  if (folder ? !S_ISDIR(info.st_mode) : !S_ISREG(info.st_mode)) return NDIRuntime::Refusal::notARegularFile;
  if (!ownerTrusted(info, trustedOwner)) return NDIRuntime::Refusal::untrustedOwner;
  // A shared folder with the sticky bit (such as /tmp) lets others add entries but not rename or
  // remove ours, and the entry below it on the path has already been found trusted.
  const bool sticky = folder && (info.st_mode & S_ISVTX) != 0;
  if (writableByOthers(info) && !sticky) return NDIRuntime::Refusal::writableByOthers;
  return std::nullopt;
}

const char* refusalText(NDIRuntime::Refusal refusal) {
  switch (refusal) {
    case NDIRuntime::Refusal::missing: return "missing";
    case NDIRuntime::Refusal::untrustedOwner: return "not owned by root";
    case NDIRuntime::Refusal::writableByOthers: return "writable by others";
    case NDIRuntime::Refusal::notARegularFile: return "not a regular file";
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
  char resolved[PATH_MAX];
  if (::realpath(candidate.c_str(), resolved) == nullptr) return Refusal::missing;
  realPath = resolved;
  if (auto refusal = refusalForEntry(realPath, trustedOwner, false)) return refusal;
  for (auto folder = realPath.parent_path(); ; folder = folder.parent_path()) {
    if (auto refusal = refusalForEntry(folder, trustedOwner, true)) return refusal;
    if (folder == folder.root_path()) break;
  }
  return std::nullopt;
}

bool NDIRuntime::load(const std::vector<std::filesystem::path>& candidates, uid_t trustedOwner) {
  if (handle_ != nullptr) return true;
  // Every place that shows NDI asks again (the wizard, the settings, each start): a search that ends
  // as the one before did says nothing new and is not logged again.
  std::vector<std::string> lines;
  auto report = [this, &lines] {
    if (lines != lastReport_) {
      for (const auto& line : lines) log::error(kLogCategory, line);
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
      for (const auto& line : lines) log::error(kLogCategory, line);
      lastMiss_.reset();
      log::info(kLogCategory, "Loaded NDI from " + realPath.string());
      return true;
    }
    if (!lastMiss_) lastMiss_ = Miss{realPath, std::nullopt, lines.back()};
  }
  lines.push_back("libndi.so.6 not found");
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
