#include "platform/capture/GStreamerCaptureBackend.h"

#include "platform/dispatch/SerialQueue.h"
#include "platform/gobject/CallbackData.h"
#include "platform/gobject/SignalConnection.h"
#include "platform/gstreamer/BusWatch.h"
#include "platform/gstreamer/GstObjectRef.h"
#include "platform/log/Log.h"
#include "platform/video/PixelConversion.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/pbutils/pbutils.h>
#include <gst/video/video.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <cerrno>
#include <cstdint>
#include <map>
#include <mutex>
#include <stop_token>
#include <thread>
#include <utility>

namespace kanvel::platform::capture {

using gstreamer::GstObjectRef;

namespace {

constexpr const char* kLogCategory = "capture";
// The application's own virtual camera, and the driver of the loopback devices its camera service
// writes the avatar to (every one it finds): reading either back would film our own output.
constexpr const char* kOwnCameraName = "kanvel Camera";
constexpr const char* kLoopbackDriver = "v4l2 loopback";
// Every stream ends in 4:2:0 in the colours its source has; the frame is copied out of GStreamer
// into '420f' (NV12, BT.601, full range) on the way (see copyFrame), which for the usual camera and
// clip is a copy with the range stretched on the way: GStreamer's own conversion of the range goes
// through every pixel twice over and cost about as much as decoding the frame.
constexpr const char* kDeliveredCaps = "video/x-raw,format={(string)NV12,(string)I420}";
constexpr int kSampleFrameRate = 30;
constexpr GstClockTime kStateChangeTimeout = 5 * GST_SECOND;
// Reading the sample clip's first picture took 20 s on a busy machine at a first start (GStreamer
// builds its plugin registry then); only a clip that has shown nothing for this long counts as unreadable.
constexpr GstClockTime kSampleProbeTimeout = 60 * GST_SECOND;
// How often a configuration that waits for the clip asks whether it is still wanted.
constexpr std::chrono::milliseconds kAbandonCheckInterval{20};

bool ensureGStreamer() {
  static const bool ready = [] {
    g_autoptr(GError) error = nullptr;
    const bool ok = gst_init_check(nullptr, nullptr, &error);
    if (!ok) {
      log::error(kLogCategory, std::string("GStreamer failed to initialise: ") + (error ? error->message : "unknown"));
    }
    return ok;
  }();
  return ready;
}

std::string stringProperty(GstStructure* properties, const char* name) {
  if (!properties) return {};
  const gchar* value = gst_structure_get_string(properties, name);
  return value ? value : "";
}

void addFrameRates(const GValue* value, std::vector<FrameRateRange>& ranges) {
  if (!value) return;
  if (GST_VALUE_HOLDS_FRACTION(value)) {
    const int n = gst_value_get_fraction_numerator(value), d = gst_value_get_fraction_denominator(value);
    if (n > 0 && d > 0) ranges.push_back(frameRateRange(n, d, n, d));
  } else if (GST_VALUE_HOLDS_LIST(value)) {
    for (guint i = 0; i < gst_value_list_get_size(value); ++i) addFrameRates(gst_value_list_get_value(value, i), ranges);
  } else if (GST_VALUE_HOLDS_FRACTION_RANGE(value)) {
    const GValue* low = gst_value_get_fraction_range_min(value);
    const GValue* high = gst_value_get_fraction_range_max(value);
    const int ln = gst_value_get_fraction_numerator(low), ld = gst_value_get_fraction_denominator(low);
    const int hn = gst_value_get_fraction_numerator(high), hd = gst_value_get_fraction_denominator(high);
    if (hn > 0 && hd > 0 && ld > 0) ranges.push_back(frameRateRange(ln > 0 ? ln : 1, ln > 0 ? ld : 1000, hn, hd));
  }
}

// Formats in the order the device lists its caps; a caps entry without fixed integer dimensions
// (a scaler-style range) names no format a camera really has and is left out.
std::vector<CaptureFormat> formatsFromCaps(GstCaps* caps) {
  std::vector<CaptureFormat> formats;
  if (!caps) return formats;
  for (guint i = 0; i < gst_caps_get_size(caps); ++i) {
    GstStructure* s = gst_caps_get_structure(caps, i);
    int width = 0, height = 0;
    if (!gst_structure_get_int(s, "width", &width) || !gst_structure_get_int(s, "height", &height)) continue;
    CaptureFormat format;
    format.width = width;
    format.height = height;
    format.mediaType = gst_structure_get_name(s);
    if (const gchar* pixel = gst_structure_get_string(s, "format")) format.mediaType += std::string(":") + pixel;
    addFrameRates(gst_structure_get_value(s, "framerate"), format.frameRateRanges);
    auto same = std::find_if(formats.begin(), formats.end(), [&](const CaptureFormat& known) {
      return known.width == width && known.height == height && known.mediaType == format.mediaType;
    });
    if (same != formats.end()) {
      same->frameRateRanges.insert(same->frameRateRanges.end(), format.frameRateRanges.begin(), format.frameRateRanges.end());
    } else {
      formats.push_back(std::move(format));
    }
  }
  return formats;
}

}  // namespace

bool isOwnOutputDevice(const std::string& displayName, const std::string& v4l2Driver) {
  return displayName == kOwnCameraName || v4l2Driver == kLoopbackDriver;
}

std::vector<CaptureFormat> formatsFromCapsDescription(const std::string& description) {
  if (!ensureGStreamer()) return {};
  g_autoptr(GstCaps) caps = gst_caps_from_string(description.c_str());
  return formatsFromCaps(caps);
}

namespace {

DeviceBus busOf(GstStructure* properties) {
  const std::string bus = stringProperty(properties, "device.bus");
  if (bus == "platform") return DeviceBus::platform;
  if (bus == "usb") return DeviceBus::usb;
  const std::string busInfo = stringProperty(properties, "v4l2.device.bus_info");
  if (busInfo.starts_with("usb-")) return DeviceBus::usb;
  if (busInfo.starts_with("platform:")) return DeviceBus::platform;
  return DeviceBus::other;
}

// A stable identity: the by-path name survives re-plugging into the same port, the node name does not.
std::string uniqueIDOf(GstDevice* device, GstStructure* properties) {
  for (const char* key : {"device.bus_path", "v4l2.device.bus_info", "device.path"}) {
    const std::string value = stringProperty(properties, key);
    if (!value.empty()) return std::string("v4l2:") + value;
  }
  g_autofree gchar* name = gst_device_get_display_name(device);
  return std::string("device:") + (name ? name : "");
}

// Cameras come from V4L2's provider of GStreamer's video4linux2 plugin (gst-plugins-good).
constexpr const char* kCameraProvider = "v4l2deviceprovider";

// A provider of this backend's own: the factory's shared one has a single bus, and a bus takes one
// watch, so two backends watching for cameras would leave one of them deaf.
GstObjectRef<GstDeviceProvider> cameraProvider() {
  g_autoptr(GstDeviceProviderFactory) found = gst_device_provider_factory_find(kCameraProvider);
  if (!found) return nullptr;
  g_autoptr(GstPluginFeature) loaded = gst_plugin_feature_load(GST_PLUGIN_FEATURE(found));
  if (!loaded) return nullptr;
  const GType type = gst_device_provider_factory_get_device_provider_type(GST_DEVICE_PROVIDER_FACTORY(loaded));
  if (type == G_TYPE_INVALID) return nullptr;
  auto* provider = static_cast<GstDeviceProvider*>(g_object_new(type, nullptr));
  gst_object_ref_sink(provider);
  return GstObjectRef<GstDeviceProvider>(provider, gobject::adopt);
}

// The test pattern that stands in for a missing or unreadable clip.
constexpr int kPatternWidth = 640;
constexpr int kPatternHeight = 480;

}  // namespace

namespace {

// What the discoverer answered for the one clip it was given.
struct DiscovererOutcome {
  GstObjectRef<GstDiscovererInfo> info;
  std::optional<std::string> error;
  bool finished = false;
};

void onDiscovered(GstDiscoverer*, GstDiscovererInfo* info, GError* error, gpointer data) {
  auto* outcome = static_cast<DiscovererOutcome*>(data);
  if (info && !outcome->info) outcome->info = GstObjectRef<GstDiscovererInfo>(info, gobject::addRef);
  if (error && !outcome->error) outcome->error = std::string(error->message ? error->message : "");
}

void onFinished(GstDiscoverer*, gpointer data) { static_cast<DiscovererOutcome*>(data)->finished = true; }

}  // namespace

SampleClipInfo probeSampleClipFile(const std::filesystem::path& path, std::stop_token stop) {
  using State = SampleClipInfo::State;
  SampleClipInfo info;
  std::error_code error;
  if (path.empty() || !std::filesystem::is_regular_file(path, error)) return info;
  info.state = State::unreadable;
  if (!ensureGStreamer()) {
    info.problem = "GStreamer did not start";
    return info;
  }
  // The discoverer's own thread-default context, so that a stop request can wake it: the blocking
  // form of the discoverer cannot be interrupted.
  g_autoptr(GMainContext) context = g_main_context_new();
  g_main_context_push_thread_default(context);
  g_autoptr(GError) gerror = nullptr;
  g_autoptr(GstDiscoverer) discoverer = gst_discoverer_new(kSampleProbeTimeout, &gerror);
  DiscovererOutcome outcome;
  g_autofree gchar* uri = gst_filename_to_uri(path.c_str(), nullptr);
  if (discoverer && uri) {
    const gobject::SignalConnection discovered(discoverer, "discovered", G_CALLBACK(onDiscovered), &outcome);
    const gobject::SignalConnection finished(discoverer, "finished", G_CALLBACK(onFinished), &outcome);
    gst_discoverer_start(discoverer);
    if (gst_discoverer_discover_uri_async(discoverer, uri)) {
      std::stop_callback wake(stop, [ctx = context] { g_main_context_wakeup(ctx); });
      while (!outcome.finished && !stop.stop_requested()) g_main_context_iteration(context, TRUE);
    }
    gst_discoverer_stop(discoverer);
  }
  g_main_context_pop_thread_default(context);
  if (!discoverer) {
    info.problem = gerror ? gerror->message : "no GStreamer discoverer";
    return info;
  }
  if (!outcome.finished) {
    info.problem = stop.stop_requested() ? "reading it was cancelled" : "GStreamer could not read it";
    return info;
  }
  const GstDiscovererResult result =
      outcome.info ? gst_discoverer_info_get_result(outcome.info.get()) : GST_DISCOVERER_ERROR;
  if (result == GST_DISCOVERER_OK) {
    g_autolist(GstDiscovererStreamInfo) streams = gst_discoverer_info_get_video_streams(outcome.info.get());
    if (streams) {
      auto* video = GST_DISCOVERER_VIDEO_INFO(streams->data);
      info.width = static_cast<int>(gst_discoverer_video_info_get_width(video));
      info.height = static_cast<int>(gst_discoverer_video_info_get_height(video));
    }
    if (info.width > 0 && info.height > 0) {
      info.state = State::readable;
      return info;
    }
    info.problem = "the file holds no video";
  } else if (result == GST_DISCOVERER_TIMEOUT) {
    info.problem = "no picture was decoded within " + std::to_string(kSampleProbeTimeout / GST_SECOND) + " s";
  } else if (result == GST_DISCOVERER_MISSING_PLUGINS) {
    info.problem = "a GStreamer decoder for it is not installed";
  } else {
    info.problem = outcome.error.value_or("GStreamer could not read it");
  }
  info.width = info.height = 0;
  return info;
}

// One reading of the sample clip, on a thread of its own. The thread owns a share of this record
// and nothing else of the backend, so a probe that never ends holds up no queue and no quit.
struct SampleClipReading {
  std::mutex mutex;
  std::condition_variable done;
  std::optional<SampleClipInfo> result;
  std::stop_source stop;
};

// ---------------------------------------------------------------------------------------------

struct GStreamerCaptureBackend::Impl : std::enable_shared_from_this<Impl> {
  Options options;
  std::mutex mutex;  // guards the fields below; discovery runs on the main thread and on the camera queue
  std::map<std::string, GstObjectRef<GstDevice>> devices;  // by unique id
  // The clip as last read; only a readable clip is kept, anything else is read again when the sample
  // device is next configured.
  std::optional<SampleClipInfo> sample;
  std::shared_ptr<SampleClipReading> clipReading;  // the reading under way, if any
  std::string userPreferredID;
  std::string lastPreferredID;
  // V4L2's provider alone: PipeWire's binds every node of the graph, the streams of other
  // applications included, and a fault in it (Debian 12's 0.3.65 frees a node under its own thread
  // while a browser opens a stream) would take this process, and every viewer's picture, down.
  GstObjectRef<GstDeviceProvider> provider;
  gstreamer::BusWatch busWatch;
  int nextHandlerID = 1;
  enum class Event { connected, disconnected, preferred };
  std::map<int, std::pair<Event, std::function<void()>>> handlers;  // main thread only
  bool providerStarted = false;

  ~Impl() {
    busWatch.reset();
    if (provider && providerStarted) gst_device_provider_stop(provider.get());
  }

  // Listing never reads the clip (that may take long): until a session has read it, the device
  // shows the test pattern's size. Called with `mutex` held.
  CaptureDevice sampleDevice() const {
    CaptureDevice device;
    device.uniqueID = kSampleDeviceID;
    device.localizedName = kSampleDeviceName;
    device.isSample = true;
    device.formats.push_back(sampleFormat(sample.value_or(SampleClipInfo{})));
    return device;
  }

  static CaptureFormat sampleFormat(const SampleClipInfo& clip) {
    const bool readable = clip.state == SampleClipInfo::State::readable;
    return CaptureFormat{readable ? clip.width : kPatternWidth, readable ? clip.height : kPatternHeight,
                         "video/x-raw:NV12", {frameRateRange(kSampleFrameRate, 1, kSampleFrameRate, 1)}};
  }

  // On the camera queue: reads the clip unless it was read already, waiting for the probe until it
  // answers or `superseded` does; none when the wait was given up. The probe runs on its own thread
  // and without the lock, so listing devices meanwhile never waits for it. A reading given up is
  // stopped: the next configuration of the sample device starts another.
  std::optional<SampleClipInfo> readSampleClip(const std::function<bool()>& superseded) {
    std::shared_ptr<SampleClipReading> reading;
    {
      std::lock_guard lock(mutex);
      if (sample) return *sample;
      if (!clipReading || clipReading->stop.stop_requested()) clipReading = startReading();
      reading = clipReading;
    }
    std::optional<SampleClipInfo> clip;
    {
      std::unique_lock lock(reading->mutex);
      while (!reading->result && !(superseded && superseded()))
        reading->done.wait_for(lock, kAbandonCheckInterval);
      clip = reading->result;
    }
    if (!clip) {
      reading->stop.request_stop();
      return std::nullopt;
    }
    if (clip->state == SampleClipInfo::State::unreadable) {
      log::warning(kLogCategory, "sample clip " + options.sampleClipPath.string() + " unreadable (" + clip->problem +
                                     "): the sample device shows a test pattern");
    } else if (clip->state == SampleClipInfo::State::readable) {
      log::info(kLogCategory, "the sample device plays " + options.sampleClipPath.string() + " (" +
                                  std::to_string(clip->width) + "x" + std::to_string(clip->height) + ")");
    } else {
      log::info(kLogCategory, "no sample clip at " + options.sampleClipPath.string() + ": the sample device shows a test pattern");
    }
    return clip;
  }

  // Called with `mutex` held.
  std::shared_ptr<SampleClipReading> startReading() {
    auto reading = std::make_shared<SampleClipReading>();
    std::thread([reading, probe = options.probeSampleClip, path = options.sampleClipPath,
                 weak = weak_from_this()] {
      const SampleClipInfo clip = probe ? probe(path, reading->stop.get_token()) : SampleClipInfo{};
      if (auto self = weak.lock()) self->finishReading(reading, clip);
      std::lock_guard lock(reading->mutex);
      reading->result = clip;
      reading->done.notify_all();
    }).detach();
    return reading;
  }

  // The probe's thread: keeps a readable clip for every later configuration (also when the one that
  // asked has given up), and lets the next configuration start afresh after anything else.
  void finishReading(const std::shared_ptr<SampleClipReading>& reading, const SampleClipInfo& clip) {
    std::lock_guard lock(mutex);
    if (clip.state == SampleClipInfo::State::readable) sample = clip;
    if (clipReading == reading) clipReading.reset();
  }

  void forgetSampleClip() {
    std::lock_guard lock(mutex);
    sample.reset();
  }

  std::vector<CaptureDevice> discover() {
    std::vector<CaptureDevice> listed;
    std::lock_guard lock(mutex);
    if (options.includeSystemDevices && provider) {
      std::map<std::string, GstObjectRef<GstDevice>> found;
      // The list is ours; each device's reference goes to its holder.
      g_autoptr(GList) all = gst_device_provider_get_devices(provider.get());
      for (GList* item = all; item; item = item->next) {
        GstObjectRef<GstDevice> device(GST_DEVICE(item->data), gobject::adopt);
        // Output devices (a loopback device before anything writes to it, a memory-to-memory
        // converter) are no cameras.
        if (!gst_device_has_classes(device.get(), "Video/Source")) continue;
        g_autoptr(GstStructure) properties = gst_device_get_properties(device.get());
        CaptureDevice info;
        g_autofree gchar* name = gst_device_get_display_name(device.get());
        info.localizedName = name ? name : "";
        if (isOwnOutputDevice(info.localizedName, stringProperty(properties, "v4l2.device.driver"))) continue;
        info.uniqueID = uniqueIDOf(device.get(), properties);
        info.bus = busOf(properties);
        // Cameras on the platform bus are the ones built into the lid, facing the user.
        info.position = info.bus == DeviceBus::platform ? DevicePosition::front : DevicePosition::unspecified;
        g_autoptr(GstCaps) caps = gst_device_get_caps(device.get());
        info.formats = formatsFromCaps(caps);
        if (found.count(info.uniqueID)) continue;
        found.emplace(info.uniqueID, std::move(device));
        listed.push_back(std::move(info));
      }
      devices = std::move(found);
    }
    if (options.includeSampleDevice) listed.push_back(sampleDevice());
    return listed;
  }

  GstObjectRef<GstDevice> deviceFor(const std::string& uniqueID) {
    std::lock_guard lock(mutex);
    auto it = devices.find(uniqueID);
    return it == devices.end() ? nullptr : GstObjectRef<GstDevice>(it->second.get(), gobject::addRef);
  }

  std::string preferredID() {
    const auto listed = discover();
    std::string user;
    {
      std::lock_guard lock(mutex);
      user = userPreferredID;
    }
    const CaptureDevice* preferred = choosePreferredCamera(listed, user);
    return preferred ? preferred->uniqueID : std::string();
  }

  void notify(Event event) {
    std::vector<std::function<void()>> toCall;
    for (auto& [id, entry] : handlers)
      if (entry.first == event) toCall.push_back(entry.second);
    for (auto& handler : toCall) handler();
  }

  void notifyPreferredIfChanged() {
    const std::string now = preferredID();
    if (now == lastPreferredID) return;
    lastPreferredID = now;
    notify(Event::preferred);
  }

  void startWatching() {
    if (busWatch || !provider) return;
    lastPreferredID = preferredID();
    g_autoptr(GstBus) bus = gst_device_provider_get_bus(provider.get());
    busWatch = gstreamer::BusWatch(bus, &Impl::onBusMessage, this);
    providerStarted = gst_device_provider_start(provider.get());
    if (!providerStarted) log::warning(kLogCategory, "the V4L2 device provider did not start; no hot-plug");
  }

  static gboolean onBusMessage(GstBus*, GstMessage* message, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    auto keep = self->shared_from_this();
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_DEVICE_ADDED) {
      self->notify(Event::connected);
      self->notifyPreferredIfChanged();
    } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_DEVICE_REMOVED) {
      self->notify(Event::disconnected);
      self->notifyPreferredIfChanged();
    }
    return G_SOURCE_CONTINUE;
  }
};

namespace {

class HandlerRegistration final : public Registration {
 public:
  HandlerRegistration(std::weak_ptr<GStreamerCaptureBackend::Impl> impl, int id) : impl_(std::move(impl)), id_(id) {}
  ~HandlerRegistration() override {
    if (auto impl = impl_.lock()) impl->handlers.erase(id_);
  }

 private:
  std::weak_ptr<GStreamerCaptureBackend::Impl> impl_;
  int id_;
};

// ---------------------------------------------------------------------------------------------

class GStreamerCaptureSession final : public CaptureSession {
 public:
  GStreamerCaptureSession(std::shared_ptr<GStreamerCaptureBackend::Impl> backend, SerialQueue& queue)
      : core_(std::make_shared<Core>(std::move(backend), queue)) {}
  ~GStreamerCaptureSession() override { core_->teardown(); }

  void beginConfiguration() override {}
  void removeAll() override {
    core_->teardown();
    core_->input.reset();
    core_->formatIndex.reset();
    core_->frameDuration.reset();
    core_->preset640x480 = false;
    core_->callback = nullptr;
    core_->superseded = nullptr;
  }
  InputResult setInput(const CaptureDevice& device) override { return core_->setInput(device); }
  bool lockForConfiguration() override { return core_->input.has_value(); }
  void unlockForConfiguration() override {}
  void setActiveFormat(size_t index) override {
    if (core_->input && index < core_->input->formats.size()) core_->formatIndex = index;
  }
  void setFrameDuration(MediaTime duration) override {
    if (duration.isValid() && duration.value > 0) core_->frameDuration = duration;
  }
  void setPreset640x480() override { core_->preset640x480 = true; }
  void setFrameCallback(FrameCallback callback) override { core_->callback = std::move(callback); }
  void setAbandonCheck(std::function<bool()> superseded) override { core_->superseded = std::move(superseded); }
  void commitConfiguration() override { core_->build(); }
  void startRunning() override { core_->start(); }
  void stopRunning() override { core_->teardown(); }
  bool isRunning() const override { return core_->running.load(); }
  int activeWidth() const override { return core_->activeSize().first; }
  int activeHeight() const override { return core_->activeSize().second; }
  std::string sourceProblem() const override { return core_->problem; }

 private:
  struct Core : std::enable_shared_from_this<Core> {
    Core(std::shared_ptr<GStreamerCaptureBackend::Impl> backend, SerialQueue& queue)
        : backend(std::move(backend)), queue(queue) {}

    std::shared_ptr<GStreamerCaptureBackend::Impl> backend;
    SerialQueue& queue;
    std::optional<CaptureDevice> input;
    std::optional<size_t> formatIndex;
    std::optional<MediaTime> frameDuration;
    bool preset640x480 = false;
    FrameCallback callback;
    std::function<bool()> superseded;  // camera queue: the configuration's abandon check
    GstObjectRef<GstElement> pipeline;
    std::atomic<bool> running{false};
    // Bumped at every teardown; frames of an older stream still waiting on the queue are dropped.
    std::atomic<uint64_t> epoch{0};
    std::atomic<bool> frameInFlight{false};
    // Streaming thread only. Frames must come later than the previous one by at least this step.
    int64_t lastFrameTime = INT64_MIN;
    int64_t minimumFrameStep = 1;
    std::mutex poolMutex;
    std::shared_ptr<PixelBufferPool> pool;
    // Camera queue only: the sample clip as this configuration read it, and why it plays a test
    // pattern instead (empty when it plays the clip or the clip is simply not installed).
    SampleClipInfo clip;
    std::string problem;
    // Streaming thread only: the frame delivered last, handed out again when the stream repeats it
    // (the sample clip's rate converter repeats one frame in five), so that the consumers can tell
    // a repeat by the buffer alone.
    std::shared_ptr<PixelBuffer> lastDelivered;

    InputResult setInput(const CaptureDevice& device) {
      if (device.isSample) {
        input = device;
        return InputResult::opened;
      }
      const GstObjectRef<GstDevice> gstDevice = backend->deviceFor(device.uniqueID);
      if (!gstDevice) return InputResult::unavailable;
      g_autoptr(GstStructure) properties = gst_device_get_properties(gstDevice.get());
      const std::string path = stringProperty(properties, "device.path");
      if (!path.empty()) {
        // GStreamer only reports a failed open when the stream starts; opening the node here tells a
        // refused permission apart from a missing camera before anything is built.
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) return (errno == EACCES || errno == EPERM) ? InputResult::permissionDenied : InputResult::unavailable;
        ::close(fd);
      }
      input = device;
      return InputResult::opened;
    }

    std::pair<int, int> activeSize() const {
      if (!input) return {0, 0};
      if (formatIndex) return {input->formats[*formatIndex].width, input->formats[*formatIndex].height};
      for (const auto& format : input->formats)
        if (preset640x480 && format.width == 640 && format.height == 480) return {640, 480};
      if (!input->formats.empty()) return {input->formats.front().width, input->formats.front().height};
      return {0, 0};
    }

    GstCaps* requestedCaps() const {
      if (!formatIndex && !preset640x480) return gst_caps_new_any();
      GstCaps* caps = gst_caps_new_empty();
      auto fixRate = [this](GstStructure* s) {
        if (frameDuration)
          gst_structure_set(s, "framerate", GST_TYPE_FRACTION, frameDuration->timescale,
                            static_cast<int>(frameDuration->value), nullptr);
      };
      if (formatIndex) {
        const CaptureFormat& format = input->formats[*formatIndex];
        const auto colon = format.mediaType.find(':');
        GstStructure* s = gst_structure_new_empty(format.mediaType.substr(0, colon).c_str());
        if (colon != std::string::npos)
          gst_structure_set(s, "format", G_TYPE_STRING, format.mediaType.substr(colon + 1).c_str(), nullptr);
        gst_structure_set(s, "width", G_TYPE_INT, format.width, "height", G_TYPE_INT, format.height, nullptr);
        fixRate(s);
        gst_caps_append_structure(caps, s);
      } else {
        for (const char* media : {"video/x-raw", "image/jpeg"}) {
          gst_caps_append_structure(caps, gst_structure_new(media, "width", G_TYPE_INT, 640, "height", G_TYPE_INT, 480, nullptr));
        }
      }
      return caps;
    }

    bool playsClip() const { return input && input->isSample && clip.state == SampleClipInfo::State::readable; }

    bool givenUp() const { return superseded && superseded(); }

    // False when the configuration stopped waiting for the clip: it builds nothing then.
    bool readSampleClip() {
      const auto read = backend->readSampleClip(superseded);
      if (!read) return false;
      clip = *read;
      problem = clip.state == SampleClipInfo::State::unreadable ? clip.problem : "";
      input->formats = {GStreamerCaptureBackend::Impl::sampleFormat(clip)};
      return true;
    }

    GstObjectRef<GstElement> makeSampleBin() {
      const bool clip = playsClip();
      const std::string rate = std::to_string(kSampleFrameRate);
      const std::string description =
          clip ? "filesrc name=clip ! decodebin ! videoconvert ! videorate ! video/x-raw,framerate=" + rate +
                     "/1 ! videoconvert ! " + kDeliveredCaps + " ! appsink name=sink"
               : "videotestsrc is-live=true pattern=ball ! video/x-raw,width=640,height=480,framerate=" + rate +
                     "/1 ! videoconvert ! " + kDeliveredCaps + " ! appsink name=sink";
      g_autoptr(GError) error = nullptr;
      GstObjectRef<GstElement> bin(gst_parse_launch(description.c_str(), &error), gobject::adopt);
      if (!bin) {
        log::error(kLogCategory, std::string("sample pipeline: ") + (error ? error->message : "unknown"));
        return nullptr;
      }
      if (clip) {
        g_autoptr(GstElement) source = gst_bin_get_by_name(GST_BIN(bin.get()), "clip");
        g_object_set(source, "location", backend->options.sampleClipPath.c_str(), nullptr);
      }
      return bin;
    }

    GstObjectRef<GstElement> makeCameraPipeline() {
      const GstObjectRef<GstDevice> device = backend->deviceFor(input->uniqueID);
      if (!device) return nullptr;
      const GstObjectRef<GstElement> source(gst_device_create_element(device.get(), nullptr), gobject::adopt);
      if (!source) return nullptr;
      // The rate cap keeps delivery at 30 per second even for a camera fixed at a higher rate.
      const std::string description = std::string("capsfilter name=requested ! decodebin ! videoconvert ! "
                                                  "videorate drop-only=true max-rate=30 ! videoconvert ! ") +
                                      kDeliveredCaps + " ! appsink name=sink";
      g_autoptr(GError) error = nullptr;
      const GstObjectRef<GstElement> rest(gst_parse_bin_from_description(description.c_str(), TRUE, &error),
                                          gobject::adopt);
      if (!rest) return nullptr;
      GstObjectRef<GstElement> pipeline(gst_pipeline_new(nullptr), gobject::adopt);
      gst_bin_add_many(GST_BIN(pipeline.get()), source.get(), rest.get(), nullptr);
      g_autoptr(GstElement) requested = gst_bin_get_by_name(GST_BIN(rest.get()), "requested");
      g_autoptr(GstCaps) caps = requestedCaps();
      g_object_set(requested, "caps", caps, nullptr);
      if (!gst_element_link(source.get(), rest.get())) return nullptr;
      return pipeline;
    }

    void build() {
      teardown();
      if (!input) return;
      lastFrameTime = INT64_MIN;
      lastDelivered.reset();
      // The clip's stamps are exact, but where a loop joins the next pass the rate converter can stamp
      // a frame at or just before the previous one; such a frame is dropped rather than delivered.
      minimumFrameStep = input->isSample ? GST_SECOND / kSampleFrameRate - GST_MSECOND : 1;
      if (!ensureGStreamer()) return;
      if (input->isSample && !readSampleClip()) return;
      pipeline = input->isSample ? makeSampleBin() : makeCameraPipeline();
      if (pipeline) attachSink();
    }

    // The streaming threads call these; the session may be gone by then.
    using CoreData = gobject::CallbackData<std::weak_ptr<Core>>;

    void attachSink() {
      g_autoptr(GstElement) sink = gst_bin_get_by_name(GST_BIN(pipeline.get()), "sink");
      g_object_set(sink, "max-buffers", 1u, "drop", TRUE, "sync", TRUE, "emit-signals", FALSE, nullptr);
      GstAppSinkCallbacks callbacks{};
      callbacks.new_sample = &Core::onNewSample;
      gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, CoreData::make(weak_from_this()), &CoreData::destroy);
      g_autoptr(GstBus) bus = gst_element_get_bus(pipeline.get());
      gst_bus_set_sync_handler(bus, &Core::onBusMessage, CoreData::make(weak_from_this()), &CoreData::destroy);
    }

    void start() {
      if (!pipeline) return;
      if (playsClip()) {
        const Preroll preroll = prerollClip();
        if (preroll == Preroll::abandoned) {
          abandonPipeline();
          return;
        }
        if (preroll == Preroll::failed) playPatternInstead("the clip did not start playing");
      }
      if (!pipeline) return;
      gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
      const GstStateChangeReturn result = gst_element_get_state(pipeline.get(), nullptr, nullptr, kStateChangeTimeout);
      running = result == GST_STATE_CHANGE_SUCCESS || result == GST_STATE_CHANGE_NO_PREROLL;
      if (!running) log::warning(kLogCategory, "capture pipeline did not reach PLAYING");
    }

    enum class Preroll { ready, failed, abandoned };

    // A segment seek makes the clip end in SEGMENT_DONE instead of EOS; the non-flushing seek back to
    // the start then keeps the running time growing, so frame times stay monotonic across loops. The
    // seek needs the first picture decoded, which may take as long as reading the clip did; the wait
    // for it ends early when the configuration is no longer wanted.
    Preroll prerollClip() {
      gst_element_set_state(pipeline.get(), GST_STATE_PAUSED);
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::nanoseconds(kSampleProbeTimeout);
      const GstClockTime slice = std::chrono::nanoseconds(kAbandonCheckInterval).count();
      for (;;) {
        const GstStateChangeReturn state = gst_element_get_state(pipeline.get(), nullptr, nullptr, slice);
        if (state == GST_STATE_CHANGE_SUCCESS) break;
        if (state != GST_STATE_CHANGE_ASYNC) return Preroll::failed;
        if (givenUp()) return Preroll::abandoned;
        if (std::chrono::steady_clock::now() >= deadline) return Preroll::failed;
      }
      const bool seeked = gst_element_seek_simple(pipeline.get(), GST_FORMAT_TIME,
                                                  static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_SEGMENT), 0);
      return seeked ? Preroll::ready : Preroll::failed;
    }

    void playPatternInstead(const std::string& why) {
      log::warning(kLogCategory, "sample clip: " + why + "; the sample device shows a test pattern");
      teardown();
      backend->forgetSampleClip();
      clip = {SampleClipInfo::State::unreadable, 0, 0, why};
      problem = why;
      input->formats = {GStreamerCaptureBackend::Impl::sampleFormat(clip)};
      pipeline = makeSampleBin();
      if (pipeline) attachSink();
    }

    // A pipeline given up while it prerolls may have a streaming thread stuck in a slow element, and
    // taking it down waits for that thread: it goes down on a thread of its own, so the camera queue
    // is free at once. It is cut off from this session first, so nothing of it arrives here later.
    void abandonPipeline() {
      ++epoch;
      running = false;
      if (GstObjectRef<GstElement> old = std::exchange(pipeline, nullptr)) {
        g_autoptr(GstElement) sink = gst_bin_get_by_name(GST_BIN(old.get()), "sink");
        GstAppSinkCallbacks none{};
        if (sink) gst_app_sink_set_callbacks(GST_APP_SINK(sink), &none, nullptr, nullptr);
        g_autoptr(GstBus) bus = gst_element_get_bus(old.get());
        gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
        std::thread([old = std::move(old)] { gst_element_set_state(old.get(), GST_STATE_NULL); }).detach();
      }
    }

    void teardown() {
      ++epoch;
      running = false;
      if (!pipeline) return;
      gst_element_set_state(pipeline.get(), GST_STATE_NULL);
      pipeline.reset();
    }

    void loopClip(uint64_t expectedEpoch) {
      if (epoch != expectedEpoch || !pipeline) return;
      gst_element_seek_simple(pipeline.get(), GST_FORMAT_TIME, GST_SEEK_FLAG_SEGMENT, 0);
    }

    static GstBusSyncReply onBusMessage(GstBus*, GstMessage* message, gpointer data) {
      auto core = CoreData::of(data).lock();
      if (!core) return GST_BUS_DROP;
      switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_SEGMENT_DONE: {
          // Seeking from the streaming thread that posted this could deadlock; the camera queue does it.
          const uint64_t current = core->epoch;
          core->queue.post([weak = core->weak_from_this(), current] {
            if (auto strong = weak.lock()) strong->loopClip(current);
          });
          break;
        }
        case GST_MESSAGE_ERROR: {
          g_autoptr(GError) error = nullptr;
          gst_message_parse_error(message, &error, nullptr);
          log::error(kLogCategory, std::string("capture stream failed: ") + (error ? error->message : "unknown"));
          core->running = false;
          break;
        }
        default:
          break;
      }
      return GST_BUS_DROP;
    }

    static GstFlowReturn onNewSample(GstAppSink* sink, gpointer data) {
      g_autoptr(GstSample) sample = gst_app_sink_pull_sample(sink);
      if (!sample) return GST_FLOW_OK;
      auto core = CoreData::of(data).lock();
      if (core) core->accept(sample, GST_ELEMENT(sink));
      return GST_FLOW_OK;
    }

    // Streaming thread. A frame arriving while the previous one is still queued or being handled is
    // dropped, so a slow consumer never builds a backlog.
    void accept(GstSample* sample, GstElement* sink) {
      bool expected = false;
      if (!frameInFlight.compare_exchange_strong(expected, true)) return;
      MediaTime time;
      auto buffer = copyFrame(sample, sink, time);
      if (!buffer || (time.isValid() && lastFrameTime != INT64_MIN && time.value - lastFrameTime < minimumFrameStep)) {
        frameInFlight = false;
        return;
      }
      if (time.isValid()) lastFrameTime = time.value;
      const uint64_t frameEpoch = epoch;
      queue.post([weak = weak_from_this(), frameEpoch, buffer = std::move(buffer), time]() mutable {
        auto core = weak.lock();
        if (!core) return;
        if (core->epoch == frameEpoch && core->callback) core->callback(std::move(buffer), time);
        core->frameInFlight = false;
      });
    }

    // A camera's frames differ in their first row already (sensor noise), so this costs a repeat's
    // full comparison only when the picture really is the same.
    static bool samePixels(PixelBuffer& frame, PixelBuffer& previous) {
      if (frame.width() != previous.width() || frame.height() != previous.height()) return false;
      PixelBufferLock lockFrame(frame, PixelBuffer::LockMode::readOnly);
      PixelBufferLock lockPrevious(previous, PixelBuffer::LockMode::readOnly);
      for (size_t plane = 0; plane < 2; ++plane) {
        const size_t rowBytes = static_cast<size_t>(previous.widthOfPlane(plane)) * (plane == 0 ? 1 : 2);
        for (int row = 0; row < previous.heightOfPlane(plane); ++row)
          if (std::memcmp(previous.baseAddressOfPlane(plane) + row * previous.bytesPerRowOfPlane(plane),
                          frame.baseAddressOfPlane(plane) + row * frame.bytesPerRowOfPlane(plane), rowBytes) != 0)
            return false;
      }
      return true;
    }

    // The colours a decoder's frame says it has; what it does not say is what GStreamer assumes.
    static YCbCrMatrix matrixOf(const GstVideoInfo& info) {
      switch (GST_VIDEO_INFO_COLORIMETRY(&info).matrix) {
        case GST_VIDEO_COLOR_MATRIX_BT709:
        case GST_VIDEO_COLOR_MATRIX_SMPTE240M: return YCbCrMatrix::bt709;
        case GST_VIDEO_COLOR_MATRIX_BT2020: return YCbCrMatrix::bt2020;
        default: return YCbCrMatrix::bt601;
      }
    }

    static YCbCr420Planes planesOf(const GstVideoFrame& frame) {
      const auto plane = [&](guint i) { return static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, i)); };
      const auto stride = [&](guint i) { return static_cast<size_t>(GST_VIDEO_FRAME_PLANE_STRIDE(&frame, i)); };
      YCbCr420Planes planes{plane(0), stride(0), plane(1), stride(1), nullptr, 0};
      if (GST_VIDEO_FRAME_FORMAT(&frame) == GST_VIDEO_FORMAT_I420) {
        planes.cr = plane(2);
        planes.crBytesPerRow = stride(2);
      }
      return planes;
    }

    std::shared_ptr<PixelBuffer> copyFrame(GstSample* sample, GstElement* sink, MediaTime& time) {
      GstBuffer* gstBuffer = gst_sample_get_buffer(sample);
      GstVideoInfo info;
      if (!gstBuffer || !gst_video_info_from_caps(&info, gst_sample_get_caps(sample))) return nullptr;
      GstVideoFrame frame;
      if (!gst_video_frame_map(&frame, &info, gstBuffer, GST_MAP_READ)) return nullptr;
      const int width = GST_VIDEO_INFO_WIDTH(&info), height = GST_VIDEO_INFO_HEIGHT(&info);
      std::shared_ptr<PixelBuffer> buffer;
      {
        std::lock_guard lock(poolMutex);
        if (!pool || pool->width() != width || pool->height() != height)
          pool = PixelBufferPool::create(kPixelFormat420f, width, height, 4);
        if (pool) buffer = pool->makeBuffer();
      }
      const YCbCrRange range =
          GST_VIDEO_INFO_COLORIMETRY(&info).range == GST_VIDEO_COLOR_RANGE_0_255 ? YCbCrRange::full : YCbCrRange::video;
      if (buffer && convertYCbCr420ToFullRange601(planesOf(frame), matrixOf(info), range, *buffer) != ConversionStatus::ok)
        buffer = nullptr;
      // A repeat (the rate's own, or a still picture) is the frame delivered before, which the
      // trackers know they have seen.
      if (buffer && lastDelivered && samePixels(*buffer, *lastDelivered)) buffer = lastDelivered;
      gst_video_frame_unmap(&frame);
      lastDelivered = buffer;
      // Presentation time on the pipeline clock (monotonic system time), like a camera's host-clock stamps.
      const GstSegment* segment = gst_sample_get_segment(sample);
      const guint64 running = segment ? gst_segment_to_running_time(segment, GST_FORMAT_TIME, GST_BUFFER_PTS(gstBuffer))
                                      : GST_CLOCK_TIME_NONE;
      time = GST_CLOCK_TIME_IS_VALID(running)
                 ? MediaTime::make(static_cast<int64_t>(gst_element_get_base_time(sink) + running), 1000000000)
                 : MediaTime::invalid();
      return buffer;
    }
  };

  std::shared_ptr<Core> core_;
};

}  // namespace

// ---------------------------------------------------------------------------------------------

GStreamerCaptureBackend::GStreamerCaptureBackend(Options options) : impl_(std::make_shared<Impl>()) {
  impl_->options = std::move(options);
  if (ensureGStreamer() && impl_->options.includeSystemDevices) {
    impl_->provider = cameraProvider();
    if (!impl_->provider) log::warning(kLogCategory, std::string("no GStreamer ") + kCameraProvider + ": only the sample device is listed");
  }
}

GStreamerCaptureBackend::~GStreamerCaptureBackend() = default;

std::shared_ptr<GStreamerCaptureBackend> GStreamerCaptureBackend::create(Options options) {
  return std::shared_ptr<GStreamerCaptureBackend>(new GStreamerCaptureBackend(std::move(options)));
}

// Linux grants camera access through the device node's permissions, checked when a camera is opened.
AccessStatus GStreamerCaptureBackend::accessStatus() { return AccessStatus::authorized; }
bool GStreamerCaptureBackend::requestAccess() { return true; }

std::vector<CaptureDevice> GStreamerCaptureBackend::discoverDevices() { return impl_->discover(); }

std::optional<CaptureDevice> GStreamerCaptureBackend::defaultDevice() {
  auto devices = impl_->discover();
  if (devices.empty()) return std::nullopt;
  return devices.front();
}

std::optional<CaptureDevice> GStreamerCaptureBackend::systemPreferredCamera() {
  const auto devices = impl_->discover();
  std::string user;
  {
    std::lock_guard lock(impl_->mutex);
    user = impl_->userPreferredID;
  }
  if (const CaptureDevice* preferred = choosePreferredCamera(devices, user)) return *preferred;
  return std::nullopt;
}

void GStreamerCaptureBackend::setUserPreferredCamera(const std::string& uniqueID) {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->userPreferredID = uniqueID;
  }
  if (impl_->busWatch) impl_->notifyPreferredIfChanged();
}

std::unique_ptr<Registration> GStreamerCaptureBackend::watchConnected(std::function<void()> handler) {
  impl_->startWatching();
  const int id = impl_->nextHandlerID++;
  impl_->handlers[id] = {Impl::Event::connected, std::move(handler)};
  return std::make_unique<HandlerRegistration>(impl_, id);
}

std::unique_ptr<Registration> GStreamerCaptureBackend::watchDisconnected(std::function<void()> handler) {
  impl_->startWatching();
  const int id = impl_->nextHandlerID++;
  impl_->handlers[id] = {Impl::Event::disconnected, std::move(handler)};
  return std::make_unique<HandlerRegistration>(impl_, id);
}

std::unique_ptr<Registration> GStreamerCaptureBackend::watchSystemPreferredCamera(std::function<void()> handler) {
  impl_->startWatching();
  const int id = impl_->nextHandlerID++;
  impl_->handlers[id] = {Impl::Event::preferred, std::move(handler)};
  return std::make_unique<HandlerRegistration>(impl_, id);
}

std::unique_ptr<CaptureSession> GStreamerCaptureBackend::makeSession(SerialQueue& queue) {
  return std::make_unique<GStreamerCaptureSession>(impl_, queue);
}

}  // namespace kanvel::platform::capture
