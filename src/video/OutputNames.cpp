#include "video/OutputNames.h"

#include "platform/defaults/DefaultsDomain.h"
#include "platform/text/TextUtil.h"

namespace kanvel::output_names {

std::string trimmedOrDefault(std::string_view raw) {
  const auto trimmed = text::trimmed(raw);
  return trimmed.empty() ? std::string("kanvel") : std::string(trimmed);
}

std::string preferred(const std::string& key) {
  return trimmedOrDefault(platform::DefaultsDomain::standard().string(key).value_or(""));
}

}  // namespace kanvel::output_names
