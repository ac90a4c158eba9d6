#include "platform/text/BoundedJSON.h"

namespace kanvel::json_text {

int nestingDepth(std::string_view text, int limit) {
  int depth = 0;
  int deepest = 0;
  bool inString = false;
  bool escaped = false;
  for (const char c : text) {
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    switch (c) {
      case '"': inString = true; break;
      case '[':
      case '{':
        if (++depth > deepest) {
          deepest = depth;
          if (deepest > limit) return limit + 1;
        }
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;
        break;
      default: break;
    }
  }
  return deepest;
}

std::size_t elementCount(std::string_view text, std::size_t limit) {
  std::size_t count = 1;
  bool inString = false;
  bool escaped = false;
  for (const char c : text) {
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{' || c == ',') {
      if (++count > limit) return limit + 1;
    }
  }
  return count;
}

BoundedParse parseBounded(std::string_view text, int maxDepth, std::size_t maxElements) {
  if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) {
    return {std::nullopt, "not valid JSON: a NUL byte at offset " + std::to_string(nul)};
  }
  if (nestingDepth(text, maxDepth) > maxDepth) {
    return {std::nullopt, "JSON nested more than " + std::to_string(maxDepth) + " levels deep"};
  }
  if (elementCount(text, maxElements) > maxElements) {
    return {std::nullopt, "JSON holding more than " + std::to_string(maxElements) + " values"};
  }
  nlohmann::json parsed = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  if (parsed.is_discarded()) return {std::nullopt, "not valid JSON"};
  return {std::move(parsed), {}};
}

}  // namespace kanvel::json_text
