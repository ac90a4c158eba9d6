#include "stage/web/VRMWebView.h"

#include "platform/dispatch/MainThread.h"
#include "platform/files/TrustedLibrary.h"
#include "platform/gobject/CallbackData.h"
#include "platform/gtkrenderer/RendererChoice.h"
#include "platform/log/Log.h"
#include "platform/text/BoundedJSON.h"
#include "platform/video/PixelBuffer.h"
#include "settings/L10n.h"
#include "stage/FrameExtensionFolder.h"
#include "stage/VRMViewDrop.h"
#include "video/VirtualCameraManager.h"

#include <gio/gunixfdlist.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <cstring>

namespace kanvel {
namespace {

constexpr const char* kLogCategory = "WebView";

std::optional<nlohmann::json> jsonOf(JSCValue* value) {
  if (value == nullptr || jsc_value_is_undefined(value)) return std::nullopt;
  if (jsc_value_is_null(value)) return nlohmann::json(nullptr);
  g_autofree char* text = jsc_value_to_json(value, 0);
  if (text == nullptr) return std::nullopt;
  return json_text::parseBounded(text).value;
}

// The bytes of a typed array or array buffer, copied out of the engine.
std::optional<std::vector<uint8_t>> bytesOf(JSCValue* value) {
  gsize size = 0;
  const uint8_t* data = nullptr;
  if (jsc_value_is_typed_array(value)) {
    data = static_cast<const uint8_t*>(jsc_value_typed_array_get_data(value, &size));
    size = jsc_value_typed_array_get_size(value);
  } else if (jsc_value_is_array_buffer(value)) {
    data = static_cast<const uint8_t*>(jsc_value_array_buffer_get_data(value, &size));
  } else {
    return std::nullopt;
  }
  if (data == nullptr) return std::vector<uint8_t>{};
  return std::vector<uint8_t>(data, data + size);
}

RendererMessage messageOf(const char* name, JSCValue* value) {
  RendererMessage message{name, std::nullopt, std::nullopt};
  if (value != nullptr && jsc_value_is_object(value) && jsc_value_object_has_property(value, "rgba")) {
    g_autoptr(JSCValue) rgba = jsc_value_object_get_property(value, "rgba");
    message.rgbaBytes = bytesOf(rgba);
    // The copy of the body lives in this process; dropping the bytes from it keeps the JSON small.
    if (message.rgbaBytes) jsc_value_object_delete_property(value, "rgba");
  }
  message.body = jsonOf(value);
  return message;
}

using CoordinatorData = gobject::CallbackData<WeakRef<VRMWebCoordinator>>;
// What the engine's memory holds of our bytes until it has read them.
using BridgeBytesData = gobject::CallbackData<SharedBridgeBytes>;

void finishWithError(WebKitURISchemeRequest* task, int code, const char* message) {
  g_autoptr(GError) error = g_error_new_literal(G_IO_ERROR, code, message);
  webkit_uri_scheme_request_finish_error(task, error);
}

// One scheme task of WebKit, answered through the engine-free router.
void startSchemeTask(WebKitURISchemeRequest* task, gpointer data) {
  VRMWebCoordinator* coordinator = CoordinatorData::of(data).get();
  if (!coordinator) return finishWithError(task, G_IO_ERROR_CANCELLED, "The avatar view is gone");
  SchemeRequest request;
  request.url = webkit_uri_scheme_request_get_uri(task);
  if (const char* method = webkit_uri_scheme_request_get_http_method(task)) request.method = method;
  g_autoptr(GInputStream) body = webkit_uri_scheme_request_get_http_body(task);
  if (body != nullptr) {
    request.bodyStream = [body = body](uint8_t* buffer, std::size_t capacity) -> std::ptrdiff_t {
      return g_input_stream_read(body, buffer, capacity, nullptr, nullptr);
    };
  }
  const SchemeResponse response = coordinator->schemeHandler().start(request);

  if (response.failure != SchemeFailure::none) {
    const int code = response.failure == SchemeFailure::fileDoesNotExist ? G_IO_ERROR_NOT_FOUND
                     : response.failure == SchemeFailure::badURL       ? G_IO_ERROR_INVALID_FILENAME
                                                                       : G_IO_ERROR_INVALID_DATA;
    return finishWithError(task, code, "The avatar page's request failed");
  }
  g_autoptr(GInputStream) stream = nullptr;
  gint64 length = 0;
  if (!response.file.empty()) {
    g_autoptr(GFile) file = g_file_new_for_path(response.file.c_str());
    g_autoptr(GFileInfo) info =
        g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_SIZE, G_FILE_QUERY_INFO_NONE, nullptr, nullptr);
    if (info != nullptr) length = g_file_info_get_size(info);
    stream = G_INPUT_STREAM(g_file_read(file, nullptr, nullptr));
  } else if (response.body && !response.body->empty()) {
    // The bytes stay shared with the router until the engine has read them.
    g_autoptr(GBytes) bytes = g_bytes_new_with_free_func(response.body->data(), response.body->size(),
                                                         &BridgeBytesData::destroy,
                                                         BridgeBytesData::make(response.body));
    length = static_cast<gint64>(response.body->size());
    stream = g_memory_input_stream_new_from_bytes(bytes);
  }
  if (stream == nullptr) stream = g_memory_input_stream_new();
  g_autoptr(WebKitURISchemeResponse) answer = webkit_uri_scheme_response_new(stream, length);
  webkit_uri_scheme_response_set_status(answer, static_cast<guint>(response.status), nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response.headers) soup_message_headers_replace(headers, name.c_str(), value.c_str());
  const std::string contentType = response.header("Content-Type");
  if (!contentType.empty()) webkit_uri_scheme_response_set_content_type(answer, contentType.c_str());
  webkit_uri_scheme_response_set_http_headers(answer, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(task, answer);
}

bool onTheScheme(const char* uri) {
  return uri != nullptr && std::strncmp(uri, "oculet-vrm:", std::strlen("oculet-vrm:")) == 0;
}

gboolean decidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && onTheScheme(uri)) {
    webkit_policy_decision_use(decision);
  } else {
    log::info(kLogCategory, std::string("VRMWebView refused navigation to ") + (uri ? uri : ""));
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

struct EvaluationDone {
  std::function<void(PageValue)> done;
};

using EvaluationData = gobject::CallbackData<EvaluationDone>;

void finishEvaluation(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<EvaluationDone> pending = EvaluationData::take(data);
  g_autoptr(GError) error = nullptr;
  g_autoptr(JSCValue) value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
  PageValue outcome;
  if (value == nullptr) {
    outcome.error = error != nullptr ? error->message : "evaluation failed";
  } else if (jsc_value_is_boolean(value)) {
    outcome.value = nlohmann::json(static_cast<bool>(jsc_value_to_boolean(value)));
  } else if (jsc_value_is_string(value)) {
    g_autofree char* text = jsc_value_to_string(value);
    outcome.value = nlohmann::json(std::string(text));
  } else {
    outcome.value = jsonOf(value);
  }
  if (pending->done) pending->done(std::move(outcome));
}

}  // namespace

VRMFrameRouting VRMWebView::routingTo(VirtualCameraManager& outputs) {
  VRMFrameRouting routing;
  routing.ingestRGBA = [&outputs](FrameBytes bytes, int64_t width, int64_t height, bool flip) {
    outputs.ingestRGBA(bytes, width, height, flip);
  };
  routing.ingestJPEG = [&outputs](std::vector<uint8_t> bytes) { outputs.ingestJPEG(frameBytesOf(std::move(bytes))); };
  routing.bindCaptureControl = [&outputs](const void* owner, VirtualCameraManager::CaptureSwitch captureSwitch) {
    outputs.bindCaptureControl(owner, std::move(captureSwitch));
  };
  routing.unbindCaptureControl = [&outputs](const void* owner) { outputs.unbindCaptureControl(owner); };
  return routing;
}

VRMWebView::VRMWebView(Options options, const VRMWebSettings& initial, VRMWebCallbacks callbacks, time::Clock& clock)
    : clock_(clock) {
  auto ingest = options.routing.ingestRGBA;
  ingestRGBA_ = ingest;
  const bool frameChannel = options.frameChannel;
  auto handler = std::make_unique<BundleSchemeHandler>(
      options.webVRMFolder, options.resolveUserPath,
      [ingest](BridgeBytes bytes, int width, int height, bool flip) {
        // The bytes come back to the pool the next uploaded frame's buffer is taken from.
        ingest(FrameBufferPool::frames()->share(std::move(bytes)), width, height, flip);
      },
      [](std::function<void()> task) { platform::MainThread::post(std::move(task)); });
  coordinator_ = std::make_shared<VRMWebCoordinator>(clock, std::move(handler), std::move(options.resolveModelPath),
                                                     std::move(options.routing), std::move(options.writeDump));
  coordinator_->setCallbacks(std::move(callbacks));

  // A context of its own, so the scheme's handler belongs to this view alone.
  context_ = gobject::ObjectRef<WebKitWebContext>(webkit_web_context_new(), gobject::adopt);
  webkit_web_context_register_uri_scheme(context_.get(), BundleSchemeHandler::kScheme, startSchemeTask,
                                         CoordinatorData::make(coordinator_->weak()), &CoordinatorData::destroy);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_.get());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, BundleSchemeHandler::kScheme);
  webkit_security_manager_register_uri_scheme_as_secure(security, BundleSchemeHandler::kScheme);
  if (frameChannel) {
    const bool pictures = options.viewPictures == Options::ViewPictures::always ||
                          (options.viewPictures == Options::ViewPictures::whereGLIsSoftware &&
                           platform::gtk_renderer::glIsDrawnInSoftware(gdk_display_get_default()));
    loadFrameExtension(pictures);
  }

  contentManager_ = gobject::ObjectRef<WebKitUserContentManager>(webkit_user_content_manager_new(), gobject::adopt);
  using RouteData = gobject::CallbackData<MessageRoute>;
  for (const char* name : kMessageNames) {
    webkit_user_content_manager_register_script_message_handler(contentManager_.get(), name, nullptr);
    const std::string signal = std::string("script-message-received::") + name;
    handlers_.emplace_back(contentManager_.get(), signal.c_str(),
                           G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, gpointer data) {
                             const MessageRoute& route = RouteData::of(data);
                             route.view->onScriptMessage(route.name, value);
                           }),
                           RouteData::make({this, name}), &RouteData::destroyClosure);
  }

  g_autoptr(WebKitSettings) settings = webkit_settings_new();
  webkit_settings_set_enable_webgl(settings, TRUE);
  webkit_settings_set_enable_developer_extras(settings, TRUE);
  GObject* view = options.networkSession != nullptr
                      ? G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(), "user-content-manager",
                                              contentManager_.get(), "settings", settings, "network-session",
                                              options.networkSession, nullptr))
                      : G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(), "user-content-manager",
                                              contentManager_.get(), "settings", settings, nullptr));
  webView_ = gobject::ObjectRef<WebKitWebView>(WEBKIT_WEB_VIEW(view), gobject::adopt);
  // The page draws its own background, transparent in the transparent mode.
  const GdkRGBA clear{0, 0, 0, 0};
  webkit_web_view_set_background_color(webView_.get(), &clear);
  // The two handlers that hold nothing of the view stay with the engine's widget.
  g_signal_connect(webView_.get(), "decide-policy", G_CALLBACK(decidePolicy), nullptr);
  handlers_.emplace_back(webView_.get(), "web-process-terminated",
                         G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
                           static_cast<VRMWebView*>(self)->onWebProcessTerminated(static_cast<int>(reason));
                         }),
                         this);
  handlers_.emplace_back(webView_.get(), "user-message-received",
                         G_CALLBACK(+[](WebKitWebView*, WebKitUserMessage* message, gpointer self) -> gboolean {
                           return static_cast<VRMWebView*>(self)->onUserMessage(message);
                         }),
                         this);
  handlers_.emplace_back(webView_.get(), "load-changed",
                         G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                           if (event == WEBKIT_LOAD_FINISHED) static_cast<VRMWebView*>(self)->onLoadFinished();
                         }),
                         this);
  g_signal_connect(webView_.get(), "load-failed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, char* uri, GError* error, gpointer) {
                     const std::string text = error != nullptr ? error->message : "";
                     log::info(kLogCategory, std::string(event == WEBKIT_LOAD_STARTED ? "VRMWebView didFailProvisional: "
                                                                                        : "VRMWebView didFail: ") +
                                                 text + " (" + (uri ? uri : "") + ")");
                     return FALSE;
                   }),
                   nullptr);

  webWidget_ = Glib::wrap(GTK_WIDGET(webView_.get()));
  webWidget_->set_hexpand(true);
  webWidget_->set_vexpand(true);
  overlay_.set_child(*webWidget_);
  viewPicture_.set_can_target(false);
  viewPicture_.set_visible(false);
  overlay_.add_overlay(viewPicture_);
  buildLoadingNotice();
  overlay_.set_hexpand(true);
  overlay_.set_vexpand(true);
  append(overlay_);
  set_hexpand(true);
  set_vexpand(true);
  attachDropTarget();
  coordinator_->attach(this, initial);
  webkit_web_view_load_uri(webView_.get(), kPageURL);
}

VRMWebView::~VRMWebView() {
  hideViewFrames_.disconnect();
  coordinator_->setLoadingObserver({});
  loadingDelay_.cancel();
  for (const char* name : kMessageNames) {
    webkit_user_content_manager_unregister_script_message_handler(contentManager_.get(), name, nullptr);
  }
  // Before the coordinator lets go of the page, so that no message reaches it half detached.
  handlers_.clear();
  coordinator_->detach();
}

void VRMWebView::buildLoadingNotice() {
  loadingNotice_.add_css_class("kanvel-model-badge");
  // In the middle, over the avatar that stands still meanwhile, clear of the picture-in-picture.
  loadingNotice_.set_halign(Gtk::Align::CENTER);
  loadingNotice_.set_valign(Gtk::Align::CENTER);
  loadingNotice_.set_margin(16);
  loadingNotice_.set_can_target(false);
  loadingLabel_.set_wrap(true);
  loadingLabel_.set_max_width_chars(48);
  loadingNotice_.append(loadingSpinner_);
  loadingNotice_.append(loadingLabel_);
  loadingNotice_.set_visible(false);
  overlay_.add_overlay(loadingNotice_);
  coordinator_->setLoadingObserver([this] { followModelLoading(); });
}

void VRMWebView::followModelLoading() {
  const std::optional<std::string>& loading = coordinator_->modelLoading();
  if (!loading) {
    loadingDelay_.cancel();
    loadingSpinner_.stop();
    loadingNotice_.set_visible(false);
    return;
  }
  loadingLabel_.set_text(L10n::t("vrm.loading", *loading));
  if (loadingNotice_.get_visible() || loadingDelay_.isActive()) return;
  loadingDelay_ = clock_.after(time::Seconds(kLoadingNoticeDelaySeconds), [this] {
    if (!coordinator_->modelLoading()) return;
    log::info(kLogCategory, "VRMWebView: the page is still loading " + *coordinator_->modelLoading());
    loadingSpinner_.start();
    loadingNotice_.set_visible(true);
  });
}

void VRMWebView::onScriptMessage(const char* name, void* jsValue) {
  coordinator_->handleMessage(messageOf(name, static_cast<JSCValue*>(jsValue)));
}

// WebKit loads every module of the folder into the page's process; the folder holds ours alone.
void VRMWebView::loadFrameExtension(bool viewPictures) {
  const std::filesystem::path folder = frame_extension::folder();
  const std::optional<files::LibraryCheck> checked = frame_extension::check();
  if (!checked) {
    log::info(kLogCategory, "VRMWebView: no frame channel extension in " + folder.string() + "; frames use the upload route");
    return;
  }
  // WebKit gets the folder's real path, which nobody else can change.
  const files::LibraryCheck& check = *checked;
  if (!check.ok()) {
    files::logOnce(kLogCategory, "VRMWebView: frame channel extension refused in " + folder.string() + ", " +
                                     files::describe(check) + "; frames use the upload route");
    return;
  }
  webkit_web_context_set_web_process_extensions_directory(context_.get(), check.realPath.c_str());
  webkit_web_context_set_web_process_extensions_initialization_user_data(
      context_.get(), g_variant_new(vrm_frame_channel::kInitializationParameters, static_cast<gboolean>(viewPictures)));
  // The page's process runs in a sandbox that sees only the folders it is given.
  webkit_web_context_add_path_to_sandbox(context_.get(), check.realPath.c_str(), TRUE);
}

namespace {

// Texture memory that is a pooled buffer: the bytes stay locked for as long as GTK holds them and
// go back to the pool when GTK lets go, so a steady stream of pictures neither allocates nor clears.
struct PooledTextureBytes {
  std::shared_ptr<platform::PixelBuffer> buffer;
  explicit PooledTextureBytes(std::shared_ptr<platform::PixelBuffer> held) : buffer(std::move(held)) {
    buffer->lock(platform::PixelBuffer::LockMode::readWrite);
  }
  ~PooledTextureBytes() { buffer->unlock(platform::PixelBuffer::LockMode::readWrite); }
  static void release(gpointer data) { delete static_cast<PooledTextureBytes*>(data); }
};

}  // namespace

// The notice of a shared-memory frame message, and the slot's new buffer when it brings one.
std::optional<VRMFrameNotice> VRMWebView::frameNotice(void* messagePointer, cmio::UniqueFd& buffer) {
  auto* message = static_cast<WebKitUserMessage*>(messagePointer);
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (parameters == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(vrm_frame_channel::kFrameParameters)))
    return std::nullopt;
  VRMFrameNotice notice;
  g_variant_get(parameters, vrm_frame_channel::kFrameParameters, &notice.slot, &notice.generation, &notice.width,
                &notice.height);
  GUnixFDList* fds = webkit_user_message_get_fd_list(message);
  if (fds != nullptr && g_unix_fd_list_get_length(fds) > 0) buffer.reset(g_unix_fd_list_get(fds, 0, nullptr));
  return notice;
}

void VRMWebView::answerFrame(void* messagePointer, bool taken) {
  auto* message = static_cast<WebKitUserMessage*>(messagePointer);
  webkit_user_message_send_reply(message, webkit_user_message_new(webkit_user_message_get_name(message),
                                                                  g_variant_new(vrm_frame_channel::kAnswerParameters,
                                                                                static_cast<gboolean>(taken))));
}

// The frame for the outputs, read where the page wrote it: each output converts it once from there
// into its own memory, and the slot goes back to the page (the answer) when the last of them is done
// with it. A copy out of the slot would be 8 MB a frame that nothing reads but the conversion.
void VRMWebView::deliverOutputFrame(void* messagePointer) {
  auto* message = static_cast<WebKitUserMessage*>(messagePointer);
  cmio::UniqueFd buffer;
  const auto notice = frameNotice(message, buffer);
  if (!notice) {
    answerFrame(message, false);
    return;
  }
  // The answer may come from a sender's queue; it is sent from the main thread, as the engine asks.
  // (Its last reference goes there too, after the answer.)
  auto held = std::make_shared<gobject::ObjectRef<WebKitUserMessage>>(message, gobject::addRef);
  auto frame = frameSlots_.share(*notice, std::move(buffer), [held] {
    platform::MainThread::post([held] { answerFrame(held->get(), true); });
  });
  if (!frame) {
    log::info(kLogCategory, std::string("VRMWebView refused a shared frame: ") + refusalText(frame.error()));
    answerFrame(message, false);
    return;
  }
  if (ingestRGBA_) ingestRGBA_(std::move(frame).value(), notice->width, notice->height, true);
}

// The view's picture as premultiplied BGRA, the form GTK's renderers draw as it is (see
// PixelPicture); the page's premultiplied RGBA would go through GDK's conversion of every pixel by
// way of floats. Red and blue trade places on the way out of the slot, which is the one pass over
// the picture's bytes in this process.
std::unique_ptr<platform::gtk_renderer::PixelPicture> VRMWebView::receiveViewFrame(void* message) {
  cmio::UniqueFd buffer;
  const auto notice = frameNotice(message, buffer);
  if (!notice) return {};
  // The size is checked before memory is set aside for it: the page's process is not trusted with it.
  const int width = notice->width, height = notice->height;
  if (width <= 0 || height <= 0 || int64_t{width} * height * 4 > vrm_frame_channel::kMaxFrameBytes) {
    log::info(kLogCategory, std::string("VRMWebView refused a shared frame: ") + refusalText(VRMFrameRefusal::badSize));
    return {};
  }
  if (!viewTextures_ || viewTextures_->width() != width || viewTextures_->height() != height)
    viewTextures_ = platform::PixelBufferPool::create(platform::kPixelFormatBGRA, width, height, 5);
  auto pixels = viewTextures_ ? viewTextures_->makeBuffer() : nullptr;
  if (!pixels) return {};
  auto* held = new PooledTextureBytes(pixels);
  const std::size_t stride = pixels->bytesPerRowOfPlane(0);
  auto received = viewSlots_.receiveBGRA(*notice, std::move(buffer), pixels->baseAddressOfPlane(0), stride);
  if (!received) {
    PooledTextureBytes::release(held);
    log::info(kLogCategory, std::string("VRMWebView refused a shared frame: ") + refusalText(received.error()));
    return {};
  }
  g_autoptr(GBytes) bytes = g_bytes_new_with_free_func(pixels->baseAddressOfPlane(0), stride * static_cast<std::size_t>(height),
                                                       &PooledTextureBytes::release, held);
  return std::make_unique<platform::gtk_renderer::PixelPicture>(bytes, width, height, stride);
}

bool VRMWebView::onUserMessage(void* messagePointer) {
  auto* message = static_cast<WebKitUserMessage*>(messagePointer);
  const char* name = webkit_user_message_get_name(message);
  if (std::strcmp(name, vrm_frame_channel::kFrameMessage) == 0) {
    deliverOutputFrame(message);
    return true;
  }
  if (std::strcmp(name, vrm_frame_channel::kViewFrameMessage) == 0) {
    auto picture = receiveViewFrame(message);
    answerFrame(message, picture != nullptr);
    if (picture) showViewFrame(std::move(picture));
    return true;
  }
  if (std::strcmp(name, vrm_frame_channel::kViewHideMessage) == 0) {
    // The engine shows the page's own drawing a frame or two after the page made it: until then the
    // last picture stays, so the view never flashes back to what the engine last showed.
    if (!hideViewFrames_.connected()) {
      hideViewFrames_ = Glib::signal_timeout().connect(
          [this] {
            hideViewFrames();
            return false;
          },
          kViewHideDelayMilliseconds);
    }
    return true;
  }
  return false;
}

void VRMWebView::showViewFrame(std::unique_ptr<platform::gtk_renderer::PixelPicture> picture) {
  hideViewFrames_.disconnect();
  viewPicture_.show(std::move(picture));
  // The engine's view stays drawn below: the engine paces its frames by their being shown.
  viewPicture_.set_visible(true);
}

void VRMWebView::hideViewFrames() {
  hideViewFrames_.disconnect();
  viewPicture_.set_visible(false);
  viewPicture_.show(nullptr);
}

// Without this the stage would keep the crashed page's last picture and the outputs would stop for
// good. The reloaded page posts its bridge message again and gets every setting anew.
void VRMWebView::onWebProcessTerminated(int reason) {
  hideViewFrames();
  log::info(kLogCategory, std::string("VRMWebView: the page's web process ") +
                              (reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "exceeded its memory limit"
                               : reason == WEBKIT_WEB_PROCESS_CRASHED            ? "crashed"
                                                                                 : "was ended"));
  if (!coordinator_->pageProcessEnded()) {
    log::info(kLogCategory, "VRMWebView: the page keeps failing; it is not loaded again");
    return;
  }
  webkit_web_view_load_uri(webView_.get(), kPageURL);
}

void VRMWebView::onLoadFinished() { coordinator_->pageFinishedLoading(); }

namespace {

std::vector<std::filesystem::path> droppedFiles(const GValue* value) {
  std::vector<std::filesystem::path> files;
  if (value == nullptr || !G_VALUE_HOLDS(value, GDK_TYPE_FILE_LIST)) return files;
  auto* list = static_cast<GdkFileList*>(g_value_get_boxed(value));
  // The list is ours, its files are the drop's.
  g_autoptr(GSList) items = list != nullptr ? gdk_file_list_get_files(list) : nullptr;
  for (GSList* node = items; node != nullptr; node = node->next) {
    // Only local files: a file without a path cannot be copied in.
    g_autofree char* path = g_file_get_path(G_FILE(node->data));
    if (path != nullptr) files.emplace_back(path);
  }
  return files;
}

}  // namespace

// In the capture phase, so that a drop on the avatar reaches this rule before the engine's own drop
// handling (which would hand the files to the page) and before the stage's target around the view.
void VRMWebView::attachDropTarget() {
  auto target = Gtk::DropTarget::create(GDK_TYPE_FILE_LIST, Gdk::DragAction::COPY);
  target->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
  // The names of local files are all there is to read, and they decide the answer while hovering.
  target->set_preload(true);
  const auto answer = [raw = target.get()] {
    const GValue* value = gtk_drop_target_get_value(raw->gobj());
    // Not loaded yet: the drop itself decides.
    if (value == nullptr) return Gdk::DragAction::COPY;
    return acceptedDrop(droppedFiles(value)) ? Gdk::DragAction::COPY : Gdk::DragAction(0);
  };
  target->signal_enter().connect(
      [this, answer](double, double) {
        if (const auto& targeted = coordinator_->callbacks().onDropTargeted) targeted(true);
        return answer();
      },
      false);
  target->signal_motion().connect([answer](double, double) { return answer(); }, false);
  target->signal_leave().connect([this] {
    if (const auto& targeted = coordinator_->callbacks().onDropTargeted) targeted(false);
  });
  target->signal_drop().connect(
      [this](const Glib::ValueBase& value, double, double) {
        const VRMWebCallbacks& callbacks = coordinator_->callbacks();
        if (callbacks.onDropTargeted) callbacks.onDropTargeted(false);
        const std::vector<std::filesystem::path> files = droppedFiles(value.gobj());
        const auto drop = acceptedDrop(files);
        if (!drop) {
          if (callbacks.onDropRefused) callbacks.onDropRefused(files);
          return false;
        }
        if (drop->kind == VRMDropKind::vrm) {
          if (callbacks.onVRMFileDropped) callbacks.onVRMFileDropped(drop->file);
        } else if (callbacks.onBackgroundImageDropped) {
          callbacks.onBackgroundImageDropped(drop->file);
        }
        return true;
      },
      false);
  add_controller(target);
}

void VRMWebView::update(const VRMWebInputs& inputs) {
  coordinator_->update(inputs, static_cast<double>(get_width()), static_cast<double>(get_height()));
}

void VRMWebView::size_allocate_vfunc(int width, int height, int baseline) {
  Gtk::Box::size_allocate_vfunc(width, height, baseline);
  if (width > 1 && height > 1) coordinator_->resizeIfNeeded(width, height);
}

void VRMWebView::evaluate(const std::string& script) {
  webkit_web_view_evaluate_javascript(webView_.get(), script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

void VRMWebView::evaluateForValue(const std::string& script, std::function<void(PageValue)> done) {
  webkit_web_view_evaluate_javascript(webView_.get(), script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, finishEvaluation, EvaluationData::make({std::move(done)}));
}

void VRMWebView::saveSnapshot(const std::filesystem::path& file, std::function<void(bool)> done) {
  if (viewPicture_.get_visible()) {
    platform::gtk_renderer::PixelPicture* shown = viewPicture_.shown();
    const bool saved = shown != nullptr && shown->saveToPNG(file.c_str());
    if (done) done(saved);
    return;
  }
  struct Pending {
    std::filesystem::path file;
    std::function<void(bool)> done;
  };
  using PendingData = gobject::CallbackData<Pending>;
  webkit_web_view_get_snapshot(
      webView_.get(), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Pending> pending = PendingData::take(data);
        g_autoptr(GError) error = nullptr;
        g_autoptr(GdkTexture) texture = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
        bool saved = false;
        if (texture != nullptr) {
          saved = gdk_texture_save_to_png(texture, pending->file.c_str());
        } else if (error != nullptr) {
          log::info(kLogCategory, std::string("VRMWebView snapshot failed: ") + error->message);
        }
        if (pending->done) pending->done(saved);
      },
      PendingData::make({file, std::move(done)}));
}

}  // namespace kanvel
