/*
 * Stands in for the platform's capture layer so that camera code can be tested without hardware. A
 * test fills in the backend's devices and the session state's failure switches, runs the code
 * under test, then reads what was recorded. Every session the backend makes works on the same
 * FakeSessionState, so the test can inspect it without holding the session. Device notifications
 * run synchronously, inside the fire helpers.
 */
#pragma once

#include "platform/capture/CaptureBackend.h"
#include "platform/dispatch/SerialQueue.h"
#include "tracking/records/PlatformExceptionCatcher.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace kanvel::testing {

using namespace platform::capture;

// What the fake session was asked to do, and how it should misbehave.
struct FakeSessionState {
  // Consulted by setInput, setActiveFormat and setFrameDuration; other names have no effect.
  std::set<std::string> throwAt;  // method names that raise a platform exception
  std::map<std::string, InputResult> inputResults;  // by unique id; opened when absent
  bool failToRun = false;
  bool lockFails = false;

  std::optional<CaptureDevice> input;
  std::optional<size_t> activeFormat;
  std::optional<platform::MediaTime> frameDuration;
  // This counter and the next one run on across removeAll() and across sessions, so compare
  // differences when a test configures more than once.
  int presetRequests = 0;
  int configurations = 0;
  bool running = false;
  // Frames arrive only when a test invokes this itself; it is empty before setFrameCallback() and
  // after removeAll().
  FrameCallback callback;

  void maybeThrow(const std::string& method) {
    if (throwAt.count(method)) throw PlatformException(std::string("NSInvalidArgumentException"), method + " refused");
  }
};

class FakeCaptureSession final : public CaptureSession {
 public:
  explicit FakeCaptureSession(std::shared_ptr<FakeSessionState> state) : state_(std::move(state)) {}
  void beginConfiguration() override { ++state_->configurations; }
  // Clears what was configured but keeps the failure switches, so a second attempt fails in the
  // same way as the first.
  void removeAll() override {
    state_->running = false;
    state_->input.reset();
    state_->activeFormat.reset();
    state_->frameDuration.reset();
    state_->callback = nullptr;
  }
  InputResult setInput(const CaptureDevice& device) override {
    // Throws before anything is stored, so a refused call leaves the earlier input in place. A
    // result other than opened does the same.
    state_->maybeThrow("setInput");
    auto it = state_->inputResults.find(device.uniqueID);
    const InputResult result = it == state_->inputResults.end() ? InputResult::opened : it->second;
    if (result == InputResult::opened) state_->input = device;
    return result;
  }
  bool lockForConfiguration() override { return !state_->lockFails; }
  void unlockForConfiguration() override {}
  void setActiveFormat(size_t index) override {
    state_->maybeThrow("setActiveFormat");
    // The index is stored unchecked and later used on the input's formats, so it must be valid for
    // that device.
    state_->activeFormat = index;
  }
  void setFrameDuration(platform::MediaTime duration) override {
    state_->maybeThrow("setFrameDuration");
    state_->frameDuration = duration;
  }
  void setPreset640x480() override { ++state_->presetRequests; }
  void setFrameCallback(FrameCallback callback) override { state_->callback = std::move(callback); }
  void commitConfiguration() override {}
  // Without an opened input the session stays stopped and no error is raised; callers learn of it
  // through isRunning().
  void startRunning() override { state_->running = state_->input && !state_->failToRun; }
  void stopRunning() override { state_->running = false; }
  bool isRunning() const override { return state_->running; }
  int activeWidth() const override {
    if (!state_->input) return 0;
    // A chosen format wins, otherwise the first listed one counts as active. With no input or no
    // formats the size is 0.
    if (state_->activeFormat) return state_->input->formats[*state_->activeFormat].width;
    return state_->input->formats.empty() ? 0 : state_->input->formats.front().width;
  }
  int activeHeight() const override {
    if (!state_->input) return 0;
    if (state_->activeFormat) return state_->input->formats[*state_->activeFormat].height;
    return state_->input->formats.empty() ? 0 : state_->input->formats.front().height;
  }

 private:
  std::shared_ptr<FakeSessionState> state_;
};

// A device list the test edits; notifications fire when the test calls the fire* helpers.
class FakeCaptureBackend final : public CaptureBackend {
 public:
  std::vector<CaptureDevice> devices;
  std::optional<std::string> systemPreferredID;
  std::optional<CaptureDevice> fallbackDefault;
  AccessStatus access = AccessStatus::authorized;
  // Answers requestAccess() alone; accessStatus() keeps returning the access field until the test
  // changes it.
  bool grantOnRequest = true;
  // Keeps every call in order, duplicates included, and does not alter the system preference or
  // notify anyone.
  std::vector<std::string> userPreferredHistory;
  std::shared_ptr<FakeSessionState> session = std::make_shared<FakeSessionState>();

  AccessStatus accessStatus() override { return access; }
  bool requestAccess() override { return grantOnRequest; }
  std::vector<CaptureDevice> discoverDevices() override { return devices; }
  std::optional<CaptureDevice> defaultDevice() override { return fallbackDefault; }
  std::optional<CaptureDevice> systemPreferredCamera() override {
    if (!systemPreferredID) return std::nullopt;
    for (const auto& device : devices)
      if (device.uniqueID == *systemPreferredID) return device;
    CaptureDevice unlisted;  // the platform may prefer a camera discovery does not list
    unlisted.uniqueID = *systemPreferredID;
    return unlisted;
  }
  void setUserPreferredCamera(const std::string& id) override { userPreferredHistory.push_back(id); }

  std::unique_ptr<Registration> watchConnected(std::function<void()> handler) override { return add(connected_, handler); }
  std::unique_ptr<Registration> watchDisconnected(std::function<void()> handler) override { return add(disconnected_, handler); }
  std::unique_ptr<Registration> watchSystemPreferredCamera(std::function<void()> handler) override {
    return add(preferred_, handler);
  }
  // The queue is ignored, so nothing here switches threads.
  std::unique_ptr<CaptureSession> makeSession(platform::SerialQueue&) override {
    return std::make_unique<FakeCaptureSession>(session);
  }

  void fireConnected() { fire(connected_); }
  void fireDisconnected() { fire(disconnected_); }
  void firePreferredChanged() { fire(preferred_); }
  // Falls as registrations are destroyed, which lets a test check that watchers were released.
  size_t watcherCount() const { return connected_->size() + disconnected_->size() + preferred_->size(); }

 private:
  using Handlers = std::map<int, std::function<void()>>;
  // Destroying the token unregisters the handler. It shares ownership of the map, so it may
  // outlive the backend.
  struct Token final : Registration {
    Token(std::shared_ptr<Handlers> handlers, int id) : handlers(std::move(handlers)), id(id) {}
    ~Token() override { handlers->erase(id); }
    std::shared_ptr<Handlers> handlers;
    int id;
  };
  std::unique_ptr<Registration> add(const std::shared_ptr<Handlers>& handlers, std::function<void()> handler) {
    // One counter serves all three maps, and ids are not reused, so a token cannot erase a later
    // handler.
    const int id = nextID_++;
    (*handlers)[id] = std::move(handler);
    return std::make_unique<Token>(handlers, id);
  }
  static void fire(const std::shared_ptr<Handlers>& handlers) {
    // Iterates over a copy, so handlers may add or drop registrations meanwhile. One dropped
    // during the round is still called in it, and one added waits for the next. Order follows
    // registration.
    auto copy = *handlers;
    for (auto& [id, handler] : copy) handler();
  }
  std::shared_ptr<Handlers> connected_ = std::make_shared<Handlers>();
  std::shared_ptr<Handlers> disconnected_ = std::make_shared<Handlers>();
  std::shared_ptr<Handlers> preferred_ = std::make_shared<Handlers>();
  int nextID_ = 1;
};

}  // namespace kanvel::testing
