#pragma once

#include "platform/files/TrustedLibrary.h"
#include "video/NDIRecords.h"

#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace kanvel {

// The NDI runtime library, opened at run time from trusted places only, by the rule every loaded
// library follows (files::checkLibraryFile): the file, every folder above it and every link on the
// way belong to root (or the trusted owner a test names) and none of them can be written by the
// group or others, so nobody but their owner can swap the code we would run. Unlike the
// application's own libraries the trusted owner is root alone: the candidates are system folders.
// Once initialised it stays open for the life of the process.
class NDIRuntime {
 public:
  struct EntryPoints {
    ndi::InitializeFunction initialize = nullptr;
    ndi::DestroyFunction destroy = nullptr;
    ndi::SendCreateFunction sendCreate = nullptr;
    ndi::SendDestroyFunction sendDestroy = nullptr;
    ndi::SendVideoV2Function sendSendVideoV2 = nullptr;
    ndi::SendGetSourceNameFunction sendGetSourceName = nullptr;
  };

  // Why a candidate path was not used.
  using Refusal = files::LibraryRefusal;

  // The first candidate of the last search that was there but not used: its path and the refusal,
  // or, with no refusal, why it would not open or initialise. None: no candidate exists at all.
  struct Miss {
    std::filesystem::path path;
    std::optional<Refusal> refusal;
    std::string detail;
    bool operator==(const Miss&) const = default;
  };

  // Tries the candidates in order; the first that opens and initialises wins. Answers whether a
  // runtime is loaded (it may still lack sender creation).
  bool load(const std::vector<std::filesystem::path>& candidates, uid_t trustedOwner);

  bool isLoaded() const { return handle_ != nullptr; }
  const EntryPoints& entryPoints() const { return entryPoints_; }
  const std::filesystem::path& loadedPath() const { return loadedPath_; }
  // Of the last search that found no runtime; none after a successful one.
  const std::optional<Miss>& lastMiss() const { return lastMiss_; }

  // The candidate's real path when it may be opened, else why not.
  static std::optional<Refusal> refusalFor(const std::filesystem::path& candidate, uid_t trustedOwner,
                                           std::filesystem::path& realPath);

 private:
  bool open(const std::filesystem::path& realPath, std::vector<std::string>& lines);

  void* handle_ = nullptr;
  std::optional<Miss> lastMiss_;
  // The lines of the last search, so that a search ending the same way is not logged again.
  std::vector<std::string> lastReport_;
  EntryPoints entryPoints_;
  std::filesystem::path loadedPath_;
};

}  // namespace kanvel
