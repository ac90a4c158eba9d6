#include "platform/gobject/CallbackData.h"
#include "platform/gstreamer/BusWatch.h"
#include "platform/gstreamer/GstObjectRef.h"

#include "support/GLibWarnings.h"

#include <gtest/gtest.h>

#include <memory>

namespace kanvel::gstreamer {
namespace {

class GStreamerHolders : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { gst_init(nullptr, nullptr); }
};

struct Finalized {
  bool done = false;
  void watch(gpointer object) {
    g_object_weak_ref(G_OBJECT(object), [](gpointer self, GObject*) { static_cast<Finalized*>(self)->done = true; }, this);
  }
};

// Elements are born floating and a bin sinks what it is given: the element must outlive the
// holder that adopted it, for as long as the bin holds it.
TEST_F(GStreamerHolders, AnAdoptedElementBelongsToTheBinItIsAddedTo) {
  GstObjectRef<GstElement> bin(gst_bin_new(nullptr), gobject::adopt);
  Finalized finalized;
  {
    GstObjectRef<GstElement> element(gst_element_factory_make("identity", nullptr), gobject::adopt);
    ASSERT_TRUE(element) << "GStreamer's core elements are not installed";
    finalized.watch(element.get());
    ASSERT_TRUE(gst_bin_add(GST_BIN(bin.get()), element.get()));
    EXPECT_EQ(GST_OBJECT_REFCOUNT_VALUE(element.get()), 2);
  }
  EXPECT_FALSE(finalized.done);
  bin.reset();
  EXPECT_TRUE(finalized.done);
}

struct BusRecord {
  int messages = 0;
  gboolean answer = TRUE;
};
using Record = std::shared_ptr<BusRecord>;
using RecordData = gobject::CallbackData<Record>;

gboolean onBusMessage(GstBus*, GstMessage* message, gpointer data) {
  BusRecord& record = *RecordData::of(data);
  if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_APPLICATION) ++record.messages;
  return record.answer;
}

BusWatch watchCounting(GstBus* bus, const Record& record) {
  return BusWatch(bus, &onBusMessage, RecordData::make(record), &RecordData::destroy);
}

void post(GstBus* bus) {
  gst_bus_post(bus, gst_message_new_application(nullptr, gst_structure_new_empty("kanvel-test")));
}

void runReady() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

TEST_F(GStreamerHolders, ABusWatchSeesMessagesUntilItGoesAndKeepsItsBusMeanwhile) {
  auto record = std::make_shared<BusRecord>();
  GstBus* bus = gst_bus_new();
  Finalized finalized;
  finalized.watch(bus);
  {
    BusWatch watch = watchCounting(bus, record);
    gst_object_unref(bus);
    EXPECT_FALSE(finalized.done);
    post(bus);
    runReady();
    EXPECT_EQ(record->messages, 1);
    EXPECT_TRUE(watch);
  }
  EXPECT_TRUE(finalized.done);
  EXPECT_EQ(record.use_count(), 1);
}

TEST_F(GStreamerHolders, RemovingAWatchLeavesRoomForTheNextAndARefusedOneFreesItsData) {
  testing::GLibWarnings warnings;
  GstObjectRef<GstBus> bus(gst_bus_new(), gobject::adopt);
  auto first = std::make_shared<BusRecord>();
  auto second = std::make_shared<BusRecord>();
  BusWatch watch = watchCounting(bus.get(), first);
  {
    BusWatch refused = watchCounting(bus.get(), second);
    EXPECT_FALSE(refused) << "a bus takes one watch at a time";
    EXPECT_EQ(second.use_count(), 1);
  }
  // The next watch is made before an assignment drops the old one, so the old one goes first.
  watch.reset();
  watch = watchCounting(bus.get(), second);
  EXPECT_TRUE(watch);
  EXPECT_EQ(first.use_count(), 1);
  post(bus.get());
  runReady();
  EXPECT_EQ(first->messages, 0);
  EXPECT_EQ(second->messages, 1);
  watch.reset();
  post(bus.get());
  runReady();
  EXPECT_EQ(second->messages, 1);
  EXPECT_EQ(second.use_count(), 1);
  for (const auto& message : warnings.messages()) ADD_FAILURE() << message;
}

TEST_F(GStreamerHolders, AWatchThatEndsItselfIsLetGoQuietly) {
  testing::GLibWarnings warnings;
  GstObjectRef<GstBus> bus(gst_bus_new(), gobject::adopt);
  auto record = std::make_shared<BusRecord>();
  record->answer = FALSE;
  BusWatch watch = watchCounting(bus.get(), record);
  post(bus.get());
  runReady();
  EXPECT_EQ(record->messages, 1);
  EXPECT_FALSE(watch);
  EXPECT_EQ(record.use_count(), 1);
  watch.reset();
  BusWatch next = watchCounting(bus.get(), record);
  EXPECT_TRUE(next);
  for (const auto& message : warnings.messages()) ADD_FAILURE() << message;
}

}  // namespace
}  // namespace kanvel::gstreamer
