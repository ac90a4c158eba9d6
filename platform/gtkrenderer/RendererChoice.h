#pragma once

#include <string>
#include <string_view>

typedef struct _GdkDisplay GdkDisplay;

namespace kanvel::platform::gtk_renderer {

// Whether a GL_RENDERER text names a rasteriser that runs on the CPU: Mesa's llvmpipe, softpipe and
// swrast, OpenSWR, and Windows' basic render driver under WSL.
bool isSoftwareRasteriser(std::string_view glRenderer);

// The GL_RENDERER text of a context GTK makes on `display`; empty when GTK has no GL there.
std::string probeGLRenderer(GdkDisplay* display);

enum class Choice {
  gl,          // a GPU draws GL: GTK's default renderer
  cairo,       // GL would be drawn on the CPU: GTK's Cairo renderer
  noGL,        // GTK has no GL and falls back to Cairo by itself
  userChoice,  // GSK_RENDERER was set: left as it is
};

struct Decision {
  Choice choice = Choice::gl;
  std::string glRenderer;  // what the probe found, for the log
};

// Whether GL on `display` is drawn by a CPU rasteriser. Probed once a process (the choice below
// probes it too, and a later call answers from that); main thread only.
bool glIsDrawnInSoftware(GdkDisplay* display);

// Chooses the renderer of every window GTK realizes from now on; call before the first one. Without
// a GPU, GTK 4.8's GL renderer shades every pixel of the window again for each frame on the CPU
// (the software drivers keep no back buffer to reuse), where its Cairo renderer redraws only what
// changed. On a machine whose GL is drawn in software GSK_RENDERER becomes "cairo"; a value the user
// set is kept.
Decision chooseForDisplay(GdkDisplay* display);

}  // namespace kanvel::platform::gtk_renderer
