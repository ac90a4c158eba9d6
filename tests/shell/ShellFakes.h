#pragma once

#include "platform/time/FakeClock.h"
#include "shell/RuntimePorts.h"

#include <algorithm>
#include <string>
#include <vector>

namespace kanvel::testing {

// Records every call in one shared log, so tests can check the order across components.
struct CallLog {
  std::vector<std::string> calls;
  void add(std::string call) { calls.push_back(std::move(call)); }
  bool contains(const std::string& call) const { return std::find(calls.begin(), calls.end(), call) != calls.end(); }
  size_t count(const std::string& call) const { return std::count(calls.begin(), calls.end(), call); }
};

class FakeSender : public OutputSenderControl {
 public:
  FakeSender(CallLog& log, std::string name) : log_(log), name_(std::move(name)) {}
  bool isSending() const override { return sending; }
  void start() override { sending = true; log_.add(name_ + ".start"); }
  void stop() override { sending = false; log_.add(name_ + ".stop"); }
  void send(const TrackingSnapshot&) override {}
  bool sending = false;

 private:
  CallLog& log_;
  std::string name_;
};

class FakeVTubeStudio : public VTubeStudioControl {
 public:
  explicit FakeVTubeStudio(CallLog& log) : log_(log) {}
  VTubeStudioStatusKind statusKind() const override { return status; }
  bool preferConnected() const override { return prefer; }
  void connect() override { prefer = true; status = VTubeStudioStatusKind::connecting; log_.add("vts.connect"); }
  void disconnect() override { prefer = false; status = VTubeStudioStatusKind::disconnected; log_.add("vts.disconnect"); }
  void restoreConnection() override { status = VTubeStudioStatusKind::connecting; log_.add("vts.restore"); }
  void closeConnection() override { status = VTubeStudioStatusKind::disconnected; log_.add("vts.close"); }
  void setAutoReconnect(bool enabled) override { autoReconnect = enabled; }
  VTubeStudioStatusKind status = VTubeStudioStatusKind::disconnected;
  bool prefer = false;
  bool autoReconnect = false;

 private:
  CallLog& log_;
};

class FakeVideoRouting : public VideoRoutingControl {
 public:
  explicit FakeVideoRouting(CallLog& log) : log_(log) {}
  void applyOutputRoute(OutputRoute r) override {
    routes.push_back(r);
    log_.add("route");
  }
  void setMirrorOutput(bool m) override { mirror = m; }
  void setCompositeTransparentOntoBlack(bool c) override { composite = c; }
  void refreshStatus(std::function<void()> done) override {
    log_.add("vcam.refresh");
    done();
  }
  void refreshNDIAvailability() override { log_.add("ndi.refresh"); }
  std::vector<OutputRoute> routes;
  bool mirror = false;
  bool composite = false;

 private:
  CallLog& log_;
};

class FakeFocus : public KeyWindowFocus {
 public:
  bool isEditingText() const override { return editing; }
  void resignFirstResponder() override { ++resigned; }
  bool editing = false;
  int resigned = 0;
};

// What a main window's runtime is handed besides its preferences, mounts and session: the outputs,
// the video routing, the clock and the focus, all fakes that log into one CallLog.
struct FakeRuntimeControls {
  CallLog log;
  FakeSender ifacial{log, "ifacial"};
  FakeSender vmc{log, "vmc"};
  FakeVTubeStudio vts{log};
  FakeVideoRouting video{log};
  time::FakeClock clock;
  FakeFocus focus;
};

}  // namespace kanvel::testing
