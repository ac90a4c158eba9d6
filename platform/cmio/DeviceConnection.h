#pragma once

#include "platform/cmio/MessageSocket.h"
#include "platform/cmio/SharedFrameBuffer.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kanvel::cmio {

struct StreamDescription {
  std::string name;
  std::string id;
  bool operator==(const StreamDescription&) const = default;
};

struct DeviceDescription {
  std::string name;
  std::string deviceID;
  std::string manufacturer;
  std::vector<StreamDescription> streams;
  int width = 0;
  int height = 0;
  uint32_t pixelFormat = 0;
  int frameRate = 0;
  uint32_t publishers = 0;
  std::string status;
  bool operator==(const DeviceDescription&) const = default;
};

// The description a deviceDescription message carries.
DeviceDescription descriptionOf(const CameraMessage& message);

// How a question to the device ended: what a peer that is not (or no longer) a working device did
// instead of answering is what the application tells the user.
enum class AnswerKind {
  answered,
  silent,         // nothing came within the answer time
  foreign,        // a datagram that is not a message of this protocol
  otherMessages,  // messages of the protocol, none of them the answer
  framesOnly,     // only frames, none of them the answer
  hungUp,         // the peer closed the connection before it answered
};

struct DescribeAnswer {
  AnswerKind kind = AnswerKind::silent;
  std::optional<DeviceDescription> description;  // when answered
  bool operator==(const DescribeAnswer&) const = default;
};

// Lets another thread end a connection's wait at once (the question is no longer wanted, or the
// application quits): the watched socket is shut down, so the wait ends as if the peer hung up.
class Interruption {
 public:
  // Shuts `socket` down at once when interrupted already; `forget` must come before it is closed.
  void watch(const MessageSocket& socket);
  void forget();
  void interrupt();
  bool interrupted() const;

 private:
  mutable std::mutex lock_;
  int fd_ = -1;
  bool interrupted_ = false;
};

// A client's connection to the device. The device must run as the same user: a socket in the
// runtime folder answered by anyone else is not the user's camera.
class DeviceConnection {
 public:
  static constexpr std::chrono::milliseconds kAnswerTimeout{3000};

  static std::unique_ptr<DeviceConnection> open(const std::string& socketPath);

  std::optional<DeviceDescription> describe();
  // The description, or what the device did instead of answering within kAnswerTimeout.
  DescribeAnswer ask();
  // Starts the sink stream with `buffer` as the one shared frame; false when the device refused.
  bool startSink(const SharedFrameBuffer& buffer);
  // Starts the source stream; the device's frame buffers, mapped read-only, or none when refused.
  std::optional<std::vector<std::unique_ptr<SharedFrameBuffer>>> startSource();

  MessageSocket& socket() { return socket_; }

 private:
  explicit DeviceConnection(MessageSocket socket) : socket_(std::move(socket)) {}
  std::optional<ReceivedMessage> awaitAnswer(std::initializer_list<MessageType> types, AnswerKind* how = nullptr);

  MessageSocket socket_;
};

// The application's end of the sink stream: one frame in the shared buffer at a time. The device's
// "consumed" answers are read on a thread of this object and reported through `onConsumed` there.
class SinkStream {
 public:
  // `described`: the device's description as the connection found it before the stream started.
  SinkStream(std::unique_ptr<DeviceConnection> connection, std::function<void()> onConsumed,
             std::optional<DeviceDescription> described = std::nullopt);
  ~SinkStream();
  SinkStream(const SinkStream&) = delete;
  SinkStream& operator=(const SinkStream&) = delete;

  // Tells the device that the shared buffer holds a new frame. False when the message could not
  // be sent (the device is gone or not reading).
  bool sendFrame(uint64_t sequence, uint64_t presentationTimeNanos);
  // Asks for the description, which the device takes as a sign of life of the sink's writer; the
  // answer is read on this object's thread and kept as the latest description. False when it could
  // not be sent.
  bool keepAlive();
  bool connected() const { return connected_.load(); }
  // The latest description the device sent: which readers it reaches changes while it runs.
  std::optional<DeviceDescription> latestDescription() const;

 private:
  void readAnswers();

  std::unique_ptr<DeviceConnection> connection_;
  std::function<void()> onConsumed_;
  std::atomic<bool> connected_{true};
  mutable std::mutex descriptionLock_;
  std::optional<DeviceDescription> description_;
  std::thread reader_;
};

struct SourceFrame {
  uint32_t bufferIndex = 0;
  uint64_t sequence = 0;
  uint64_t hostTimeNanos = 0;
  const uint8_t* data = nullptr;
  size_t bytesPerRow = 0;
};

// A reader of the source stream, as another application would read the camera.
class SourceStream {
 public:
  static std::unique_ptr<SourceStream> open(const std::string& socketPath);
  ~SourceStream();

  // The next frame within `timeout`; the caller releases it when done reading.
  std::optional<SourceFrame> nextFrame(std::chrono::milliseconds timeout);
  void release(const SourceFrame& frame);

 private:
  SourceStream(std::unique_ptr<DeviceConnection> connection, std::vector<std::unique_ptr<SharedFrameBuffer>> buffers)
      : connection_(std::move(connection)), buffers_(std::move(buffers)) {}

  std::unique_ptr<DeviceConnection> connection_;
  std::vector<std::unique_ptr<SharedFrameBuffer>> buffers_;
};

}  // namespace kanvel::cmio
