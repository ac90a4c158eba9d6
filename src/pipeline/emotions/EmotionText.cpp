#include "pipeline/emotions/EmotionText.h"

#include "platform/text/TextUtil.h"

#include <glib.h>

#include <memory>

namespace kanvel::emotion_text {
namespace {

template <class Convert>
std::string viaGLib(std::string_view text, Convert convert) {
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return text::asciiLowercased(text);
  std::unique_ptr<gchar, decltype(&g_free)> converted(convert(text.data(), static_cast<gssize>(text.size())), g_free);
  return converted ? std::string(converted.get()) : text::asciiLowercased(text);
}

}  // namespace

std::string lowercased(std::string_view text) { return viaGLib(text, g_utf8_strdown); }

std::string caseFolded(std::string_view text) { return viaGLib(text, g_utf8_casefold); }

}  // namespace kanvel::emotion_text
