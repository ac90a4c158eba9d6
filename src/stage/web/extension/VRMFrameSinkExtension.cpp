// Runs inside WebKit's web process. Gives the avatar page `KanvelFrameSink`, which copies a captured
// frame (or, while capturing, the view's picture) into one of a few sealed memfd slots and tells the
// view which slot holds it; the view reads the slot (its outputs convert a frame from there), answers
// once it is done with it, and the slot is free again. The pixels never travel through WebKit's IPC.
#include "platform/gobject/CallbackData.h"
#include "platform/gobject/WeakObjectRef.h"
#include "stage/web/VRMFrameChannel.h"

#include <gio/gunixfdlist.h>
#include <webkit/webkit-web-process-extension.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <memory>

namespace {

namespace channel = kanvel::vrm_frame_channel;
namespace gobject = kanvel::gobject;

struct Slot {
  int fd = -1;
  uint8_t* pixels = nullptr;
  size_t capacity = 0;
  uint32_t generation = 0;
  bool announced = false;  // the view has been sent this generation's fd
  bool busy = false;

  void release() {
    if (pixels != nullptr) ::munmap(pixels, capacity);
    if (fd >= 0) ::close(fd);
    pixels = nullptr;
    fd = -1;
    capacity = 0;
    announced = false;
  }
};

// Frames for the outputs and pictures of the view travel in slots of their own, so that a view
// picture never waits behind a frame the outputs are slow to take, nor the other way round.
enum class Lane : uint32_t { frames, view };

const char* messageOf(Lane lane) { return lane == Lane::frames ? channel::kFrameMessage : channel::kViewFrameMessage; }

// One per web page, kept as the page's object data so that it lives as long as the page.
struct Sink {
  std::array<std::array<Slot, channel::kSlotCount>, 2> lanes;
  std::array<Slot, channel::kSlotCount>& slots(Lane lane) { return lanes[static_cast<uint32_t>(lane)]; }
  ~Sink() {
    for (auto& lane : lanes) {
      for (Slot& slot : lane) slot.release();
    }
  }
};

constexpr const char* kSinkKey = "kanvel-vrm-frame-sink";
using SinkData = gobject::CallbackData<Sink>;

Sink& sinkOf(WebKitWebPage* page) {
  gpointer sink = g_object_get_data(G_OBJECT(page), kSinkKey);
  if (sink == nullptr) {
    sink = SinkData::make(Sink());
    g_object_set_data_full(G_OBJECT(page), kSinkKey, sink, &SinkData::destroy);
  }
  return SinkData::of(sink);
}

// The page as the page object's functions and the pending answers hold it: they may outlive it.
using WeakPage = gobject::WeakObjectRef<WebKitWebPage>;
using PageData = gobject::CallbackData<WeakPage>;

// The view reads the slot only through a read-only mapping of a memfd it checks is sealed against
// shrinking, so the page can never make the view read past the end of the memory.
bool makeBuffer(Slot& slot, size_t bytes) {
  slot.release();
  const int fd = ::memfd_create("kanvel-vrm-frame", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return false;
  if (::ftruncate(fd, static_cast<off_t>(bytes)) != 0 ||
      ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
    ::close(fd);
    return false;
  }
  void* map = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (map == MAP_FAILED) {
    ::close(fd);
    return false;
  }
  slot.fd = fd;
  slot.pixels = static_cast<uint8_t*>(map);
  slot.capacity = bytes;
  slot.generation += 1;
  return true;
}

struct PendingAnswer {
  WeakPage page;
  Lane lane;
  uint32_t slot;
  uint32_t generation;
};
using PendingData = gobject::CallbackData<PendingAnswer>;

void answered(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PendingAnswer> pending = PendingData::take(data);
  g_autoptr(GError) error = nullptr;
  g_autoptr(WebKitUserMessage) answer =
      webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &error);
  bool taken = false;
  if (answer != nullptr) {
    GVariant* parameters = webkit_user_message_get_parameters(answer);
    if (parameters != nullptr && g_variant_is_of_type(parameters, G_VARIANT_TYPE(channel::kAnswerParameters))) {
      gboolean value = FALSE;
      g_variant_get(parameters, channel::kAnswerParameters, &value);
      taken = value;
    }
  }
  const auto page = pending->page.lock();
  if (!page) return;
  Slot& slot = sinkOf(page.get()).slots(pending->lane)[pending->slot];
  if (slot.generation == pending->generation) {
    slot.busy = false;
    // A refused slot gets a fresh buffer (and fd) when it is next used.
    if (!taken) slot.release();
  }
}

void announce(WebKitWebPage* page, Lane lane, uint32_t index, Slot& slot, int width, int height) {
  g_autoptr(GUnixFDList) fds = nullptr;
  if (!slot.announced) {
    fds = g_unix_fd_list_new();
    if (g_unix_fd_list_append(fds, slot.fd, nullptr) < 0) return;
  }
  GVariant* parameters = g_variant_new(channel::kFrameParameters, index, slot.generation, width, height);
  WebKitUserMessage* message = webkit_user_message_new_with_fd_list(messageOf(lane), parameters, fds);
  slot.busy = true;
  slot.announced = true;
  webkit_web_page_send_message_to_view(page, message, nullptr, answered,
                                       PendingData::make({WeakPage(page), lane, index, slot.generation}));
}

// True when the picture was copied into a free slot of its lane and announced.
gboolean hand(Lane lane, JSCValue* pixels, int width, int height, gpointer data) {
  const auto page = PageData::of(data).lock();
  if (!page) return FALSE;
  const int64_t bytes = int64_t{width} * height * 4;
  if (width <= 0 || height <= 0 || bytes > channel::kMaxFrameBytes || !jsc_value_is_typed_array(pixels) ||
      jsc_value_typed_array_get_size(pixels) != static_cast<gsize>(bytes)) {
    return FALSE;
  }
  auto& slots = sinkOf(page.get()).slots(lane);
  for (uint32_t index = 0; index < slots.size(); ++index) {
    Slot& slot = slots[index];
    if (slot.busy) continue;
    if (slot.capacity != static_cast<size_t>(bytes) && !makeBuffer(slot, static_cast<size_t>(bytes))) return FALSE;
    gsize length = 0;
    const void* source = jsc_value_typed_array_get_data(pixels, &length);
    std::memcpy(slot.pixels, source, static_cast<size_t>(bytes));
    announce(page.get(), lane, index, slot, width, height);
    return TRUE;
  }
  return FALSE;
}

// post(pixels, width, height): a frame for the outputs.
gboolean post(JSCValue* pixels, int width, int height, gpointer data) { return hand(Lane::frames, pixels, width, height, data); }

// show(pixels, width, height): the view's picture.
gboolean show(JSCValue* pixels, int width, int height, gpointer data) { return hand(Lane::view, pixels, width, height, data); }

// hide(): the page draws the view itself again.
void hide(gpointer data) {
  const auto page = PageData::of(data).lock();
  if (!page) return;
  webkit_web_page_send_message_to_view(page.get(), webkit_user_message_new(channel::kViewHideMessage, nullptr), nullptr,
                                       nullptr, nullptr);
}

int busy(gpointer data) {
  const auto page = PageData::of(data).lock();
  if (!page) return 0;
  int count = 0;
  for (const Slot& slot : sinkOf(page.get()).slots(Lane::frames)) count += slot.busy ? 1 : 0;
  return count;
}

// A function of the page object; it holds the page weakly. A picture function takes
// (pixels, width, height) and answers whether it took them, the others take nothing.
enum class Takes { nothing, picture };
void addFunction(JSCContext* context, JSCValue* object, const char* name, GCallback callback, WebKitWebPage* page,
                 GType answer, Takes takes) {
  gpointer data = PageData::make(WeakPage(page));
  g_autoptr(JSCValue) function =
      takes == Takes::picture
          ? jsc_value_new_function(context, name, callback, data, &PageData::destroy, answer, 3, JSC_TYPE_VALUE,
                                   G_TYPE_INT, G_TYPE_INT)
          : jsc_value_new_function(context, name, callback, data, &PageData::destroy, answer, 0);
  jsc_value_object_set_property(object, name, function);
}

// Set from the view's initialization data when the web process starts.
bool handsOverViewPictures = false;

void windowObjectCleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  const char* uri = webkit_frame_get_uri(frame);
  if (!webkit_frame_is_main_frame(frame) || uri == nullptr ||
      std::strncmp(uri, channel::kPageScheme, std::strlen(channel::kPageScheme)) != 0) {
    return;
  }
  g_autoptr(JSCContext) context = webkit_frame_get_js_context_for_script_world(frame, world);
  g_autoptr(JSCValue) object = jsc_value_new_object(context, nullptr, nullptr);
  addFunction(context, object, "post", G_CALLBACK(post), page, G_TYPE_BOOLEAN, Takes::picture);
  addFunction(context, object, "busy", G_CALLBACK(busy), page, G_TYPE_INT, Takes::nothing);
  if (handsOverViewPictures) {
    addFunction(context, object, "show", G_CALLBACK(show), page, G_TYPE_BOOLEAN, Takes::picture);
    addFunction(context, object, "hide", G_CALLBACK(hide), page, G_TYPE_NONE, Takes::nothing);
  }
  jsc_context_set_value(context, channel::kPageObject, object);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_process_extension_initialize_with_user_data(WebKitWebProcessExtension*,
                                                                                     const GVariant* userData) {
  auto* parameters = const_cast<GVariant*>(userData);
  if (parameters != nullptr && g_variant_is_of_type(parameters, G_VARIANT_TYPE(channel::kInitializationParameters))) {
    gboolean pictures = FALSE;
    g_variant_get(parameters, channel::kInitializationParameters, &pictures);
    handsOverViewPictures = pictures;
  }
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(windowObjectCleared),
                   nullptr);
}
