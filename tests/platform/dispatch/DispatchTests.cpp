#include "platform/dispatch/MainThread.h"
#include "platform/dispatch/SerialQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

namespace kanvel::platform {
namespace {

TEST(SerialQueueTests, RunsTasksInOrderOnOneThreadWithItsLabel) {
  std::vector<int> order;
  std::thread::id first;
  bool sameThread = true;
  std::string label;
  {
    SerialQueue queue("marrowby.camera");
    for (int i = 0; i < 100; ++i) {
      queue.post([&, i] {
        if (i == 0) first = std::this_thread::get_id(), label = SerialQueue::currentLabel();
        sameThread = sameThread && std::this_thread::get_id() == first;
        order.push_back(i);
      });
    }
  }  // destruction drains
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
  EXPECT_TRUE(sameThread);
  EXPECT_EQ(label, "marrowby.camera");
  EXPECT_EQ(SerialQueue::currentLabel(), "");
}

TEST(SerialQueueTests, WeakTasksSkipAGoneTarget) {
  SerialQueue queue("test");
  auto target = std::make_shared<int>(0);
  std::atomic<bool> release{false};
  queue.post([&] {
    while (!release.load()) std::this_thread::yield();
  });
  int seen = -1;
  queue.postWeak(target, [&](int& value) { seen = value; });
  target.reset();
  release = true;
  queue.sync([] {});
  EXPECT_EQ(seen, -1);
}

TEST(SerialQueueTests, ATaskMayDestroyItsOwnQueue) {
  auto queue = std::make_shared<SerialQueue>("self");
  std::promise<void> done;
  queue->post([keep = queue]() mutable {
    keep.reset();
  });
  queue->post([&done] { done.set_value(); });
  queue.reset();
  done.get_future().wait();
}

TEST(MainThreadTests, PostedTasksRunInALaterIterationOfTheDefaultContext) {
  bool ran = false;
  SerialQueue worker("worker");
  worker.post([&] { MainThread::post([&] { ran = true; }); });
  worker.sync([] {});
  EXPECT_FALSE(ran) << "nothing runs before the main context iterates";
  MainThread::runUntil([&] { return ran; });

  bool inner = false;
  MainThread::post([&] {
    MainThread::post([&] { inner = true; });
    EXPECT_FALSE(inner) << "a post from the main thread is not run inline";
  });
  MainThread::runUntil([&] { return inner; });
}

}  // namespace
}  // namespace kanvel::platform
