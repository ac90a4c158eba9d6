#include "platform/framesharing/FrameServer.h"

#include "platform/files/AppPaths.h"
#include "platform/files/AtomicFile.h"
#include "platform/framesharing/FrameServerName.h"
#include "platform/gstreamer/GstObjectRef.h"
#include "platform/log/Log.h"
#include "platform/text/TextUtil.h"

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace kanvel::platform {
namespace {

constexpr const char* kLogCategory = "Syphon";
// Room for a few frames: a client that holds a buffer while it reads must not stall the server, and
// the frames waiting in the source's queue are already written into this memory.
constexpr guint64 kFramesInSharedMemory = 4;
// The transport's own permissions: only this user may map the frames.
constexpr guint kSharedMemoryMode = 0600;


std::string capsText(int width, int height, int framesPerSecond) {
  return "video/x-raw,format=BGRA,width=" + text::decimal(width) + ",height=" + text::decimal(height) +
         ",framerate=" + text::decimal(framesPerSecond) + "/1";
}

bool fitsSocketAddress(const std::filesystem::path& path) {
  return path.native().size() < sizeof(sockaddr_un{}.sun_path);
}

bool serverAnswersAt(const std::filesystem::path& path) {
  const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.native().size());
  const bool answered = ::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(socket);
  return answered;
}

// A socket of ours that nobody answers on is what a crashed earlier run leaves behind; anything else
// under the name (a live server, another user's file, a link) is left alone.
bool claimSocketPath(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return errno == ENOENT;
  if (!S_ISSOCK(info.st_mode) || info.st_uid != ::geteuid()) return false;
  if (serverAnswersAt(path)) return false;
  return ::unlink(path.c_str()) == 0;
}

// Bytes the shell and gst-launch-1.0's parser both take as they are: a path of only these (the
// sanitised names, /run/user/<uid>) is written bare, so the command reads as the documented one.
bool isPlainWord(std::string_view text) {
  for (unsigned char c : text) {
    const bool letterOrDigit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (c >= 0x80 || letterOrDigit || c == '/' || c == '_' || c == '.' || c == '-') continue;
    return false;
  }
  return !text.empty();
}

// One shell word, single-quoted unless plain.
std::string shellWord(std::string_view text) {
  if (isPlainWord(text)) return std::string(text);
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') quoted += "'\\''";
    else quoted += c;
  }
  return quoted + "'";
}

// gst-launch-1.0 joins its arguments and parses them again, so a value with a space needs its own
// double quotes inside the shell's quoting.
std::string propertyWord(std::string_view property, std::string_view value) {
  if (isPlainWord(value)) return std::string(property) + "=" + std::string(value);
  std::string quoted = "\"";
  for (char c : value) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return shellWord(std::string(property) + "=" + quoted + "\"");
}

}  // namespace

using gstreamer::GstObjectRef;

struct FrameServer::Pipeline {
  GstObjectRef<GstElement> pipeline;
  GstElement* source = nullptr;  // owned by the pipeline
  // The transport's own allocator: a frame written into its memory is sent as it is, where a frame
  // in memory of ours is copied into the shared memory first (8 MB a frame, into fresh memory).
  // Without room there it hands out ordinary memory, and the transport copies as before.
  GstObjectRef<GstAllocator> allocator;
  GstAllocationParams params{};
  ~Pipeline() {
    if (pipeline) gst_element_set_state(pipeline.get(), GST_STATE_NULL);
  }
};

bool FrameServer::isTransportAvailable() {
  if (!gst_init_check(nullptr, nullptr, nullptr)) return false;
  for (const char* name : {"appsrc", "shmsink"}) {
    g_autoptr(GstElementFactory) factory = gst_element_factory_find(name);
    if (factory == nullptr) return false;
  }
  return true;
}

Result<std::unique_ptr<FrameServer>, FrameServerError> FrameServer::create(const Options& options) {
  using R = Result<std::unique_ptr<FrameServer>, FrameServerError>;
  if (!isTransportAvailable()) return R::failure(FrameServerError::transportMissing);
  if (options.folder.empty()) return R::failure(FrameServerError::noRuntimeFolder);
  if (!files::ensurePrivateDirectory(options.folder, files::OpenFolder::refuse)) return R::failure(FrameServerError::folderUnsafe);
  const std::string fileName = frame_server_name::sanitised(options.name);
  auto socketPath = options.folder / (fileName + ".sock");
  if (!fitsSocketAddress(socketPath)) return R::failure(FrameServerError::socketPathTooLong);
  if (!claimSocketPath(socketPath)) return R::failure(FrameServerError::nameInUse);
  std::unique_ptr<FrameServer> server(
      new FrameServer(socketPath, options.folder / (fileName + ".caps"), options.framesPerSecond));
  if (!server->startTransport(options.width, options.height)) return R::failure(FrameServerError::transportFailed);
  return R::success(std::move(server));
}

FrameServer::FrameServer(std::filesystem::path socketPath, std::filesystem::path capsPath, int framesPerSecond)
    : socketPath_(std::move(socketPath)), capsPath_(std::move(capsPath)), framesPerSecond_(framesPerSecond) {}

FrameServer::~FrameServer() {
  stopTransport();
  std::error_code ignored;
  std::filesystem::remove(capsPath_, ignored);
}

std::string FrameServer::caps() const { return capsText(width_, height_, framesPerSecond_); }

std::string FrameServer::readerCommand() const {
  return "gst-launch-1.0 shmsrc " + propertyWord("socket-path", socketPath_.native()) + " is-live=true ! \"$(cat " +
         shellWord(capsPath_.native()) + ")\" ! videoconvert ! autovideosink";
}

bool FrameServer::startTransport(int width, int height) {
  width_ = width;
  height_ = height;
  auto pipeline = std::make_unique<Pipeline>();
  pipeline->pipeline = GstObjectRef<GstElement>(gst_pipeline_new("frame-server"), gobject::adopt);
  const GstObjectRef<GstElement> source(gst_element_factory_make("appsrc", "source"), gobject::adopt);
  const GstObjectRef<GstElement> sinkElement(gst_element_factory_make("shmsink", "sink"), gobject::adopt);
  if (!pipeline->pipeline || !source || !sinkElement) return false;
  GstElement* sink = sinkElement.get();
  pipeline->source = source.get();
  gst_bin_add_many(GST_BIN(pipeline->pipeline.get()), pipeline->source, sink, nullptr);
  if (!gst_element_link(pipeline->source, sink)) return false;

  g_autoptr(GstCaps) sourceCaps = gst_caps_from_string(caps().c_str());
  // A live source stamped on arrival, never blocking the sender: when the transport falls behind,
  // the oldest waiting frame goes.
  g_object_set(pipeline->source, "caps", sourceCaps, "format", GST_FORMAT_TIME, "is-live", TRUE, "do-timestamp", TRUE,
               "block", FALSE, "max-buffers", static_cast<guint64>(2), nullptr);
  gst_util_set_object_arg(G_OBJECT(pipeline->source), "leaky-type", "downstream");
  const guint64 frameBytes = static_cast<guint64>(width) * static_cast<guint64>(height) * 4;
  g_object_set(sink, "socket-path", socketPath_.c_str(), "shm-size", static_cast<guint>(frameBytes * kFramesInSharedMemory + 4096),
               "perms", kSharedMemoryMode, "wait-for-connection", FALSE, "sync", FALSE, nullptr);
  if (gst_element_set_state(pipeline->pipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    log::error(kLogCategory, "frame server could not start at " + socketPath_.string());
    return false;
  }
  gst_allocation_params_init(&pipeline->params);
  g_autoptr(GstPad) sinkPad = gst_element_get_static_pad(sink, "sink");
  g_autoptr(GstQuery) query = gst_query_new_allocation(sourceCaps, FALSE);
  if (sinkPad != nullptr && gst_pad_query(sinkPad, query) && gst_query_get_n_allocation_params(query) > 0) {
    GstAllocator* allocator = nullptr;
    gst_query_parse_nth_allocation_param(query, 0, &allocator, &pipeline->params);
    pipeline->allocator = GstObjectRef<GstAllocator>(allocator, gobject::adopt);
  }
  pipeline_ = std::move(pipeline);
  const auto written = files::writeAtomically(capsPath_, caps() + "\n");
  if (!written.ok()) log::error(kLogCategory, "frame server caps not written: " + written.message);
  return true;
}

void FrameServer::stopTransport() { pipeline_.reset(); }

bool FrameServer::publish(int width, int height, const std::function<void(uint8_t* bgra)>& fill) {
  if (width < 1 || height < 1) return false;
  if (pipeline_ == nullptr || width != width_ || height != height_) {
    stopTransport();
    if (!startTransport(width, height)) return false;
  }
  const gsize size = static_cast<gsize>(width) * static_cast<gsize>(height) * 4;
  g_autoptr(GstBuffer) buffer = gst_buffer_new_allocate(pipeline_->allocator.get(), size, &pipeline_->params);
  if (buffer == nullptr) return false;
  GstMapInfo map;
  if (!gst_buffer_map(buffer, &map, GST_MAP_WRITE)) return false;
  fill(map.data);
  gst_buffer_unmap(buffer, &map);
  // The source takes the buffer over.
  return gst_app_src_push_buffer(GST_APP_SRC(pipeline_->source), static_cast<GstBuffer*>(g_steal_pointer(&buffer))) ==
         GST_FLOW_OK;
}

}  // namespace kanvel::platform
