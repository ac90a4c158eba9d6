#include "video/NDISender.h"

#include "platform/log/Log.h"
#include "settings/L10n.h"
#include "video/FrameConversion.h"
#include "video/OutputNames.h"

namespace kanvel {
namespace {

constexpr const char* kLogCategory = "NDI";

}  // namespace

std::vector<std::filesystem::path> NDISender::candidateLibraryPaths() {
  std::vector<std::filesystem::path> paths;
  for (const char* folder : {"/usr/lib", "/usr/lib/x86_64-linux-gnu", "/usr/local/lib", "/usr/local/lib/x86_64-linux-gnu",
                             "/opt/ndi/lib", "/opt/ndi/lib/x86_64-linux-gnu"}) {
    paths.push_back(std::filesystem::path(folder) / "libndi.so.6");
  }
  return paths;
}

NDISender::NDISender(Options options) : options_(std::move(options)) {
  runtime_.load(options_.candidateLibraryPaths, options_.trustedOwner);
  noteAvailability();
}

void NDISender::noteAvailability() {
  const bool available = runtime_.isLoaded() && runtime_.entryPoints().sendCreate != nullptr;
  std::optional<Unavailability> why;
  if (runtime_.isLoaded() && !available) {
    why = Unavailability{Unavailability::Kind::noSenderCreation, runtime_.loadedPath(), std::nullopt, {}};
  } else if (!available) {
    why = Unavailability{};
    if (const auto& miss = runtime_.lastMiss()) {
      why->kind = miss->refusal ? Unavailability::Kind::refused : Unavailability::Kind::unusable;
      why->path = miss->path;
      why->refusal = miss->refusal;
      why->detail = miss->detail;
    }
  }
  // The reason first, so that whoever follows availability reads the reason that goes with it.
  unavailability = why;
  isAvailable = available;
}

std::string NDISender::unavailableHeadline(const Unavailability& why) {
  using Kind = Unavailability::Kind;
  using Refusal = NDIRuntime::Refusal;
  switch (why.kind) {
    case Kind::notInstalled: return L10n::t("settings.ndi.cannot_start.not_installed");
    case Kind::refused:
      switch (why.refusal.value_or(Refusal::missing)) {
        case Refusal::untrustedOwner: return L10n::t("settings.ndi.cannot_start.not_owned_fmt", why.path.string());
        case Refusal::writableByOthers: return L10n::t("settings.ndi.cannot_start.writable_fmt", why.path.string());
        // A library is opened, never run: the execute bit is asked only of programs.
        case Refusal::notARegularFile:
        case Refusal::notExecutable: return L10n::t("settings.ndi.cannot_start.not_file_fmt", why.path.string());
        case Refusal::missing: break;
      }
      return L10n::t("settings.ndi.cannot_start.not_installed");
    case Kind::unusable: return L10n::t("settings.ndi.cannot_start.unusable_fmt", why.path.string(), why.detail);
    case Kind::noSenderCreation: return L10n::t("settings.ndi.cannot_start.no_sender_fmt", why.path.string());
  }
  return L10n::t("settings.ndi.cannot_start.not_installed");
}

std::string NDISender::unavailableDetail(const std::vector<std::filesystem::path>& candidates) {
  // Six folders one a line would crowd the fixed-size wizard: they are listed in one sentence.
  std::string folders;
  for (const auto& candidate : candidates) folders += (folders.empty() ? "" : ", ") + candidate.parent_path().string();
  return L10n::t("settings.ndi.searched_fmt", folders) + "\n" + L10n::t("settings.ndi.install_hint");
}

std::string NDISender::unavailableHeadline() const {
  const auto& why = unavailability.get();
  return why ? unavailableHeadline(*why) : std::string();
}

std::string NDISender::unavailableDetail() const {
  return unavailability.get() ? unavailableDetail(options_.candidateLibraryPaths) : std::string();
}

NDISender::~NDISender() { stop(); }

std::string NDISender::preferredSourceName() { return output_names::preferred("ndi.sourceName"); }

int64_t NDISender::dropBusyFrames() const { return gate_.refusals(); }

bool NDISender::refreshAvailability() {
  if (isAvailable.get()) return true;
  // A runtime that loaded without sender creation stays loaded and is not looked for again.
  if (!runtime_.isLoaded()) runtime_.load(options_.candidateLibraryPaths, options_.trustedOwner);
  noteAvailability();
  return isAvailable.get();
}

void NDISender::start(const std::string& name) {
  const std::string trimmed = output_names::trimmedOrDefault(name);
  lastError = std::nullopt;
  advertisedSourceName = std::nullopt;
  framesSent = 0;
  if (!refreshAvailability()) {
    // The same words the settings and the wizard show: "not installed" is not true of a runtime
    // that is there but refused.
    lastError = unavailableHeadline();
    return;
  }
  stop();
  // Only after stop(): the previous run's last frame is counted, and its count posted, while stop()
  // drains the queue.
  sentFrames_.restart();
  const auto& points = runtime_.entryPoints();
  const ndi::SendCreate settings{trimmed.c_str(), nullptr, false, false};
  ndi::SendInstance instance = points.sendCreate(&settings);
  {
    std::lock_guard guard(stateLock_);
    sendInstance_ = instance;
    sending_ = instance != nullptr;
  }
  activeSourceName = trimmed;
  if (instance == nullptr) {
    lastError = L10n::t("settings.ndi.start_failed");
    isSending = false;
    return;
  }
  isSending = true;
  const ndi::Source* source = points.sendGetSourceName ? points.sendGetSourceName(instance) : nullptr;
  if (source != nullptr && source->ndiName != nullptr) {
    advertisedSourceName = std::string(source->ndiName);
    log::info(kLogCategory, "NDI send started name=" + trimmed + " advertised=" + source->ndiName);
  } else {
    log::info(kLogCategory, "NDI send started name=" + trimmed);
  }
}

void NDISender::stop() {
  sendQueue_.sync([this] {
    ndi::SendInstance instance = nullptr;
    {
      std::lock_guard guard(stateLock_);
      instance = sendInstance_;
      sendInstance_ = nullptr;
      sending_ = false;
    }
    gate_.release();
    if (instance != nullptr && runtime_.entryPoints().sendDestroy != nullptr) runtime_.entryPoints().sendDestroy(instance);
  });
  isSending = false;
  advertisedSourceName = std::nullopt;
}

bool NDISender::sendRGBA(const FrameBytes& bytes, int64_t width, int64_t height, bool flipVertical, bool mirror) {
  if (!isSending.get()) return false;
  // The video-frame record carries the size and the stride as 32-bit signed values.
  if (!isSendableRGBA(bytes, width, height)) return false;
  if (runtime_.entryPoints().sendSendVideoV2 == nullptr) return false;
  if (!gate_.claimOrLogRefusal(kLogCategory, "NDI")) return false;
  sendQueue_.post([this, bytes, w = static_cast<int>(width), h = static_cast<int>(height), flipVertical, mirror,
                   counted = sentFrames_.target()] {
    sendOnQueue(bytes, w, h, flipVertical, mirror, counted);
    gate_.release();
  });
  return true;
}

uint8_t* NDISender::ensureBuffer(size_t index, size_t capacity) {
  auto& buffer = buffers_[index];
  if (buffer.size() < capacity) buffer.resize(capacity);
  return buffer.data();
}

void NDISender::sendOnQueue(const FrameBytes& rgba, int width, int height, bool flipVertical, bool mirror,
                            WeakRef<SentFrameCounter> counted) {
  ndi::SendInstance instance = nullptr;
  {
    std::lock_guard guard(stateLock_);
    if (!sending_ || sendInstance_ == nullptr) return;
    instance = sendInstance_;
  }
  // Two buffers in turn: the runtime may still read the previous frame's while this one is filled.
  sendBufferIndex_ = 1 - sendBufferIndex_;
  uint8_t* buffer = ensureBuffer(sendBufferIndex_, static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  frame_conversion::rgbaToBGRA(rgba->data(), buffer, width, height, flipVertical, mirror);
  ndi::VideoFrameV2 frame{};
  frame.xres = width;
  frame.yres = height;
  frame.fourCC = ndi::kFourCCBGRA;
  frame.frameRateN = 30;
  frame.frameRateD = 1;
  frame.pictureAspectRatio = static_cast<float>(width) / static_cast<float>(height < 1 ? 1 : height);
  frame.frameFormatType = ndi::kFrameFormatProgressive;
  frame.timecode = ndi::kTimecodeSynthesize;
  frame.data = buffer;
  frame.lineStrideInBytes = width * 4;
  frame.metadata = nullptr;
  frame.timestamp = 0;
  runtime_.entryPoints().sendSendVideoV2(instance, &frame);

  sentFrames_.count(counted, width, height);
}

}  // namespace kanvel
