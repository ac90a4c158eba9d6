/*
 * Runs an install in two halves: a preparation that checks and copies the file, and an end that
 * commits it to the store and reports. `install` holds the logic for both kinds of file and hands
 * the halves to `runner_`, which decides where they run. The halves share one result holder,
 * filled by the first and read by the second.
 */
#include "stage/AvatarFileIntake.h"

#include "platform/dispatch/MainThread.h"
#include "platform/dispatch/SerialQueue.h"

#include <optional>
#include <utility>

namespace kanvel {

AvatarFileIntake::Runner AvatarFileIntake::inlineRunner() {
  return [](std::function<void()> work, std::function<void()> finish) {
    work();
    finish();
  };
}

AvatarFileIntake::AvatarFileIntake() : queue_(std::make_unique<platform::SerialQueue>("com.tessaforge.kanvel.avatar-files")) {
  // The plain pointer is enough: `runner_` is declared after `queue_` and so goes before it.
  // `weak_` is declared last and goes first, before the queue finishes its work.
  runner_ = [queue = queue_.get()](std::function<void()> work, std::function<void()> finish) {
    queue->post([work = std::move(work), finish = std::move(finish)]() mutable {
      work();
      // Handed over whole: the queue keeps nothing that could end the intake on its own thread.
      platform::MainThread::post(std::move(finish));
    });
  };
}

AvatarFileIntake::AvatarFileIntake(Runner runner) : runner_(std::move(runner)) {}

// The queue finishes the work already posted before it goes; the ends it posts then find the intake
// gone and drop their copies.
AvatarFileIntake::~AvatarFileIntake() = default;

template <class Prepared, class Error>
void AvatarFileIntake::install(std::function<Result<Prepared, Error>()> preparation,
                               std::function<Result<std::string, Error>(const Prepared&)> commit,
                               void (*discard)(const Prepared&), std::function<void(const Result<std::string, Error>&)> done) {
  // Empty until the preparation has run; shared because the two halves are separate functions that
  // may run on different threads.
  auto prepared = std::make_shared<std::optional<Result<Prepared, Error>>>();
  runner_([preparation = std::move(preparation), prepared] { prepared->emplace(preparation()); },
          [self = weak_.weak(), prepared, commit = std::move(commit), discard, done = std::move(done)] {
            if (!prepared->has_value()) return;
            const Result<Prepared, Error>& outcome = **prepared;
            // Checked before `commit`, which uses the store. Only a successful preparation has a
            // copy to discard.
            if (!self) {
              if (outcome.ok()) discard(outcome.value());
              return;
            }
            // A failed preparation skips the commit and passes its own error to `done`.
            const auto installed = outcome.ok() ? commit(outcome.value()) : Result<std::string, Error>::failure(outcome.error());
            if (done) done(installed);
          });
}

// `store.preparation` is called here, on the caller's thread; only the function it returns goes to
// the runner. The store's pointer is held by the commit alone.
void AvatarFileIntake::installModel(VRMAssetStore& store, const std::filesystem::path& source, ModelDone done) {
  install<PreparedVRM, VRMAssetStoreError>(
      store.preparation(source), [store = &store](const PreparedVRM& prepared) { return store->commitUserVRM(prepared); },
      &VRMAssetStore::discard, std::move(done));
}

void AvatarFileIntake::installBackground(BackgroundAssetStore& store, const std::filesystem::path& source,
                                         BackgroundDone done) {
  install<PreparedBackground, BackgroundAssetStoreError>(
      store.preparation(source),
      [store = &store](const PreparedBackground& prepared) { return store->commitUserBackground(prepared); },
      &BackgroundAssetStore::discard, std::move(done));
}

}  // namespace kanvel
