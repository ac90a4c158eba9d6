#include "video/SentFrameCounter.h"

#include "platform/dispatch/MainThread.h"
#include "platform/log/Log.h"
#include "platform/text/TextUtil.h"
#include "video/OutputNames.h"

namespace kanvel {

SentFrameCounter::SentFrameCounter(Observable<int64_t>& published, const char* logCategory, std::string logPrefix)
    : published_(published), logCategory_(logCategory), logPrefix_(std::move(logPrefix)) {}

void SentFrameCounter::restart() {
  weak_.invalidate();
  sent_ = 0;
}

void SentFrameCounter::count(const WeakRef<SentFrameCounter>& target, int width, int height) {
  const int64_t n = ++sent_;
  if (!output_names::isReportedFrame(n)) return;
  platform::MainThread::post([target, n, width, height] {
    if (SentFrameCounter* counter = target.get()) counter->publish(n, width, height);
  });
}

void SentFrameCounter::publish(int64_t n, int width, int height) {
  published_ = n;
  log::info(logCategory_, logPrefix_ + " frame sent #" + text::decimal(n) + " " + text::decimal(width) + "x" +
                              text::decimal(height));
}

}  // namespace kanvel
