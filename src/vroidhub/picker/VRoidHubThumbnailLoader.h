#pragma once

#include "platform/gobject/ObjectRef.h"

#include <gtkmm.h>

#include <functional>
#include <string>

namespace kanvel {

// Loads one model thumbnail over HTTP for a grid cell. Nothing is cached: a cell scrolled back into
// view loads its picture again, as the service's own CDN expects. Main thread only.
class VRoidHubThumbnailLoader {
 public:
  // Null texture: the picture could not be loaded or decoded.
  using Done = std::function<void(Glib::RefPtr<Gdk::Texture>)>;

  VRoidHubThumbnailLoader() = default;
  ~VRoidHubThumbnailLoader() { cancel(); }
  VRoidHubThumbnailLoader(const VRoidHubThumbnailLoader&) = delete;
  VRoidHubThumbnailLoader& operator=(const VRoidHubThumbnailLoader&) = delete;

  // Starts a load, cancelling the one before; `done` is never called after `cancel` or destruction.
  void load(const std::string& url, Done done);
  void cancel();

 private:
  gobject::ObjectRef<GCancellable> cancellable_;
};

}  // namespace kanvel
