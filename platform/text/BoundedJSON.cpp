#include "platform/text/BoundedJSON.h"

#include <algorithm>
#include <numeric>

namespace kanvel::json_text {

namespace {

// Walks a JSON text and tells which characters stand outside strings, where structure lives.
class StructureScan {
 public:
  // True when `c` is structure: outside a string and not the quote that opens one.
  bool inString() const { return inString_; }

  bool isStructure(char c) {
    if (inString_) {
      if (escaped_) {
        escaped_ = false;
      } else if (c == '\\') {
        escaped_ = true;
      } else if (c == '"') {
        inString_ = false;
      }
      return false;
    }
    if (c == '"') {
      inString_ = true;
      return false;
    }
    return true;
  }

 private:
  bool inString_ = false;
  bool escaped_ = false;
};

// Checks a text's syntax and tells whether it is an object, building nothing: nlohmann's parser keeps
// its own stack of one bit a level and never recurses, so any depth is checked in bounded memory.
class SyntaxCheck : public nlohmann::json_sax<nlohmann::json> {
 public:
  bool null() override { return noteValue(); }
  bool boolean(bool) override { return noteValue(); }
  bool number_integer(number_integer_t) override { return noteValue(); }
  bool number_unsigned(number_unsigned_t) override { return noteValue(); }
  bool number_float(number_float_t, const string_t&) override { return noteValue(); }
  bool string(string_t&) override { return noteValue(); }
  bool binary(binary_t&) override { return noteValue(); }
  bool start_object(std::size_t) override {
    if (!seenValue_) isObject_ = true;
    return noteValue();
  }
  bool key(string_t&) override { return true; }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return noteValue(); }
  bool end_array() override { return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception&) override { return false; }

  bool isObject() const { return isObject_; }

 private:
  bool noteValue() {
    seenValue_ = true;
    return true;
  }
  bool seenValue_ = false;
  bool isObject_ = false;
};

struct MemberText {
  std::string_view key;    // the key's JSON string, quotes included
  std::string_view value;  // the value's text, with the white space around it
};

// The members of a text already known to be one valid JSON object, as spans of that text.
std::vector<MemberText> memberTexts(std::string_view object) {
  std::vector<MemberText> members;
  StructureScan scan;
  int depth = 0;
  std::size_t keyStart = std::string_view::npos;
  std::size_t valueStart = std::string_view::npos;
  MemberText current;
  for (std::size_t i = 0; i < object.size(); ++i) {
    const char c = object[i];
    if (!scan.isStructure(c)) {
      // The object's own quotes: the one opening a key, or the one closing it.
      if (depth == 1 && valueStart == std::string_view::npos && c == '"') {
        if (keyStart == std::string_view::npos) {
          keyStart = i;
        } else if (current.key.empty() && !scan.inString()) {
          current.key = object.substr(keyStart, i + 1 - keyStart);
        }
      }
      continue;
    }
    if (c == '[' || c == '{') {
      ++depth;
    } else if (c == ']' || c == '}') {
      if (depth == 1 && valueStart != std::string_view::npos) {
        current.value = object.substr(valueStart, i - valueStart);
        members.push_back(current);
      }
      --depth;
    } else if (depth == 1 && c == ':' && valueStart == std::string_view::npos) {
      valueStart = i + 1;
    } else if (depth == 1 && c == ',') {
      current.value = object.substr(valueStart, i - valueStart);
      members.push_back(current);
      current = {};
      keyStart = valueStart = std::string_view::npos;
    }
  }
  return members;
}

struct MeasuredMember {
  MemberText text;
  std::size_t elements = 0;
  bool tooDeep = false;
  bool leftOut = false;
};

std::string leftOutReason(const MeasuredMember& member, int maxDepth, std::size_t maxElements) {
  const std::string limit = std::to_string(maxElements);
  if (member.tooDeep) return "nested more than " + std::to_string(maxDepth) + " levels deep";
  if (member.elements >= maxElements) return "holding more than " + limit + " values";
  return "holding " + std::to_string(member.elements) + " values, the largest of a file holding more than " + limit;
}

}  // namespace

int nestingDepth(std::string_view text, int limit) {
  int depth = 0;
  int deepest = 0;
  StructureScan scan;
  for (const char c : text) {
    if (!scan.isStructure(c)) continue;
    if (c == '[' || c == '{') {
      if (++depth > deepest) {
        deepest = depth;
        if (deepest > limit) return limit + 1;
      }
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

std::size_t elementCount(std::string_view text, std::size_t limit) {
  std::size_t count = 1;
  StructureScan scan;
  for (const char c : text) {
    if (scan.isStructure(c) && (c == '[' || c == '{' || c == ',') && ++count > limit) return limit + 1;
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
  constexpr std::size_t kUnlimited = static_cast<std::size_t>(-1);
  if (maxElements != kUnlimited && elementCount(text, maxElements) > maxElements) {
    return {std::nullopt, "JSON holding more than " + std::to_string(maxElements) + " values"};
  }
  nlohmann::json parsed = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  if (parsed.is_discarded()) return {std::nullopt, "not valid JSON"};
  return {std::move(parsed), {}};
}

MemberwiseParse parseObjectByMember(std::string_view text, int maxDepth, std::size_t maxElements) {
  if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) {
    return {std::nullopt, {}, "not valid JSON: a NUL byte at offset " + std::to_string(nul)};
  }
  SyntaxCheck check;
  if (!nlohmann::json::sax_parse(text.begin(), text.end(), &check)) return {std::nullopt, {}, "not valid JSON"};
  if (!check.isObject()) return {std::nullopt, {}, "not a JSON object"};

  // The object and each member's value count as `elementCount` counts the whole text: one for the
  // object, and each value's own count.
  std::vector<MeasuredMember> members;
  std::size_t total = 1;
  for (const MemberText& member : memberTexts(text)) {
    MeasuredMember measured{member};
    measured.tooDeep = nestingDepth(member.value, maxDepth - 1) > maxDepth - 1;
    measured.elements = elementCount(member.value, maxElements);
    measured.leftOut = measured.tooDeep;
    if (!measured.leftOut) total += measured.elements;
    members.push_back(measured);
  }
  // The largest go first, so that the many small settings stay.
  std::vector<std::size_t> bySize(members.size());
  std::iota(bySize.begin(), bySize.end(), 0);
  std::stable_sort(bySize.begin(), bySize.end(),
                   [&](std::size_t a, std::size_t b) { return members[a].elements > members[b].elements; });
  for (std::size_t index : bySize) {
    if (total <= maxElements) break;
    if (members[index].leftOut) continue;
    members[index].leftOut = true;
    total -= members[index].elements;
  }

  MemberwiseParse result{nlohmann::json::object(), {}, {}};
  try {
    for (const MeasuredMember& member : members) {
      std::string key = nlohmann::json::parse(member.text.key).get<std::string>();
      if (!member.leftOut) {
        // Within the bounds, so building it is bounded too; a later duplicate replaces it, as in a whole parse.
        (*result.object)[key] = nlohmann::json::parse(member.text.value);
        continue;
      }
      result.leftOut.push_back({std::move(key), leftOutReason(member, maxDepth, maxElements)});
    }
  } catch (const nlohmann::json::exception& failure) {
    // The whole text was valid, so a member's span is too; should one not be, the text goes whole.
    return {std::nullopt, {}, std::string("not valid JSON (") + failure.what() + ")"};
  }
  // A key left out is gone, also when an earlier member of the same name was within the bounds.
  for (const LeftOutMember& member : result.leftOut) result.object->erase(member.key);
  return result;
}

}  // namespace kanvel::json_text
