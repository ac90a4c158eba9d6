#pragma once

#include <dlfcn.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

// The test-only side of the MediaPipe test double. Opening the same file again gives the handle the
// package opened, so the script set here is the one its landmarkers see.
class MediaPipeDoubleControl {
 public:
  static std::filesystem::path libraryPath() { return KANVEL_MEDIAPIPE_DOUBLE_PATH; }
  static std::filesystem::path libraryFolder() { return libraryPath().parent_path(); }

  MediaPipeDoubleControl() {
    handle_ = ::dlopen(libraryPath().c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) throw std::runtime_error(std::string("cannot open the MediaPipe double: ") + ::dlerror());
    setScript_ = reinterpret_cast<int (*)(const char*)>(::dlsym(handle_, "MpTestDoubleSetScript"));
    reset_ = reinterpret_cast<void (*)()>(::dlsym(handle_, "MpTestDoubleReset"));
    report_ = reinterpret_cast<const char* (*)()>(::dlsym(handle_, "MpTestDoubleReport"));
    reset_();
  }
  ~MediaPipeDoubleControl() {
    reset_();
    ::dlclose(handle_);
  }
  MediaPipeDoubleControl(const MediaPipeDoubleControl&) = delete;
  MediaPipeDoubleControl& operator=(const MediaPipeDoubleControl&) = delete;

  void setScript(const nlohmann::json& script) {
    if (setScript_(script.dump().c_str()) != 0) throw std::runtime_error("script refused");
  }
  void reset() { reset_(); }
  nlohmann::json report() const { return nlohmann::json::parse(report_()); }

 private:
  void* handle_ = nullptr;
  int (*setScript_)(const char*) = nullptr;
  void (*reset_)() = nullptr;
  const char* (*report_)() = nullptr;
};
