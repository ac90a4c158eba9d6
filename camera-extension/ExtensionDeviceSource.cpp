/*
 * Shares pooled frames among the attached readers: the application's while they flow, a drawn
 * placeholder otherwise. An application frame is copied into a pool buffer and handed out as it
 * arrives; a timer, which runs only while there are readers, re-offers the last such frame to
 * those that have not had it, or draws the placeholder. A buffer is acquired, held once for each
 * reader that keeps it, and released as they finish. `held_` records who holds what, so a
 * departing reader's buffers go back to the pool.
 */
#include "ExtensionDeviceSource.h"

#include "platform/cmio/CameraDevice.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace kanvel::extension {
namespace {

// Always six decimals: 2.5 becomes 2.500000.
std::string fixed(double value) {
  char text[48];
  auto result = std::to_chars(text, text + sizeof(text), value, std::chars_format::fixed, 6);
  return std::string(text, result.ptr);
}

}  // namespace

ExtensionDeviceSource::ExtensionDeviceSource(time::Clock& clock, LogSink logSink)
    : clock_(clock), logSink_(std::move(logSink)), pool_(cmio::kFrameWidth, cmio::kFrameHeight) {}

void ExtensionDeviceSource::write(log::Level level, const std::string& message) const {
  if (logSink_) {
    logSink_(level, message);
  } else {
    log::write(level, "camera-extension", message);
  }
}

uint64_t ExtensionDeviceSource::hostTimeNanos() const {
  return static_cast<uint64_t>(time::seconds(clock_.monotonicNow()) * 1e9);
}

void ExtensionDeviceSource::startStreaming(SourceReader& reader) {
  if (!pool_.valid()) return;
  // A reader already listed is not added twice, or it would be handed each frame twice.
  if (std::find(readers_.begin(), readers_.end(), &reader) != readers_.end()) return;
  readers_.push_back(&reader);
  streamingCounter_ = static_cast<uint32_t>(readers_.size());
  // One timer serves all readers. Those that join while it runs get their first picture from the
  // next tick or application frame.
  if (timer_.isActive()) return;
  timer_ = clock_.every(time::Seconds(1.0 / cmio::kFrameRate), [this] { tick(); });
  // A new reader sees a picture at once instead of one interval later.
  tick();
}

void ExtensionDeviceSource::stopStreaming(SourceReader& reader) {
  auto found = std::find(readers_.begin(), readers_.end(), &reader);
  if (found == readers_.end()) return;
  readers_.erase(found);
  // Once off the list the reader's remaining holds are given back here, otherwise those buffers
  // would stay taken.
  if (auto held = held_.find(&reader); held != held_.end()) {
    for (uint32_t index : held->second) pool_.release(index);
    held_.erase(held);
  }
  // The map is keyed by address, so a later reader at the same address would otherwise pass for
  // one that has already seen the frame.
  sinkFrameSeen_.erase(&reader);
  streamingCounter_ = static_cast<uint32_t>(readers_.size());
  if (readers_.empty()) timer_.cancel();
}

void ExtensionDeviceSource::startSinkStreaming() {
  sinking_ = true;
  // Stays false until a frame has been copied, so readers keep the placeholder while a newly
  // started sender has sent nothing.
  hasSinkFrame_ = false;
  lastSenderSign_ = clock_.monotonicNow();
}

// Lets a sender with no new picture keep its last frame on show, since a sign of life alone
// restarts the silence count.
void ExtensionDeviceSource::senderAlive() {
  if (sinking_.load()) lastSenderSign_ = clock_.monotonicNow();
}

void ExtensionDeviceSource::stopSinkStreaming() {
  sinking_ = false;
  hasSinkFrame_ = false;
  dropLastSinkFrame();
}

bool ExtensionDeviceSource::applicationFramesFlowing() const {
  return sinking_.load() && hasSinkFrame_.load() && clock_.monotonicNow() - lastSenderSign_ < kSenderSilence;
}

void ExtensionDeviceSource::consumeSinkFrame(const cmio::SharedFrameBuffer& sinkBuffer) {
  if (!sinking_.load()) return;
  lastSenderSign_ = clock_.monotonicNow();
  // With no readers the copy is spared, but the sender's sign of life has been noted.
  if (streamingCounter_.load() == 0) return;
  auto index = pool_.acquire();
  if (!index) {
    // Logs misses 1, 121, 241 and so on, so a lasting shortage does not flood the log. The count
    // is shared with the placeholder's misses.
    if (++poolMisses_ % 120 == 1) write(log::Level::error, "out of pixel buffers for sink frames");
    return;
  }
  cmio::SharedFrameBuffer& target = pool_.buffer(*index);
  std::memcpy(target.data(), sinkBuffer.data(), std::min(target.size(), sinkBuffer.size()));
  hasSinkFrame_ = true;
  const uint64_t sequence = ++sequence_;
  // If two readers keep the buffer it is held twice, and keepLastSinkFrame adds a third hold for
  // the source itself.
  pool_.hold(*index, distribute(*index, sequence, true));
  keepLastSinkFrame(*index, sequence);
}

// The source's own hold keeps the picture available after the readers are done with it. The former
// frame is dropped first, so at most one is kept.
void ExtensionDeviceSource::keepLastSinkFrame(uint32_t index, uint64_t sequence) {
  dropLastSinkFrame();
  pool_.hold(index, 1);
  lastSinkFrame_ = index;
  lastSinkSequence_ = sequence;
}

void ExtensionDeviceSource::dropLastSinkFrame() {
  if (lastSinkFrame_) pool_.release(*lastSinkFrame_);
  lastSinkFrame_.reset();
}

void ExtensionDeviceSource::offerLastSinkFrame() {
  if (!lastSinkFrame_) return;
  const uint32_t index = *lastSinkFrame_;
  const uint64_t now = hostTimeNanos();
  const std::vector<SourceReader*> readers = readers_;
  for (SourceReader* reader : readers) {
    // Passes over readers that have had this frame. The rest joined after it came or were at their
    // limit then.
    if (auto seen = sinkFrameSeen_.find(reader); seen != sinkFrameSeen_.end() && seen->second >= lastSinkSequence_) continue;
    if (deliver(*reader, index, lastSinkSequence_, now, true)) pool_.hold(index, 1);
  }
}

void ExtensionDeviceSource::release(SourceReader& reader, uint32_t index) {
  auto held = held_.find(&reader);
  if (held == held_.end()) return;
  auto slot = held->second.find(index);
  if (slot == held->second.end()) return;  // a reader cannot give back what it does not hold
  held->second.erase(slot);
  pool_.release(index);
}

int ExtensionDeviceSource::distribute(uint32_t index, uint64_t sequence, bool applicationFrame) {
  const uint64_t now = hostTimeNanos();
  int holders = 0;
  // A reader may stop (and leave the list) from inside deliver when its socket fails.
  const std::vector<SourceReader*> readers = readers_;
  for (SourceReader* reader : readers) {
    if (deliver(*reader, index, sequence, now, applicationFrame)) ++holders;
  }
  return holders;
}

bool ExtensionDeviceSource::deliver(SourceReader& reader, uint32_t index, uint64_t sequence, uint64_t now,
                                    bool applicationFrame) {
  // A reader at its limit is passed over, so a slow one cannot empty the pool. The frame is not
  // marked as seen for it, so a later tick can offer it again.
  if (auto held = held_.find(&reader); held != held_.end() && held->second.size() >= kMostHeldByOneReader) return false;
  // Handed over, whether the reader keeps the buffer or was done with it on return.
  if (applicationFrame) sinkFrameSeen_[&reader] = sequence;
  if (!reader.deliver(index, pool_.buffer(index), sequence, now)) return false;
  held_[&reader].insert(index);
  return true;
}

void ExtensionDeviceSource::tick() {
  if (applicationFramesFlowing()) {
    offerLastSinkFrame();
    return;
  }
  // The application is silent or gone here, so its last frame gives up its buffer before the
  // placeholder asks for one.
  dropLastSinkFrame();
  const double now = time::seconds(clock_.monotonicNow());
  auto index = pool_.acquire();
  if (!index) {
    if (++poolMisses_ % 120 == 1) write(log::Level::error, "out of pixel buffers");
    return;
  }
  drawPlaceholder(pool_.buffer(*index));
  pool_.hold(*index, distribute(*index, ++sequence_, false));
  // The two times logged are taken after and before the drawing and handing out, so their
  // difference is the time this frame took.
  if (++placeholderFrames_ % kFrameLogInterval == 1) {
    write(log::Level::info, "video time " + fixed(time::seconds(clock_.monotonicNow())) + " now " + fixed(now) +
                                " frames " + std::to_string(placeholderFrames_));
  }
}

// Black, with a white stripe of ten rows that moves one row a frame and bounces at the edges.
void ExtensionDeviceSource::drawPlaceholder(cmio::SharedFrameBuffer& buffer) {
  const size_t stride = buffer.bytesPerRow();
  const uint32_t height = static_cast<uint32_t>(buffer.height());
  std::memset(buffer.data(), 0, stride * height);
  const uint32_t row = whiteStripeStartRow_;
  // Ascending means towards row 0. The flag turns as the next row becomes 0, before the unsigned
  // row could be lowered further. At the other end, with 1080 rows and a stripe of ten, it turns
  // when the next row is 1070.
  if (whiteStripeIsAscending_) {
    whiteStripeStartRow_ = row - 1;
    whiteStripeIsAscending_ = (row - 1 != 0);
  } else {
    whiteStripeStartRow_ = row + 1;
    whiteStripeIsAscending_ = (row + 1 >= height - kWhiteStripeHeight);
  }
  // Cuts the stripe to the rows that remain, so the fill stays inside the buffer: of 1080 rows, a
  // start at 1075 leaves five, and one at or past the end leaves none.
  const uint32_t rows = std::min<uint32_t>(kWhiteStripeHeight, height - std::min(row, height));
  std::memset(buffer.data() + static_cast<size_t>(row) * stride, 0xFF, stride * rows);
}

}  // namespace kanvel::extension
