#pragma once

#include <string>
#include <string_view>

// Text helpers the emotion pattern shares between its files; not part of its public surface.
namespace kanvel::emotion_text {

// Unicode lower case (ASCII only for text that is not valid UTF-8).
std::string lowercased(std::string_view text);

// The case-folded form used to compare names without regard to letter case.
std::string caseFolded(std::string_view text);

}  // namespace kanvel::emotion_text
