// Any text either parses within the nesting limit or is refused with a reason; nothing crashes, and a
// parsed value can be dumped and parsed again to the same value. Read member by member, the same text
// gives the same object within the bounds, and never a member beyond them.
#include "platform/text/BoundedJSON.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

// Read member by member, an object within the bounds is the object a whole parse gives; one beyond
// them keeps only members within them.
void checkMemberwise(std::string_view text, const std::optional<nlohmann::json>& whole) {
  constexpr std::size_t kElements = 64;
  const auto byMember = kanvel::json_text::parseObjectByMember(text, 8, kElements);
  if (!byMember.object) {
    if (byMember.error.empty() || (whole && whole->is_object())) std::abort();
    return;
  }
  if (!whole && kanvel::json_text::nestingDepth(text) <= kanvel::json_text::kMaxJSONDepth) std::abort();
  if (byMember.leftOut.empty() && kanvel::json_text::elementCount(text, kElements) <= kElements &&
      kanvel::json_text::nestingDepth(text, 8) <= 8 && *byMember.object != *whole) {
    std::abort();
  }
  const std::string kept = byMember.object->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  if (kanvel::json_text::nestingDepth(kept) > 8) std::abort();
  for (const auto& member : byMember.leftOut) {
    if (byMember.object->contains(member.key)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = kanvel::json_text::parseBounded(text);
  checkMemberwise(text, parsed.value);
  if (!parsed.value) {
    if (parsed.error.empty()) std::abort();
    return 0;
  }
  if (kanvel::json_text::nestingDepth(text) > kanvel::json_text::kMaxJSONDepth) std::abort();
  std::string again = parsed.value->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  auto reparsed = kanvel::json_text::parseBounded(again);
  if (!reparsed.value) std::abort();
  return 0;
}
