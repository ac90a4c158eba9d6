#pragma once

#include "platform/gobject/ObjectRef.h"
#include "platform/gobject/SignalConnection.h"
#include "stage/web/StagePicture.h"
#include "stage/web/VRMFrameSlots.h"
#include "stage/web/VRMPagePort.h"
#include "stage/web/VRMWebCoordinator.h"
#include "stage/web/VRMWebInputs.h"
#include "video/FrameBufferPool.h"

namespace kanvel::platform {
class PixelBufferPool;
}

#include <gtkmm.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _WebKitNetworkSession WebKitNetworkSession;

namespace kanvel {

class VirtualCameraManager;

// The avatar page in a WebKitGTK view: its own web context with the "oculet-vrm" scheme, the page's
// five message handlers, a navigation policy that keeps the view on the scheme, and a drop target of
// its own that tells models from background images (`acceptedDrop`). The page's logic lives in the
// coordinator; this class is only the engine glue. Main thread only.
class VRMWebView : public Gtk::Box, public VRMPagePort {
 public:
  static constexpr const char* kPageURL = "oculet-vrm://bundle/index.html";
  // How long the last of the page's view pictures stays after the page draws the view itself again.
  static constexpr unsigned kViewHideDelayMilliseconds = 100;
  static constexpr const char* kMessageNames[] = {"vrmBridge", "vrmReady", "vrmFrame", "vrmStats",
                                                  "vrmMetaNeedConsent"};

  struct Options {
    std::filesystem::path webVRMFolder;
    BundleSchemeHandler::UserPathResolver resolveUserPath;  // "user/..." files of the file route
    BundleSchemeHandler::UserPathResolver resolveModelPath;  // any page path, for the consent hash
    VRMFrameRouting routing;                                 // where rendered frames go; every member set
    VRMWebCoordinator::DebugDumpWriter writeDump;
    // Frames leave the page through the shared-memory channel of our web-process extension when it
    // is installed; false keeps them on the upload route.
    bool frameChannel = true;
    // Whether, while capturing, the view shows the page's pictures instead of the engine's drawing
    // (through the channel only): where GL is drawn in software, by default.
    enum class ViewPictures { whereGLIsSoftware, always, never };
    ViewPictures viewPictures = ViewPictures::whereGLIsSoftware;
    // Where the page's storage and caches go (WebViewStorage); none: WebKit's default folders.
    WebKitNetworkSession* networkSession = nullptr;
  };

  // `clock`, which must outlive the view, paces the tracking pushes to the page and tells how often
  // its process ended lately.
  VRMWebView(Options options, const VRMWebSettings& initial, VRMWebCallbacks callbacks, time::Clock& clock);
  ~VRMWebView() override;

  // The routing into the process's video outputs, which must outlive every view that uses it.
  static VRMFrameRouting routingTo(VirtualCameraManager& outputs);

  void setCallbacks(VRMWebCallbacks callbacks) { coordinator_->setCallbacks(std::move(callbacks)); }
  void update(const VRMWebInputs& inputs);
  VRMWebCoordinator& coordinator() { return *coordinator_; }

  // Whether the view shows the page's pictures (while it captures) rather than the engine's drawing.
  bool showsPagePictures() const { return viewPicture_.get_visible(); }
  // Whether the view says that the page is loading a model, and what it says.
  bool showsModelLoading() const { return loadingNotice_.get_visible(); }
  std::string modelLoadingText() const { return loadingLabel_.get_text(); }
  // A load that ends sooner is not announced: the sample at a start, a small model.
  static constexpr double kLoadingNoticeDelaySeconds = 0.4;

  // Writes what the view shows to a PNG file; `done` gets whether it worked.
  void saveSnapshot(const std::filesystem::path& file, std::function<void(bool)> done);

  void evaluate(const std::string& script) override;
  void evaluateForValue(const std::string& script, std::function<void(PageValue)> done) override;

 protected:
  void size_allocate_vfunc(int width, int height, int baseline) override;

 private:
  struct MessageRoute {
    VRMWebView* view;
    const char* name;
  };
  void onScriptMessage(const char* name, void* jsValue);
  bool onUserMessage(void* message);
  static std::optional<VRMFrameNotice> frameNotice(void* message, cmio::UniqueFd& buffer);
  static void answerFrame(void* message, bool taken);
  void deliverOutputFrame(void* message);
  std::unique_ptr<platform::gtk_renderer::PixelPicture> receiveViewFrame(void* message);
  void showViewFrame(std::unique_ptr<platform::gtk_renderer::PixelPicture> picture);
  void hideViewFrames();
  void onWebProcessTerminated(int reason);
  void loadFrameExtension(bool viewPictures);
  void onLoadFinished();
  void attachDropTarget();
  void buildLoadingNotice();
  void followModelLoading();

  std::shared_ptr<VRMWebCoordinator> coordinator_;
  gobject::ObjectRef<WebKitWebContext> context_;
  gobject::ObjectRef<WebKitUserContentManager> contentManager_;
  // Closing the window disposes the engine's widget before this destructor runs; the reference keeps
  // it alive until its handlers are disconnected there.
  gobject::ObjectRef<WebKitWebView> webView_;
  // The handlers that reach this view or its coordinator.
  std::vector<gobject::SignalConnection> handlers_;
  Gtk::Widget* webWidget_ = nullptr;
  // While the page captures, the view's pictures it hands over are shown here, over the engine's
  // own view (which then has nothing new to draw); events pass through to the engine's view.
  Gtk::Overlay overlay_;
  StagePicture viewPicture_;
  sigc::connection hideViewFrames_;
  // Over the avatar while the page builds a model: the avatar it replaces stands still meanwhile.
  Gtk::Box loadingNotice_{Gtk::Orientation::HORIZONTAL, 8};
  Gtk::Spinner loadingSpinner_;
  Gtk::Label loadingLabel_;
  time::Clock& clock_;
  time::Timer loadingDelay_;
  std::function<void(FrameBytes, int64_t, int64_t, bool)> ingestRGBA_;
  VRMFrameSlots frameSlots_;
  VRMFrameSlots viewSlots_;
  std::shared_ptr<platform::PixelBufferPool> viewTextures_;
};

}  // namespace kanvel
