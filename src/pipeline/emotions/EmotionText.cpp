/*
 * Changes letter case through GLib for valid UTF-8 and falls back to ASCII lowering otherwise, so
 * neither function has a failure to report.
 */
#include "pipeline/emotions/EmotionText.h"

#include "platform/text/TextUtil.h"

#include <glib.h>

namespace kanvel::emotion_text {
namespace {

template <class Convert>
std::string viaGLib(std::string_view text, Convert convert) {
  // The GLib converters expect valid UTF-8, so this check has to come first.
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return text::asciiLowercased(text);
  g_autofree gchar* converted = convert(text.data(), static_cast<gssize>(text.size()));
  return converted ? std::string(converted) : text::asciiLowercased(text);
}

}  // namespace

std::string lowercased(std::string_view text) { return viaGLib(text, g_utf8_strdown); }

std::string caseFolded(std::string_view text) { return viaGLib(text, g_utf8_casefold); }

}  // namespace kanvel::emotion_text
