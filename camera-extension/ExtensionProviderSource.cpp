#include "ExtensionProviderSource.h"

#include "platform/cmio/CameraDevice.h"
#include "platform/log/Log.h"

namespace kanvel::extension {

using cmio::CameraMessage;
using cmio::MessageType;

// A connected application reading the source stream: frames go out as buffer indices on its
// socket, and the buffer stays taken until the application gives it back.
class ExtensionProviderSource::SocketReader final : public SourceReader {
 public:
  SocketReader(cmio::DeviceServer& server, cmio::ConnectionID connection) : server_(server), connection_(connection) {}
  bool deliver(uint32_t index, const cmio::SharedFrameBuffer&, uint64_t sequence, uint64_t hostTimeNanos) override {
    CameraMessage frame = CameraMessage::of(MessageType::frame, cmio::kSourceStreamIndex);
    frame.bufferIndex = index;
    frame.sequence = sequence;
    frame.timeNanos = hostTimeNanos;
    return server_.send(connection_, frame);
  }

 private:
  cmio::DeviceServer& server_;
  cmio::ConnectionID connection_;
};

ExtensionProviderSource::ExtensionProviderSource(time::Clock& clock) : clock_(clock), device_(clock), sink_(device_) {}

ExtensionProviderSource::~ExtensionProviderSource() {
  for (auto& publisher : publishers_) device_.stopStreaming(*publisher);
  for (auto& [id, reader] : readers_) device_.stopStreaming(*reader);
}

bool ExtensionProviderSource::serve(const std::string& socketPath) {
  cmio::DeviceServer::ListenError error{};
  server_ = cmio::DeviceServer::listen(socketPath, *this, &error);
  if (server_) {
    socketPath_ = socketPath;
    return true;
  }
  switch (error) {
    case cmio::DeviceServer::ListenError::folderUnsafe:
      log::error("camera-extension", "the runtime folder is not private to this user: " + socketPath);
      break;
    case cmio::DeviceServer::ListenError::alreadyServed:
      log::error("camera-extension", "another camera extension already serves " + socketPath);
      break;
    case cmio::DeviceServer::ListenError::socketFailed:
      log::error("camera-extension", "cannot listen at " + socketPath);
      break;
  }
  return false;
}

void ExtensionProviderSource::publish(const std::string& program) {
  pipeWire_ = std::make_unique<PipeWirePublisherProcess>(clock_, program, socketPath_, [this] { updateStatus(); });
  std::string why;
  for (const std::string& path : CameraPublisher::findLoopbackDevices()) {
    if (auto loopback = CameraPublisher::v4l2Loopback(path, why)) {
      publishers_.push_back(std::move(loopback));
      publisherFlags_ |= cmio::kPublishedToV4L2Loopback;
      loopbackParts_.push_back("loopback " + path);
    } else {
      loopbackParts_.push_back("loopback " + path + " failed: " + why);
    }
  }
  if ((publisherFlags_ & cmio::kPublishedToV4L2Loopback) == 0 && loopbackParts_.empty()) {
    loopbackParts_.push_back("no v4l2loopback device");
  }
  // A loopback device is a reader for as long as the extension runs: the kernel does not tell its
  // writer when an application opens it.
  for (auto& publisher : publishers_) device_.startStreaming(*publisher);
  pipeWire_->start();
  updateStatus();
  published_ = true;
  log::info("camera-extension", "published: " + status_ + "; serving socket clients");
}

void ExtensionProviderSource::updateStatus() {
  const auto& supervisor = pipeWire_->supervisor();
  std::string status;
  switch (supervisor.state()) {
    case PublisherSupervisor::State::starting: status = "PipeWire node starting"; break;
    case PublisherSupervisor::State::published:
      status = "PipeWire node \"" + std::string(cmio::kVirtualCameraName) + "\"";
      break;
    case PublisherSupervisor::State::unavailable: status = "not on PipeWire: " + supervisor.reason(); break;
  }
  publisherFlags_ &= ~uint32_t{cmio::kPublishedToPipeWire | cmio::kPublishingToPipeWire};
  if (supervisor.state() == PublisherSupervisor::State::published) publisherFlags_ |= cmio::kPublishedToPipeWire;
  if (supervisor.state() == PublisherSupervisor::State::starting) publisherFlags_ |= cmio::kPublishingToPipeWire;
  for (const auto& part : loopbackParts_) status += "; " + part;
  const bool changed = status != status_;
  status_ = std::move(status);
  // The first status is logged by publish itself.
  if (changed && published_) log::info("camera-extension", "status: " + status_);
}

CameraMessage ExtensionProviderSource::description() const {
  CameraMessage m = CameraMessage::of(MessageType::deviceDescription);
  cmio::setText(m.deviceName, cmio::kVirtualCameraName);
  cmio::setText(m.deviceID, cmio::kDeviceID);
  cmio::setText(m.manufacturer, cmio::kManufacturer);
  m.streamCount = 2;
  cmio::setText(m.streamNames[0], cmio::kSourceStreamName);
  cmio::setText(m.streamIDs[0], cmio::kSourceStreamID);
  cmio::setText(m.streamNames[1], cmio::kSinkStreamName);
  cmio::setText(m.streamIDs[1], cmio::kSinkStreamID);
  m.width = cmio::kFrameWidth;
  m.height = cmio::kFrameHeight;
  m.pixelFormat = cmio::kPixelFormatBGRA;
  m.frameRate = cmio::kFrameRate;
  m.publishers = publisherFlags_;
  cmio::setText(m.statusText, status_);
  return m;
}

void ExtensionProviderSource::received(cmio::ConnectionID connection, cmio::ReceivedMessage message) {
  const CameraMessage& m = message.message;
  // Whatever the sink's application says shows it alive; while it streams it asks for the
  // description once a second, so a slow renderer is told apart from a hung application.
  if (sink_.client() == connection) device_.senderAlive();
  switch (m.type) {
    case MessageType::describe: server_->send(connection, description()); break;
    case MessageType::startStream: startStream(connection, message); break;
    case MessageType::stopStream: stopStream(connection, m.stream); break;
    case MessageType::frame: consumeFrame(connection, m); break;
    case MessageType::releaseBuffer:
      if (auto reader = readers_.find(connection); reader != readers_.end()) device_.release(*reader->second, m.bufferIndex);
      break;
    default: server_->close(connection); break;
  }
}

void ExtensionProviderSource::startStream(cmio::ConnectionID connection, cmio::ReceivedMessage& message) {
  const uint32_t stream = message.message.stream;
  auto refuse = [&](const std::string& why) {
    CameraMessage refused = CameraMessage::of(MessageType::streamRefused, stream);
    cmio::setText(refused.statusText, why);
    server_->send(connection, refused);
  };
  if (stream == cmio::kSinkStreamIndex) {
    std::unique_ptr<cmio::SharedFrameBuffer> buffer;
    if (message.fds.size() == 1) {
      buffer = cmio::SharedFrameBuffer::map(std::move(message.fds[0]), cmio::kFrameWidth, cmio::kFrameHeight, false);
    }
    if (!buffer) return refuse("the sink needs one sealed 1920x1080 BGRA buffer");
    if (!sink_.startStream(connection, std::move(buffer))) return refuse("another application writes the sink");
    server_->send(connection, CameraMessage::of(MessageType::streamStarted, stream));
    return;
  }
  if (stream != cmio::kSourceStreamIndex) return refuse("no such stream");
  if (readers_.count(connection)) return refuse("the source stream runs already on this connection");
  if (!device_.poolValid()) return refuse("the device has no frame buffers");
  // The answer with the buffers goes out before the first frame, which startStreaming sends.
  CameraMessage started = CameraMessage::of(MessageType::streamStarted, stream);
  started.bufferCount = static_cast<uint32_t>(FramePool::kBufferCount);
  std::vector<int> fds;
  for (uint32_t i = 0; i < FramePool::kBufferCount; ++i) fds.push_back(device_.poolBufferFd(i));
  if (!server_->send(connection, started, fds)) return;
  auto reader = std::make_unique<SocketReader>(*server_, connection);
  device_.startStreaming(*reader);
  readers_.emplace(connection, std::move(reader));
}

void ExtensionProviderSource::stopStream(cmio::ConnectionID connection, uint32_t stream) {
  if (stream == cmio::kSinkStreamIndex) {
    sink_.stopStream(connection);
    return;
  }
  if (auto reader = readers_.find(connection); reader != readers_.end()) {
    device_.stopStreaming(*reader->second);
    readers_.erase(reader);
  }
}

void ExtensionProviderSource::consumeFrame(cmio::ConnectionID connection, const CameraMessage& message) {
  if (!sink_.consume(connection)) return;
  CameraMessage consumed = CameraMessage::of(MessageType::frameConsumed, cmio::kSinkStreamIndex);
  consumed.sequence = message.sequence;
  server_->send(connection, consumed);
}

void ExtensionProviderSource::disconnected(cmio::ConnectionID connection) {
  stopStream(connection, cmio::kSinkStreamIndex);
  stopStream(connection, cmio::kSourceStreamIndex);
}

}  // namespace kanvel::extension
