#pragma once

#include "platform/dispatch/WeakFactory.h"
#include "platform/result/Result.h"
#include "stage/BackgroundAssetStore.h"
#include "stage/VRMAssetStore.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace kanvel {

namespace platform {
class SerialQueue;
}

// Installs the models and backgrounds a user picks without holding up the window. The check and the
// copy read the whole file (hundreds of MB, or a file that never ends), so they run on a queue of their
// own; the end of the install changes the keys and the files the page loads, so it runs on the main
// thread, where the caller hears the result. Installs end in the order they were asked for. Main
// thread only, but for the queue's work, which holds nothing of the intake or the stores.
class AvatarFileIntake {
 public:
  // Runs `work` away from the caller and then `finish` on the main thread.
  using Runner = std::function<void(std::function<void()> work, std::function<void()> finish)>;
  // Both at once on the caller's thread, for tests of the callers.
  static Runner inlineRunner();

  // Work on the queue "com.tessaforge.kanvel.avatar-files", ends through the main loop.
  AvatarFileIntake();
  explicit AvatarFileIntake(Runner runner);
  ~AvatarFileIntake();
  AvatarFileIntake(const AvatarFileIntake&) = delete;
  AvatarFileIntake& operator=(const AvatarFileIntake&) = delete;

  using ModelDone = std::function<void(const Result<std::string, VRMAssetStoreError>&)>;
  using BackgroundDone = std::function<void(const Result<std::string, BackgroundAssetStoreError>&)>;
  // `store` is used only on the main thread and only while the intake lives. An install whose intake
  // is gone when its copy is ready is dropped with its copy, and `done` is not called.
  void installModel(VRMAssetStore& store, const std::filesystem::path& source, ModelDone done);
  void installBackground(BackgroundAssetStore& store, const std::filesystem::path& source, BackgroundDone done);

 private:
  template <class Prepared, class Error>
  void install(std::function<Result<Prepared, Error>()> preparation,
               std::function<Result<std::string, Error>(const Prepared&)> commit, void (*discard)(const Prepared&),
               std::function<void(const Result<std::string, Error>&)> done);

  std::unique_ptr<platform::SerialQueue> queue_;
  Runner runner_;
  WeakFactory<AvatarFileIntake> weak_{this};
};

}  // namespace kanvel
