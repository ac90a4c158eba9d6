// A PipeWire client whose video sources come and go quickly, as a browser's and a screen
// recorder's streams do: `pipewire-node-churn CYCLES` keeps one source named "kanvel Camera" for
// its whole run and makes and removes CYCLES further sources "churn-N", a few at a time, each gone
// again within a few dozen milliseconds, then exits 0. It prints "ready" once "kanvel Camera" is
// asked for and "cycles N" as it goes, one line each.
#include <pipewire/pipewire.h>
#include <spa/param/format.h>
#include <spa/param/video/raw.h>
#include <spa/pod/builder.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <random>
#include <string>

namespace {

constexpr int kAtOnce = 4;

const spa_pod* videoFormat(spa_pod_builder& builder) {
  spa_pod_frame object;
  spa_pod_builder_push_object(&builder, &object, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat);
  spa_pod_builder_prop(&builder, SPA_FORMAT_mediaType, 0);
  spa_pod_builder_id(&builder, SPA_MEDIA_TYPE_video);
  spa_pod_builder_prop(&builder, SPA_FORMAT_mediaSubtype, 0);
  spa_pod_builder_id(&builder, SPA_MEDIA_SUBTYPE_raw);
  spa_pod_builder_prop(&builder, SPA_FORMAT_VIDEO_format, 0);
  spa_pod_builder_id(&builder, SPA_VIDEO_FORMAT_BGRA);
  spa_pod_builder_prop(&builder, SPA_FORMAT_VIDEO_size, 0);
  spa_pod_builder_rectangle(&builder, 320, 240);
  spa_pod_builder_prop(&builder, SPA_FORMAT_VIDEO_framerate, 0);
  spa_pod_builder_fraction(&builder, 30, 1);
  return static_cast<const spa_pod*>(spa_pod_builder_pop(&builder, &object));
}

pw_stream* videoSource(pw_core* core, const std::string& name) {
  pw_properties* props = pw_properties_new(PW_KEY_MEDIA_CLASS, "Video/Source", PW_KEY_MEDIA_TYPE, "Video",
                                           PW_KEY_MEDIA_CATEGORY, "Capture", PW_KEY_MEDIA_ROLE, "Camera", PW_KEY_NODE_NAME,
                                           name.c_str(), PW_KEY_NODE_DESCRIPTION, name.c_str(), nullptr);
  pw_stream* stream = pw_stream_new(core, name.c_str(), props);
  if (stream == nullptr) return nullptr;
  uint8_t storage[512];
  spa_pod_builder builder = SPA_POD_BUILDER_INIT(storage, sizeof(storage));
  const spa_pod* params[] = {videoFormat(builder)};
  const auto flags = static_cast<pw_stream_flags>(PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_MAP_BUFFERS);
  if (pw_stream_connect(stream, PW_DIRECTION_OUTPUT, PW_ID_ANY, flags, params, 1) < 0) {
    pw_stream_destroy(stream);
    return nullptr;
  }
  return stream;
}

struct Churn {
  pw_main_loop* loop = nullptr;
  pw_core* core = nullptr;
  spa_source* timer = nullptr;
  int cycles = 0;
  int made = 0;
  int removed = 0;
  std::deque<pw_stream*> live;
  std::mt19937 random{12};
  int status = 0;

  // Every tick removes the oldest source once a few are up and makes a new one, so that nodes are
  // published, bound and removed while others are still being announced.
  void tick() {
    if (live.size() >= kAtOnce || (made == cycles && !live.empty())) {
      pw_stream_destroy(live.front());
      live.pop_front();
      ++removed;
      if (removed % 50 == 0 || removed == cycles) std::printf("cycles %d\n", removed);
      std::fflush(stdout);
    }
    if (made < cycles) {
      pw_stream* stream = videoSource(core, "churn-" + std::to_string(made));
      if (stream == nullptr) {
        std::fprintf(stderr, "pipewire-node-churn: a source could not be made\n");
        status = 1;
        pw_main_loop_quit(loop);
        return;
      }
      live.push_back(stream);
      ++made;
    }
    if (removed == cycles) {
      pw_main_loop_quit(loop);
      return;
    }
    timespec next{0, static_cast<long>(std::uniform_int_distribution<int>(2, 25)(random)) * 1000000L};
    pw_loop_update_timer(pw_main_loop_get_loop(loop), timer, &next, nullptr, false);
  }
};

}  // namespace

int main(int argc, char* argv[]) {
  const int cycles = argc > 1 ? std::atoi(argv[1]) : 0;
  if (cycles <= 0) {
    std::fprintf(stderr, "usage: pipewire-node-churn CYCLES\n");
    return 2;
  }
  pw_init(&argc, &argv);
  Churn churn;
  churn.cycles = cycles;
  churn.loop = pw_main_loop_new(nullptr);
  pw_context* context = pw_context_new(pw_main_loop_get_loop(churn.loop), nullptr, 0);
  churn.core = context ? pw_context_connect(context, nullptr, 0) : nullptr;
  if (churn.core == nullptr) {
    std::fprintf(stderr, "pipewire-node-churn: no PipeWire daemon answers\n");
    return 1;
  }
  pw_stream* own = videoSource(churn.core, "kanvel Camera");
  if (own == nullptr) {
    std::fprintf(stderr, "pipewire-node-churn: \"kanvel Camera\" could not be made\n");
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  churn.timer = pw_loop_add_timer(
      pw_main_loop_get_loop(churn.loop), [](void* data, uint64_t) { static_cast<Churn*>(data)->tick(); }, &churn);
  timespec first{0, 200 * 1000000L};
  pw_loop_update_timer(pw_main_loop_get_loop(churn.loop), churn.timer, &first, nullptr, false);
  pw_main_loop_run(churn.loop);
  for (pw_stream* stream : churn.live) pw_stream_destroy(stream);
  pw_stream_destroy(own);
  pw_core_disconnect(churn.core);
  pw_context_destroy(context);
  pw_main_loop_destroy(churn.loop);
  pw_deinit();
  return churn.status;
}
