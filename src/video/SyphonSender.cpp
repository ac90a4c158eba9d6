#include "video/SyphonSender.h"

#include "platform/framesharing/FrameServer.h"
#include "platform/log/Log.h"
#include "platform/text/TextUtil.h"
#include "settings/L10n.h"
#include "video/FrameConversion.h"
#include "video/OutputNames.h"

namespace kanvel {
namespace {

constexpr const char* kLogCategory = "Syphon";
// The size the renderer is asked for; a frame of another size re-announces the caps.
constexpr int kAnnouncedWidth = 1920;
constexpr int kAnnouncedHeight = 1080;

const char* errorText(platform::FrameServerError error) {
  switch (error) {
    case platform::FrameServerError::transportMissing: return "shared-memory transport missing";
    case platform::FrameServerError::noRuntimeFolder: return "no runtime folder";
    case platform::FrameServerError::folderUnsafe: return "runtime folder not private";
    case platform::FrameServerError::nameInUse: return "name in use";
    case platform::FrameServerError::socketPathTooLong: return "socket path too long";
    case platform::FrameServerError::transportFailed: return "transport did not start";
  }
  return "unknown";
}

std::string userMessage(platform::FrameServerError error, const std::string& name) {
  switch (error) {
    case platform::FrameServerError::transportMissing: return L10n::t("settings.syphon.no_transport");
    case platform::FrameServerError::noRuntimeFolder: return L10n::t("settings.syphon.no_runtime_folder");
    case platform::FrameServerError::nameInUse: return L10n::t("settings.syphon.name_in_use", name);
    case platform::FrameServerError::folderUnsafe:
    case platform::FrameServerError::socketPathTooLong:
    case platform::FrameServerError::transportFailed: return L10n::t("settings.syphon.start_failed");
  }
  return L10n::t("settings.syphon.start_failed");
}

}  // namespace

SyphonSender::SyphonSender(Options options) : options_(std::move(options)) { probeAvailability(); }

SyphonSender::~SyphonSender() { stop(); }

std::string SyphonSender::preferredServerName() { return output_names::preferred("syphon.serverName"); }

int64_t SyphonSender::dropBusyFrames() const { return gate_.refusals(); }

std::string SyphonSender::unavailableHeadline() const {
  const auto missing = unavailability.get();
  if (!missing) return {};
  return L10n::t(*missing == Missing::runtimeFolder ? "settings.syphon.no_runtime_folder" : "settings.syphon.no_transport");
}

std::string SyphonSender::unavailableDetail() const {
  const auto missing = unavailability.get();
  if (!missing) return {};
  return L10n::t(*missing == Missing::runtimeFolder ? "settings.syphon.no_runtime_folder_detail"
                                                    : "settings.syphon.no_transport_detail");
}

bool SyphonSender::probeAvailability() {
  std::optional<Missing> missing;
  if (options_.folder.empty()) {
    missing = Missing::runtimeFolder;
  } else if (!(options_.transportAvailable ? options_.transportAvailable() : platform::FrameServer::isTransportAvailable())) {
    missing = Missing::transport;
  }
  // The reason first: whoever hears of the availability reads it.
  unavailability = missing;
  isAvailable = !missing;
  return isAvailable.get();
}

void SyphonSender::start(const std::string& name) {
  const std::string trimmed = output_names::trimmedOrDefault(name);
  lastError = std::nullopt;
  advertisedServerName = std::nullopt;
  framesSent = 0;
  if (!probeAvailability()) {
    lastError = unavailableHeadline();
    return;
  }
  stop();
  // Only after stop(): the previous run's last frame is counted, and its count posted, while stop()
  // drains the queue.
  sentFrames_.restart();
  auto created = platform::FrameServer::create(
      {.name = trimmed, .folder = options_.folder, .width = kAnnouncedWidth, .height = kAnnouncedHeight, .framesPerSecond = 30});
  if (!created.ok()) {
    lastError = userMessage(created.error(), trimmed);
    isAvailable = false;
    log::error(kLogCategory, std::string("frame sharing could not start: ") + errorText(created.error()));
    return;
  }
  std::shared_ptr<platform::FrameServer> server = std::move(created).value();
  socketPath = server->socketPath().string();
  capsPath = server->capsPath().string();
  readerCommand = server->readerCommand();
  {
    std::lock_guard guard(stateLock_);
    server_ = std::move(server);
    sending_ = true;
  }
  activeServerName = trimmed;
  advertisedServerName = "kanvel \u2014 " + trimmed;
  isSending = true;
  isAvailable = true;
  log::info(kLogCategory, "frame sharing started name=" + trimmed);
}

void SyphonSender::stop() {
  sendQueue_.sync([this] {
    std::shared_ptr<platform::FrameServer> server;
    {
      std::lock_guard guard(stateLock_);
      server = std::move(server_);
      server_.reset();
      sending_ = false;
    }
    gate_.release();
    server.reset();  // closes the socket outside the lock
  });
  isSending = false;
  advertisedServerName = std::nullopt;
  socketPath = std::nullopt;
  capsPath = std::nullopt;
  readerCommand = std::nullopt;
}

bool SyphonSender::sendRGBA(const FrameBytes& bytes, int64_t width, int64_t height, bool flipVertical, bool mirror) {
  if (!isSending.get()) return false;
  if (!isSendableRGBA(bytes, width, height)) return false;
  if (!gate_.claimOrLogRefusal(kLogCategory, "Syphon")) return false;
  sendQueue_.post([this, bytes, w = static_cast<int>(width), h = static_cast<int>(height), flipVertical, mirror,
                   counted = sentFrames_.target()] {
    sendOnQueue(bytes, w, h, flipVertical, mirror, counted);
    gate_.release();
  });
  return true;
}

void SyphonSender::sendOnQueue(const FrameBytes& rgba, int width, int height, bool flipVertical, bool mirror,
                               WeakRef<SentFrameCounter> counted) {
  std::shared_ptr<platform::FrameServer> server;
  {
    std::lock_guard guard(stateLock_);
    if (!sending_ || server_ == nullptr) return;
    server = server_;
  }
  const bool published = server->publish(width, height, [&](uint8_t* bgra) {
    frame_conversion::rgbaToBGRA(rgba->data(), bgra, width, height, flipVertical, mirror);
  });
  if (!published) {
    if (output_names::isReportedRefusal(++publishFailures_)) {
      log::error(kLogCategory, "frame sharing could not publish a frame (total=" + text::decimal(publishFailures_) + ")");
    }
    return;
  }
  sentFrames_.count(counted, width, height);
}

}  // namespace kanvel
