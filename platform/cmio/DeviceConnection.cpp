#include "platform/cmio/DeviceConnection.h"

#include "platform/cmio/CameraDevice.h"

#include <sys/socket.h>
#include <unistd.h>

namespace kanvel::cmio {

std::unique_ptr<DeviceConnection> DeviceConnection::open(const std::string& socketPath) {
  auto socket = MessageSocket::connect(socketPath);
  if (!socket) return nullptr;
  auto peer = socket->peerCredentials();
  if (!peer || peer->uid != ::geteuid()) return nullptr;
  return std::unique_ptr<DeviceConnection>(new DeviceConnection(std::move(*socket)));
}

std::optional<ReceivedMessage> DeviceConnection::awaitAnswer(std::initializer_list<MessageType> types, AnswerKind* how) {
  const auto deadline = std::chrono::steady_clock::now() + kAnswerTimeout;
  bool heardMessages = false;
  bool heardOnlyFrames = true;
  auto endAs = [&](ReceiveStatus status) -> std::optional<ReceivedMessage> {
    if (!how) return std::nullopt;
    if (status == ReceiveStatus::foreign) *how = AnswerKind::foreign;
    else if (heardMessages) *how = heardOnlyFrames ? AnswerKind::framesOnly : AnswerKind::otherMessages;
    else *how = status == ReceiveStatus::closed ? AnswerKind::hungUp : AnswerKind::silent;
    return std::nullopt;
  };
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return endAs(ReceiveStatus::wouldBlock);
    ReceivedMessage answer;
    const ReceiveStatus status = socket_.receive(answer, left);
    if (status != ReceiveStatus::message) return endAs(status);
    for (MessageType type : types) {
      if (answer.message.type != type) continue;
      if (how) *how = AnswerKind::answered;
      return answer;
    }
    // Frames of a stream started earlier may still be queued ahead of the answer.
    heardMessages = true;
    heardOnlyFrames = heardOnlyFrames && answer.message.type == MessageType::frame;
  }
}

void Interruption::watch(const MessageSocket& socket) {
  std::lock_guard guard(lock_);
  fd_ = socket.fd();
  if (interrupted_) socket.shutdown();
}

void Interruption::forget() {
  std::lock_guard guard(lock_);
  fd_ = -1;
}

void Interruption::interrupt() {
  std::lock_guard guard(lock_);
  interrupted_ = true;
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

bool Interruption::interrupted() const {
  std::lock_guard guard(lock_);
  return interrupted_;
}

DeviceDescription descriptionOf(const CameraMessage& m) {
  DeviceDescription description{textOf(m.deviceName), textOf(m.deviceID), textOf(m.manufacturer), {},
                                static_cast<int>(m.width), static_cast<int>(m.height), m.pixelFormat,
                                static_cast<int>(m.frameRate), m.publishers, textOf(m.statusText)};
  for (uint32_t i = 0; i < m.streamCount && i < 2; ++i) {
    description.streams.push_back({textOf(m.streamNames[i]), textOf(m.streamIDs[i])});
  }
  return description;
}

std::optional<DeviceDescription> DeviceConnection::describe() { return ask().description; }

DescribeAnswer DeviceConnection::ask() {
  // A peer that does not read (its socket full) is one that answers nothing.
  if (!socket_.send(CameraMessage::of(MessageType::describe))) return {AnswerKind::silent, std::nullopt};
  DescribeAnswer result;
  auto answer = awaitAnswer({MessageType::deviceDescription}, &result.kind);
  if (answer) result.description = descriptionOf(answer->message);
  return result;
}

bool DeviceConnection::startSink(const SharedFrameBuffer& buffer) {
  const int fds[] = {buffer.fd()};
  if (!socket_.send(CameraMessage::of(MessageType::startStream, kSinkStreamIndex), fds)) return false;
  auto answer = awaitAnswer({MessageType::streamStarted, MessageType::streamRefused});
  return answer && answer->message.type == MessageType::streamStarted;
}

std::optional<std::vector<std::unique_ptr<SharedFrameBuffer>>> DeviceConnection::startSource() {
  if (!socket_.send(CameraMessage::of(MessageType::startStream, kSourceStreamIndex))) return std::nullopt;
  auto answer = awaitAnswer({MessageType::streamStarted, MessageType::streamRefused});
  if (!answer || answer->message.type != MessageType::streamStarted) return std::nullopt;
  std::vector<std::unique_ptr<SharedFrameBuffer>> buffers;
  for (auto& fd : answer->fds) {
    auto buffer = SharedFrameBuffer::map(std::move(fd), kFrameWidth, kFrameHeight, false);
    if (!buffer) return std::nullopt;
    buffers.push_back(std::move(buffer));
  }
  if (buffers.size() != answer->message.bufferCount) return std::nullopt;
  return buffers;
}

SinkStream::SinkStream(std::unique_ptr<DeviceConnection> connection, std::function<void()> onConsumed,
                       std::optional<DeviceDescription> described)
    : connection_(std::move(connection)), onConsumed_(std::move(onConsumed)), description_(std::move(described)) {
  reader_ = std::thread([this] { readAnswers(); });
}

SinkStream::~SinkStream() {
  connection_->socket().send(CameraMessage::of(MessageType::stopStream, kSinkStreamIndex));
  connection_->socket().shutdown();
  reader_.join();
}

bool SinkStream::sendFrame(uint64_t sequence, uint64_t presentationTimeNanos) {
  CameraMessage frame = CameraMessage::of(MessageType::frame, kSinkStreamIndex);
  frame.sequence = sequence;
  frame.timeNanos = presentationTimeNanos;
  return connected_.load() && connection_->socket().send(frame);
}

bool SinkStream::keepAlive() {
  return connected_.load() && connection_->socket().send(CameraMessage::of(MessageType::describe));
}

void SinkStream::readAnswers() {
  for (;;) {
    ReceivedMessage answer;
    const ReceiveStatus status = connection_->socket().receive(answer, std::chrono::milliseconds(-1));
    if (status == ReceiveStatus::closed || status == ReceiveStatus::foreign) break;
    if (status != ReceiveStatus::message) continue;
    if (answer.message.type == MessageType::frameConsumed) onConsumed_();
    if (answer.message.type == MessageType::deviceDescription) {
      DeviceDescription description = descriptionOf(answer.message);
      std::lock_guard lock(descriptionLock_);
      description_ = std::move(description);
    }
  }
  connected_ = false;
}

std::optional<DeviceDescription> SinkStream::latestDescription() const {
  std::lock_guard lock(descriptionLock_);
  return description_;
}

std::unique_ptr<SourceStream> SourceStream::open(const std::string& socketPath) {
  auto connection = DeviceConnection::open(socketPath);
  if (!connection) return nullptr;
  auto buffers = connection->startSource();
  if (!buffers) return nullptr;
  return std::unique_ptr<SourceStream>(new SourceStream(std::move(connection), std::move(*buffers)));
}

SourceStream::~SourceStream() { connection_->socket().send(CameraMessage::of(MessageType::stopStream, kSourceStreamIndex)); }

std::optional<SourceFrame> SourceStream::nextFrame(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    ReceivedMessage message;
    if (left.count() < 0 || connection_->socket().receive(message, left) != ReceiveStatus::message) return std::nullopt;
    const CameraMessage& m = message.message;
    if (m.type != MessageType::frame || m.bufferIndex >= buffers_.size()) continue;
    const auto& buffer = buffers_[m.bufferIndex];
    return SourceFrame{m.bufferIndex, m.sequence, m.timeNanos, buffer->data(), buffer->bytesPerRow()};
  }
}

void SourceStream::release(const SourceFrame& frame) {
  CameraMessage message = CameraMessage::of(MessageType::releaseBuffer, kSourceStreamIndex);
  message.bufferIndex = frame.bufferIndex;
  connection_->socket().send(message);
}

}  // namespace kanvel::cmio
