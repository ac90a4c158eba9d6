#include "pipeline/emotions/EmotionText.h"

#include <glib.h>

#include <memory>

namespace kanvel::emotion_text {
namespace {

std::string asciiLower(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return result;
}

template <class Convert>
std::string viaGLib(std::string_view text, Convert convert) {
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return asciiLower(text);
  std::unique_ptr<gchar, decltype(&g_free)> converted(convert(text.data(), static_cast<gssize>(text.size())), g_free);
  return converted ? std::string(converted.get()) : asciiLower(text);
}

}  // namespace

std::string lowercased(std::string_view text) { return viaGLib(text, g_utf8_strdown); }

std::string caseFolded(std::string_view text) { return viaGLib(text, g_utf8_casefold); }

}  // namespace kanvel::emotion_text
