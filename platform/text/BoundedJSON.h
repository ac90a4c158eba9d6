#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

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

// Parses `text` strictly (no comments, the whole text one value) when it nests at most `maxDepth` levels.
BoundedParse parseBounded(std::string_view text, int maxDepth = kMaxJSONDepth);

}  // namespace kanvel::json_text
