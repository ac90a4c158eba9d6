/*
 * Decides whether GTK should draw with Cairo by making a throwaway GL context and looking for
 * known software rasterisers in its renderer text. The probe's answer is kept in one process-wide
 * variable without a lock, shared by the query and the choice. The choice is passed on through the
 * environment, which GTK reads when it picks a renderer.
 */
#include "platform/gtkrenderer/RendererChoice.h"

#include <epoxy/gl.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <optional>

namespace kanvel::platform::gtk_renderer {

bool isSoftwareRasteriser(std::string_view glRenderer) {
  std::string lower(glRenderer);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  // Inside a longer text "swr" counts only with a space after it; the exact comparison below
  // covers the text that is nothing else.
  constexpr std::array<std::string_view, 5> kSoftware = {"llvmpipe", "softpipe", "software rasterizer", "swr ",
                                                         "basic render driver"};
  return std::any_of(kSoftware.begin(), kSoftware.end(),
                     [&](std::string_view name) { return lower.find(name) != std::string::npos; }) ||
         lower == "swr";
}

std::string probeGLRenderer(GdkDisplay* display) {
  if (display == nullptr) return {};
  g_autoptr(GError) error = nullptr;
  g_autoptr(GdkGLContext) context = gdk_display_create_gl_context(display, &error);
  if (context == nullptr) return {};
  std::string renderer;
  if (gdk_gl_context_realize(context, &error)) {
    gdk_gl_context_make_current(context);
    if (const auto* text = reinterpret_cast<const char*>(glGetString(GL_RENDERER))) renderer = text;
    // The context is freed on return, so it must not stay current.
    gdk_gl_context_clear_current();
  }
  return renderer;
}

namespace {
std::optional<std::string> probed;

const std::string& probedOnce(GdkDisplay* display) {
  static const std::string none;
  if (display == nullptr) return none;
  // An empty answer is kept as well, so a display without GL is not probed again. A null display
  // returns earlier and leaves the probe still to be done.
  if (!probed) probed = probeGLRenderer(display);
  return *probed;
}
}  // namespace

bool glIsDrawnInSoftware(GdkDisplay* display) { return isSoftwareRasteriser(probedOnce(display)); }

Decision chooseForDisplay(GdkDisplay* display) {
  if (const char* set = std::getenv("GSK_RENDERER"); set != nullptr && *set != '\0') {
    return {Choice::userChoice, {}};
  }
  // The choice starts as gl and stays so when neither branch below applies.
  Decision decision;
  decision.glRenderer = probedOnce(display);
  if (decision.glRenderer.empty()) {
    decision.choice = Choice::noGL;
  } else if (isSoftwareRasteriser(decision.glRenderer)) {
    decision.choice = Choice::cairo;
    ::setenv("GSK_RENDERER", "cairo", 0);
  }
  return decision;
}

}  // namespace kanvel::platform::gtk_renderer
