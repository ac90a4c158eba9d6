#include "video/VirtualCameraSink.h"

#include "platform/cmio/CameraDevice.h"
#include "platform/cmio/DeviceConnection.h"
#include "platform/dispatch/MainThread.h"
#include "platform/gobject/ObjectRef.h"
#include "platform/log/Log.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace kanvel {
namespace {

constexpr const char* kLogCategory = "video";

class SocketChannel final : public VirtualCameraSink::Channel {
 public:
  explicit SocketChannel(std::unique_ptr<cmio::SinkStream> stream) : stream_(std::move(stream)) {}
  bool sendFrame(uint64_t sequence, uint64_t presentationTimeNanos) override {
    return stream_->sendFrame(sequence, presentationTimeNanos);
  }
  bool keepAlive() override { return stream_->keepAlive(); }
  bool connected() const override { return stream_->connected(); }
  std::optional<CameraReach> reach() const override {
    const auto description = stream_->latestDescription();
    if (!description) return std::nullopt;
    return CameraReach::fromDescription(description->publishers, description->status);
  }

 private:
  std::unique_ptr<cmio::SinkStream> stream_;
};

ServiceReply replyOf(cmio::AnswerKind kind) {
  switch (kind) {
    case cmio::AnswerKind::answered: return ServiceReply::described;
    case cmio::AnswerKind::silent: return ServiceReply::silent;
    case cmio::AnswerKind::foreign: return ServiceReply::foreign;
    case cmio::AnswerKind::otherMessages: return ServiceReply::otherMessages;
    case cmio::AnswerKind::framesOnly: return ServiceReply::framesOnly;
    case cmio::AnswerKind::hungUp: return ServiceReply::hungUp;
  }
  return ServiceReply::silent;
}

CameraServiceAnswer refusedBy(std::string why) {
  CameraServiceAnswer answer;
  answer.reply = ServiceReply::refused;
  answer.refusal = std::move(why);
  return answer;
}

// The socket a question waits on is the interruption's to shut down until the question is over.
class Watched {
 public:
  Watched(cmio::Interruption& interruption, const cmio::MessageSocket& socket) : interruption_(interruption) {
    interruption_.watch(socket);
  }
  ~Watched() { interruption_.forget(); }
  Watched(const Watched&) = delete;
  Watched& operator=(const Watched&) = delete;

 private:
  cmio::Interruption& interruption_;
};

// The device's description, or what the service at `socketPath` did instead of giving it; the
// connection stays open for what follows when it described "kanvel Camera".
CameraServiceAnswer describe(cmio::DeviceConnection* connection, std::optional<cmio::DeviceDescription>& description,
                             const std::string& socketPath) {
  if (!connection) return {};
  cmio::DescribeAnswer asked = connection->ask();
  if (asked.kind != cmio::AnswerKind::answered) return CameraServiceAnswer{replyOf(asked.kind), std::nullopt, ""};
  description = std::move(asked.description);
  if (description->name != cmio::kVirtualCameraName || description->deviceID != cmio::kDeviceID) {
    return refusedBy("the camera service at " + socketPath + " serves another device than kanvel's (\"" + description->name + "\")");
  }
  CameraServiceAnswer answer;
  answer.reply = ServiceReply::described;
  answer.reach = CameraReach::fromDescription(description->publishers, description->status);
  return answer;
}

VirtualCameraSink::ChannelOpener socketOpener(std::string socketPath) {
  return [socketPath](const cmio::SharedFrameBuffer& buffer, std::function<void()> onConsumed,
                      cmio::Interruption& interruption) -> VirtualCameraSink::Opened {
    auto connection = cmio::DeviceConnection::open(socketPath);
    if (!connection) {
      log::debug(kLogCategory, "no camera service serving \"" + std::string(cmio::kVirtualCameraName) + "\" answers at " + socketPath);
      return {};
    }
    Watched watched(interruption, connection->socket());
    std::optional<cmio::DeviceDescription> description;
    CameraServiceAnswer answer = describe(connection.get(), description, socketPath);
    if (!answer.answers()) return {nullptr, std::move(answer)};
    if (description->streams.size() < 2) return {nullptr, refusedBy("the camera service at " + socketPath + " offers no sink stream")};
    if (!connection->startSink(buffer)) return {nullptr, refusedBy("the camera service at " + socketPath + " refused the sink stream")};
    return {std::make_unique<SocketChannel>(
                std::make_unique<cmio::SinkStream>(std::move(connection), std::move(onConsumed), std::move(description))),
            std::move(answer)};
  };
}

VirtualCameraSink::ReachProbe socketProbe(std::string socketPath) {
  return [socketPath](cmio::Interruption& interruption) -> CameraServiceAnswer {
    auto connection = cmio::DeviceConnection::open(socketPath);
    if (!connection) return {};
    Watched watched(interruption, connection->socket());
    std::optional<cmio::DeviceDescription> description;
    return describe(connection.get(), description, socketPath);
  };
}

// Hands `task` to the main loop, unless the questions run in place: then it runs at once.
void answerOnMainLoop(bool aside, std::function<void()> task) {
  if (aside) {
    platform::MainThread::post(std::move(task));
  } else {
    task();
  }
}

// Decoded pixels of a JPEG file, or none.
struct DecodedImage {
  gobject::ObjectRef<GdkPixbuf> pixbuf;
};

bool decodeJPEG(std::span<const uint8_t> bytes, DecodedImage& out) {
  g_autoptr(GdkPixbufLoader) loader = gdk_pixbuf_loader_new_with_type("jpeg", nullptr);
  if (!loader) return false;
  const bool written = gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), nullptr);
  const bool closed = gdk_pixbuf_loader_close(loader, nullptr);
  GdkPixbuf* pixbuf = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  out.pixbuf = gobject::ObjectRef<GdkPixbuf>(pixbuf, gobject::addRef);
  return bool(out.pixbuf);
}

}  // namespace

VirtualCameraSink::VirtualCameraSink(std::string socketPath, time::Clock& clock)
    : VirtualCameraSink(socketOpener(socketPath), clock, socketProbe(socketPath), Questions::aside) {}

VirtualCameraSink::VirtualCameraSink(ChannelOpener opener, time::Clock& clock, ReachProbe probe, Questions questions)
    : converter_(cmio::kFrameWidth, cmio::kFrameHeight),
      opener_(std::move(opener)),
      probe_(std::move(probe)),
      clock_(clock),
      questions_(questions == Questions::aside ? std::make_unique<platform::SerialQueue>("kanvel.camera-service") : nullptr) {}

// A question still waiting for the service gives up at once: quitting never waits for its answer.
VirtualCameraSink::~VirtualCameraSink() {
  startInterruption_->interrupt();
  probeInterruption_->interrupt();
  questions_.reset();
  stop();
}

void VirtualCameraSink::ask(std::function<void()> question) {
  if (questions_) {
    questions_->post(std::move(question));
  } else {
    question();
  }
}

void VirtualCameraSink::start(StartDone done) {
  if (isStreaming()) {
    if (done) done(SinkStart{true, lastAnswer_});
    return;
  }
  if (starting_) return;  // the start under way answers; a second one would only ask twice
  stop();  // a channel whose device went away is closed before a new one opens
  if (!converter_.pixelBuffer()) {
    if (done) done(SinkStart{false, refusedBy("the frame buffer shared with the camera service could not be made")});
    return;
  }
  starting_ = true;
  const bool aside = questions_ != nullptr;
  // The opener's buffer is the converter's, which outlives the questions (they are joined first).
  ask([this, aside, run = run_, interruption = startInterruption_, weak = weak_.weak(), done = std::move(done)]() mutable {
    auto opened = std::make_shared<Opened>(opener_(*converter_.pixelBuffer(), [this] { queueAltered(); }, *interruption));
    answerOnMainLoop(aside, [weak, run, opened, done = std::move(done)] {
      VirtualCameraSink* sink = weak.get();
      if (!sink || sink->run_ != run) return;  // stopped meanwhile: the channel closes here
      sink->adopt(std::move(*opened), done);
    });
  });
}

void VirtualCameraSink::adopt(Opened opened, const StartDone& done) {
  starting_ = false;
  lastAnswer_ = opened.answer;
  const bool ok = opened.channel != nullptr;
  if (ok) {
    {
      std::lock_guard guard(lock_);
      channel_ = std::move(opened.channel);
      isStreaming_ = true;
      shouldEnqueue_ = true;
    }
    keepAlive_ = clock_.every(kKeepAliveInterval, [this] {
      if (channel_) channel_->keepAlive();
    });
  }
  if (done) done(SinkStart{ok, std::move(opened.answer)});
}

void VirtualCameraSink::probe(ProbeDone done) {
  if (auto streaming = reach()) {
    if (done) done(CameraServiceAnswer{ServiceReply::described, std::move(streaming), ""});
    return;
  }
  if (!probe_) {
    if (done) done(CameraServiceAnswer{});
    return;
  }
  const bool aside = questions_ != nullptr;
  ask([this, aside, interruption = probeInterruption_, weak = weak_.weak(), done = std::move(done)]() mutable {
    auto answer = std::make_shared<CameraServiceAnswer>(probe_(*interruption));
    answerOnMainLoop(aside, [weak, answer, done = std::move(done)] {
      if (weak.get() && done) done(*answer);
    });
  });
}

void VirtualCameraSink::stop() {
  keepAlive_.cancel();
  // A start still asking belongs to the run that ends here: its wait ends and its answer is dropped.
  ++run_;
  if (starting_) {
    startInterruption_->interrupt();
    startInterruption_ = std::make_shared<cmio::Interruption>();
    starting_ = false;
  }
  std::unique_ptr<Channel> channel;
  {
    std::lock_guard guard(lock_);
    channel = std::move(channel_);
    isStreaming_ = false;
    shouldEnqueue_ = false;
  }
  // Closed outside the lock: closing joins the channel's thread, which may be waiting for the lock
  // in queueAltered.
  channel.reset();
}

void VirtualCameraSink::queueAltered() {
  std::lock_guard guard(lock_);
  if (isStreaming_) shouldEnqueue_ = true;
}

bool VirtualCameraSink::readyForFrame() const {
  std::lock_guard guard(lock_);
  return isStreaming_ && shouldEnqueue_ && channel_ && channel_->connected();
}

bool VirtualCameraSink::isStreaming() const {
  std::lock_guard guard(lock_);
  return isStreaming_ && channel_ && channel_->connected();
}

std::optional<CameraReach> VirtualCameraSink::reach() const {
  std::lock_guard guard(lock_);
  if (!isStreaming_ || !channel_) return std::nullopt;
  return channel_->reach();
}

uint64_t VirtualCameraSink::nanos(time::MonotonicTime t) const {
  const double value = time::seconds(t) * 1e9;
  return value > 0 ? static_cast<uint64_t>(value) : 0;
}

bool VirtualCameraSink::takeGate() {
  std::lock_guard guard(lock_);
  return isStreaming_ && shouldEnqueue_ && channel_ && channel_->connected();
}

// The channel is only replaced by start and stop, on the same thread as this call, so it is used
// outside the lock; the device cannot answer a frame before it was sent.
bool VirtualCameraSink::send(const SampleBuffer& sample) {
  {
    std::lock_guard guard(lock_);
    if (!isStreaming_ || !shouldEnqueue_ || !channel_ || !channel_->connected()) return false;
    shouldEnqueue_ = false;
  }
  if (channel_->sendFrame(++sequence_, nanos(sample.presentationTime))) return true;
  // No answer will come for a frame the device never got: the slot is free again at once.
  std::lock_guard guard(lock_);
  if (isStreaming_) shouldEnqueue_ = true;
  return false;
}

bool VirtualCameraSink::enqueueRGBA(std::span<const uint8_t> bytes, int64_t width, int64_t height, bool mirror,
                                    bool flipVertical) {
  if (!takeGate()) return false;
  const time::MonotonicTime presentation = clock_.monotonicNow();
  if (width <= 0 || height <= 0 || width > (int64_t{1} << 20) || height > (int64_t{1} << 20)) return false;
  const uint64_t needed = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4;
  if (bytes.size() < needed) return false;
  if (width == converter_.outWidth() && height == converter_.outHeight()) {
    if (!converter_.permute(bytes.data(), flipVertical, mirror)) return false;
    return send(SampleBuffer{presentation});
  }
  const SourceImage image{bytes.data(), static_cast<int>(width), static_cast<int>(height), static_cast<size_t>(width) * 4, 4};
  auto sample = converter_.convert(image, flipVertical, presentation, mirror);
  return sample && send(*sample);
}

bool VirtualCameraSink::enqueueJPEG(std::span<const uint8_t> bytes, bool mirror) {
  if (!takeGate()) return false;
  const time::MonotonicTime presentation = clock_.monotonicNow();
  DecodedImage decoded;
  if (bytes.empty() || !decodeJPEG(bytes, decoded)) return false;
  GdkPixbuf* pixbuf = decoded.pixbuf.get();
  if (gdk_pixbuf_get_bits_per_sample(pixbuf) != 8) return false;
  const SourceImage image{gdk_pixbuf_read_pixels(pixbuf), gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf),
                          static_cast<size_t>(gdk_pixbuf_get_rowstride(pixbuf)), gdk_pixbuf_get_n_channels(pixbuf)};
  auto sample = converter_.convert(image, false, presentation, mirror);
  return sample && send(*sample);
}

}  // namespace kanvel
