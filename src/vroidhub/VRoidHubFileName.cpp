#include "vroidhub/VRoidHubFileName.h"

#include <glib.h>
#include <unigbrk.h>

namespace kanvel::vroidhub_file_name {
namespace {

bool keeps(gunichar scalar) {
  if (scalar == '-' || scalar == '_' || scalar == '.') return true;
  switch (g_unichar_type(scalar)) {
    case G_UNICODE_UPPERCASE_LETTER:
    case G_UNICODE_LOWERCASE_LETTER:
    case G_UNICODE_TITLECASE_LETTER:
    case G_UNICODE_MODIFIER_LETTER:
    case G_UNICODE_OTHER_LETTER:
    case G_UNICODE_NON_SPACING_MARK:
    case G_UNICODE_SPACING_MARK:
    case G_UNICODE_ENCLOSING_MARK:
    case G_UNICODE_DECIMAL_NUMBER:
    case G_UNICODE_LETTER_NUMBER:
    case G_UNICODE_OTHER_NUMBER: return true;
    default: return false;
  }
}

// White space and line breaks as the Unicode White_Space property has them (NEL and the line and
// paragraph separators included), which g_unichar_isspace covers.
bool isBlank(gunichar scalar) { return g_unichar_isspace(scalar) || scalar == 0x85; }

// Scalars of `text` with their bytes; a byte that starts no valid sequence reads as U+FFFD, so that
// broken text is replaced rather than written into a file name.
template <class Visit>
void eachScalar(std::string_view text, Visit visit) {
  const char* at = text.data();
  const char* end = text.data() + text.size();
  while (at < end) {
    const gunichar scalar = g_utf8_get_char_validated(at, end - at);
    if (scalar == static_cast<gunichar>(-1) || scalar == static_cast<gunichar>(-2)) {
      visit(0xFFFDu, std::string_view(at, 1));
      ++at;
      continue;
    }
    const char* next = g_utf8_next_char(at);
    visit(scalar, std::string_view(at, next - at));
    at = next;
  }
}

std::string_view trimmed(std::string_view text) {
  std::string_view rest = text;
  // Leading blanks.
  while (!rest.empty()) {
    const gunichar scalar = g_utf8_get_char_validated(rest.data(), rest.size());
    if (scalar >= 0xFFFFFFFEu || !isBlank(scalar)) break;
    rest.remove_prefix(g_utf8_next_char(rest.data()) - rest.data());
  }
  // Trailing blanks: the last valid scalar start is found by walking back over continuation bytes.
  while (!rest.empty()) {
    size_t start = rest.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(rest[start]) & 0xC0) == 0x80) --start;
    const gunichar scalar = g_utf8_get_char_validated(rest.data() + start, rest.size() - start);
    if (scalar >= 0xFFFFFFFEu || !isBlank(scalar)) break;
    rest.remove_suffix(rest.size() - start);
  }
  return rest;
}

// The first `limit` extended grapheme clusters, by libunistring's implementation of UAX #29.
std::string firstCharacters(const std::string& text, size_t limit) {
  const auto* start = reinterpret_cast<const uint8_t*>(text.data());
  const auto* end = start + text.size();
  const uint8_t* at = start;
  for (size_t count = 0; count < limit && at < end; ++count) at = u8_grapheme_next(at, end);
  return text.substr(0, static_cast<size_t>(at - start));
}

}  // namespace

std::size_t characterCount(std::string_view text) {
  const auto* at = reinterpret_cast<const uint8_t*>(text.data());
  const auto* end = at + text.size();
  size_t count = 0;
  while (at < end) {
    at = u8_grapheme_next(at, end);
    ++count;
  }
  return count;
}

std::string sanitize(std::string_view displayName) {
  std::string kept;
  eachScalar(trimmed(displayName), [&kept](gunichar scalar, std::string_view bytes) {
    if (keeps(scalar)) {
      kept.append(bytes);
    } else {
      kept.push_back('_');
    }
  });
  if (kept.empty()) return kFallbackName;
  return firstCharacters(kept, kMaxCharacters);
}

}  // namespace kanvel::vroidhub_file_name
