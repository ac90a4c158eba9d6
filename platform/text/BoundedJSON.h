#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Parsing of JSON that comes from outside (peer frames, settings and data files, imports).
//
// A parsed tree is copied and destroyed recursively, so a document nested deep enough exhausts the
// stack long after the parse itself succeeded; its pretty-printed rewrite also grows with the square
// of the depth. None of our formats nests more than a handful of levels, so deeper input is refused
// before it is parsed.
namespace kanvel::json_text {

inline constexpr int kMaxJSONDepth = 64;

// How deeply arrays and objects nest in `text` (0 for a scalar), counting brackets outside strings.
// Stops counting once `limit` is exceeded and answers limit + 1.
int nestingDepth(std::string_view text, int limit = kMaxJSONDepth);

struct BoundedParse {
  std::optional<nlohmann::json> value;  // absent when the text was refused
  std::string error;                    // why, in English, for logs and messages
};

// How many values `text` holds, counted from its brackets and commas outside strings (every array
// element, object member and container counts; an upper bound within a factor of two). Stops counting
// once `limit` is exceeded and answers limit + 1.
std::size_t elementCount(std::string_view text, std::size_t limit);

// Parses `text` strictly (no comments, the whole text one value, no NUL byte anywhere: JSON has none,
// and the parser would take one for the end of the text) when it nests at most `maxDepth` levels and
// holds at most `maxElements` values.
BoundedParse parseBounded(std::string_view text, int maxDepth = kMaxJSONDepth,
                          std::size_t maxElements = static_cast<std::size_t>(-1));

// A member of an object left out of `parseObjectByMember`, with why, in English.
struct LeftOutMember {
  std::string key;
  std::string reason;
  bool operator==(const LeftOutMember&) const = default;
};

struct MemberwiseParse {
  std::optional<nlohmann::json> object;  // absent when the text was refused whole
  std::vector<LeftOutMember> leftOut;    // members over the bounds, in the text's order
  std::string error;                     // why the text was refused whole, in English
};

// Parses `text`, which must be one valid JSON object, so that a member whose value breaks the bounds
// costs that member alone: a value nested deeper than the object allows (`maxDepth` counts the object
// itself) is left out, and while the members together hold more than `maxElements` values (counted as
// `elementCount` counts them) the largest are left out until the rest fit. Text that is not JSON, or
// JSON that is not an object, is refused whole. The text is checked by a pass that builds nothing,
// and only the members within the bounds are ever built.
MemberwiseParse parseObjectByMember(std::string_view text, int maxDepth = kMaxJSONDepth,
                                    std::size_t maxElements = static_cast<std::size_t>(-1));

}  // namespace kanvel::json_text
