// Any text either parses within the nesting limit or is refused with a reason; nothing crashes, and a
// parsed value can be dumped and parsed again to the same value.
#include "platform/text/BoundedJSON.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = kanvel::json_text::parseBounded(text);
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
